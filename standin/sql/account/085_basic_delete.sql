-- Account database of the stand-in: deleting basic records.

-- Why record `self_id` of basic table `table_name` (lower case) may not go, or NULL when it may: a
-- class that still holds live records, or a record (or, for a class, anything under it) that stock,
-- balances, bills or wares still use.
CREATE FUNCTION basic_record_use(table_name text, self_id text)
RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
    pattern text := replace(replace(replace(self_id, '\', '\\'), '%', '\%'), '_', '\_') || '%';
    t       text;
    used    boolean;
BEGIN
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE ParentID = $1 AND Deleted = 0)', table_name)
        INTO used USING self_id;
    IF used THEN
        RETURN '该分类下还有记录，不能删除';
    END IF;
    CASE table_name
    WHEN 'wareinfo' THEN
        IF EXISTS (SELECT 1 FROM StockWare WHERE WareID LIKE pattern AND Quantity <> 0) THEN
            RETURN '该商品还有库存，不能删除';
        END IF;
        FOREACH t IN ARRAY ARRAY['billdetailretail', 'billdetailorder', 'billdetaildraft', 'billdetailsell',
                                 'billdetailbuy', 'billdetailelse', 'billdetailcheck'] LOOP
            EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE WareID LIKE $1)', t) INTO used USING pattern;
            IF used THEN
                RETURN '该商品已在单据中使用，不能删除';
            END IF;
        END LOOP;
    WHEN 'clientinfo' THEN
        IF EXISTS (SELECT 1 FROM BillMasterAll WHERE ClientID LIKE pattern)
           OR EXISTS (SELECT 1 FROM BillMasterOrder WHERE ClientID LIKE pattern) THEN
            RETURN '该往来单位已在单据中使用，不能删除';
        END IF;
        IF EXISTS (SELECT 1 FROM ClientDetailInfo WHERE ClientID LIKE pattern
                   AND (ReceiveSumTo <> 0 OR PayableSumTo <> 0 OR PreReceiveSumTo <> 0 OR PrePayableSumTo <> 0)) THEN
            RETURN '该往来单位还有往来余额，不能删除';
        END IF;
    WHEN 'stockinfo' THEN
        IF EXISTS (SELECT 1 FROM StockWare WHERE StockID LIKE pattern AND Quantity <> 0) THEN
            RETURN '该仓库还有库存，不能删除';
        END IF;
        IF EXISTS (SELECT 1 FROM BillMasterAll WHERE StockID LIKE pattern OR StockID2 LIKE pattern)
           OR EXISTS (SELECT 1 FROM BillMasterOrder WHERE StockID LIKE pattern) THEN
            RETURN '该仓库已在单据中使用，不能删除';
        END IF;
    WHEN 'personinfo' THEN
        IF EXISTS (SELECT 1 FROM BillMasterAll WHERE PersonID LIKE pattern OR AuditingMan LIKE pattern)
           OR EXISTS (SELECT 1 FROM BillMasterOrder WHERE PersonID LIKE pattern) THEN
            RETURN '该职员已在单据中使用，不能删除';
        END IF;
    WHEN 'accountinfo' THEN
        IF EXISTS (SELECT 1 FROM BillDetailAccount WHERE AccountID LIKE pattern)
           OR EXISTS (SELECT 1 FROM BillDetailSell WHERE AccountID LIKE pattern) THEN
            RETURN '该科目已在单据中使用，不能删除';
        END IF;
        IF EXISTS (SELECT 1 FROM AccountDetailInfo WHERE AccountID LIKE pattern AND SumTo00 <> 0) THEN
            RETURN '该科目还有余额，不能删除';
        END IF;
    WHEN 'colorinfo' THEN
        IF EXISTS (SELECT 1 FROM WareInfoColorSize WHERE CSType = 0 AND CSTypeID LIKE pattern) THEN
            RETURN '该颜色已被商品使用，不能删除';
        END IF;
    WHEN 'sizeinfo' THEN
        IF EXISTS (SELECT 1 FROM WareInfoColorSize WHERE CSType <> 0 AND CSTypeID LIKE pattern) THEN
            RETURN '该尺码已被商品使用，不能删除';
        END IF;
    WHEN 'unitinfo' THEN
        IF EXISTS (SELECT 1 FROM WareInfo WHERE UnitID = self_id)
           OR EXISTS (SELECT 1 FROM WareMultiUnit WHERE UnitID = self_id) THEN
            RETURN '该单位已被商品使用，不能删除';
        END IF;
    ELSE
        NULL;
    END CASE;
    RETURN NULL;
END
$$;

-- P_DeleteBasicInfo(@OperatorID, @CompanyID, @SelfID, @dbname, @OutErrorMsg OUTPUT): marks record
-- @SelfID of basic table @dbname deleted (Deleted 1, UpdateFlag one above the table's highest, so a
-- phone's download sees it) and answers 0. Refusals, with their message in @OutErrorMsg: -1 a table
-- that is no basic table, or no live record @SelfID; -2 the record is in use (basic_record_use).
-- Test hook: a record whose Memo is 'REFUSE-SILENTLY' is refused with -9 and no message.
CREATE FUNCTION P_DeleteBasicInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', selfid text DEFAULT '', dbname text DEFAULT '',
    outerrormsg text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    tbl   text := lower(coalesce(dbname, ''));
    memo  text;
    found_record boolean;
    refusal text;
BEGIN
    IF tbl NOT IN ('areainfo', 'branchinfo', 'companyinfo', 'clientinfo', 'personinfo', 'stockinfo',
                   'positioninfo', 'wareinfo', 'accountinfo', 'unitinfo', 'colorinfo', 'sizeinfo',
                   'colorgroupinfo', 'sizegroupinfo') THEN
        PERFORM tsql_out('return_value', '-1'), tsql_out('outerrormsg', '不能删除此类基本信息');
        RETURN;
    END IF;
    EXECUTE format('SELECT true, Memo FROM %I WHERE SelfID = $1 AND Deleted = 0 FOR UPDATE', tbl)
        INTO found_record, memo USING selfid;
    IF NOT coalesce(found_record, false) THEN
        PERFORM tsql_out('return_value', '-1'), tsql_out('outerrormsg', '记录不存在或已删除');
        RETURN;
    END IF;
    IF memo = 'REFUSE-SILENTLY' THEN
        PERFORM tsql_out('return_value', '-9'), tsql_out('outerrormsg', '');
        RETURN;
    END IF;
    refusal := basic_record_use(tbl, selfid);
    IF refusal IS NOT NULL THEN
        PERFORM tsql_out('return_value', '-2'), tsql_out('outerrormsg', refusal);
        RETURN;
    END IF;
    EXECUTE format('UPDATE %1$I SET Deleted = 1, UpdateFlag = (SELECT max(UpdateFlag) + 1 FROM %1$I)
                    WHERE SelfID = $1', tbl)
        USING selfid;
    PERFORM tsql_out('return_value', '0'), tsql_out('outerrormsg', '');
END
$$;
