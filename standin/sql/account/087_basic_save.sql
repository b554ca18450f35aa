-- Account database of the stand-in: saving basic records. One procedure per basic table inserts a
-- record (mode 'I') or changes one (mode 'U'); the ware's further tables have procedures of their
-- own. All of them answer their result code in return_value:
--    0  done (the record's SelfID in newselfid, outgroupid for groups)
--   -1  unknown mode, no live record to change, no free id left
--   -2  the new record's parent is a record that holds stock or sits in drafts: it cannot become a
--       class
--   -3  the new record's parent does not exist
--   -4  another live record has the same code (colours and sizes: the same code or name)
--   -5  wares: another ware has the same barcode
--   -8  the new record's parent is a record used in posted bills: it cannot become a class
-- Test hook: a code name "ERR<n>" is refused with -n, so callers can try the message of a code no
-- procedure documents.
-- Values that do not fit (a text longer than its column, a date that is no date, a unit that does
-- not exist) raise an error, and the caller's transaction holds nothing of the call.

-- Why record `self_id` of `table_name` (lower case) cannot become a class: -2 while it holds stock
-- or sits in drafts, -8 while posted bills use it, 0 when it can.
CREATE FUNCTION basic_class_refusal(table_name text, self_id text)
RETURNS integer
LANGUAGE plpgsql STABLE AS $$
DECLARE
    t    text;
    used boolean;
BEGIN
    CASE table_name
    WHEN 'wareinfo' THEN
        IF EXISTS (SELECT 1 FROM StockWare WHERE WareID = self_id AND Quantity <> 0)
           OR EXISTS (SELECT 1 FROM BillDetailDraft WHERE WareID = self_id) THEN
            RETURN -2;
        END IF;
        FOREACH t IN ARRAY ARRAY['billdetailretail', 'billdetailorder', 'billdetailsell', 'billdetailbuy',
                                 'billdetailelse', 'billdetailcheck'] LOOP
            EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE WareID = $1)', t) INTO used USING self_id;
            IF used THEN
                RETURN -8;
            END IF;
        END LOOP;
    WHEN 'stockinfo' THEN
        IF EXISTS (SELECT 1 FROM StockWare WHERE StockID = self_id AND Quantity <> 0)
           OR EXISTS (SELECT 1 FROM BillMasterAll WHERE Draft = 1 AND (StockID = self_id OR StockID2 = self_id)) THEN
            RETURN -2;
        END IF;
        IF EXISTS (SELECT 1 FROM BillMasterAll WHERE StockID = self_id OR StockID2 = self_id) THEN
            RETURN -8;
        END IF;
    WHEN 'clientinfo', 'personinfo' THEN
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM BillMasterAll WHERE Draft = 1 AND %I = $1)',
                       CASE table_name WHEN 'clientinfo' THEN 'clientid' ELSE 'personid' END)
            INTO used USING self_id;
        IF used THEN
            RETURN -2;
        END IF;
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM BillMasterAll WHERE %1$I = $1)
                           OR EXISTS (SELECT 1 FROM BillMasterOrder WHERE %1$I = $1)',
                       CASE table_name WHEN 'clientinfo' THEN 'clientid' ELSE 'personid' END)
            INTO used USING self_id;
        IF used THEN
            RETURN -8;
        END IF;
    WHEN 'accountinfo' THEN
        IF EXISTS (SELECT 1 FROM BillDetailDraft WHERE AccountID = self_id) THEN
            RETURN -2;
        END IF;
        IF EXISTS (SELECT 1 FROM BillDetailAccount WHERE AccountID = self_id)
           OR EXISTS (SELECT 1 FROM BillDetailSell WHERE AccountID = self_id) THEN
            RETURN -8;
        END IF;
    ELSE
        NULL;
    END CASE;
    RETURN 0;
END
$$;

-- Inserts or changes a record of basic table `tbl`, writing the columns named (in lower case) by
-- the members of `fields`. Mode 'I': `p_id` is the parent class ('' or '00000': top level); the new
-- record gets the parent's SelfID followed by the next free five-digit number among its siblings
-- (deleted ones count: ids are never given twice), the next OrderNo, and the parent's NodeSum grows
-- by one. Mode 'U': `p_id` is the record; `p_currrow` above 0 becomes its OrderNo. Every write sets
-- UpdateFlag one above the table's highest, so downloads see it. Answers the result code and the
-- record's SelfID.
CREATE FUNCTION basic_save(tbl text, p_mode text, p_id text, fields jsonb, p_currrow integer DEFAULT 0)
RETURNS TABLE (code integer, new_id text)
LANGUAGE plpgsql AS $$
DECLARE
    t         text := lower(tbl);
    m         text := upper(btrim(coalesce(p_mode, '')));
    id        text := coalesce(p_id, '');
    c_name    text := coalesce(fields->>'codename', '');
    l_name    text := coalesce(fields->>'longname', '');
    parent    text;
    prefix    text;
    nodesum   integer;
    refusal   integer;
    found_row boolean;
    last_no   text;
    next_row  integer;
    cols      text;
    unknown   text;
BEGIN
    new_id := id;
    IF c_name ~ '^ERR[0-9]+$' THEN
        code := -substr(c_name, 4)::integer;
        RETURN NEXT;
        RETURN;
    END IF;
    IF m NOT IN ('I', 'U') THEN
        code := -1;
        RETURN NEXT;
        RETURN;
    END IF;
    SELECT string_agg(k, ', ') INTO unknown
    FROM jsonb_object_keys(fields) AS k
    WHERE NOT EXISTS (SELECT 1 FROM pg_attribute
                      WHERE attrelid = t::regclass AND attname = k AND attnum > 0 AND NOT attisdropped);
    IF unknown IS NOT NULL THEN
        RAISE EXCEPTION 'basic_save: table % has no column %', t, unknown;
    END IF;

    -- One writer per table: the next free id and the duplicate test hold until the caller commits.
    EXECUTE format('LOCK TABLE %I IN SHARE ROW EXCLUSIVE MODE', t);
    IF m = 'U' THEN
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE SelfID = $1 AND Deleted = 0)', t)
            INTO found_row USING id;
        IF NOT found_row THEN
            code := -1;
            RETURN NEXT;
            RETURN;
        END IF;
    ELSE
        parent := CASE WHEN id IN ('', '00000') THEN '00000' ELSE id END;
        IF parent <> '00000' THEN
            EXECUTE format('SELECT NodeSum FROM %I WHERE SelfID = $1 AND Deleted = 0', t)
                INTO nodesum USING parent;
            IF nodesum IS NULL THEN
                code := -3;
                RETURN NEXT;
                RETURN;
            END IF;
            IF nodesum = 0 THEN
                refusal := basic_class_refusal(t, parent);
                IF refusal <> 0 THEN
                    code := refusal;
                    RETURN NEXT;
                    RETURN;
                END IF;
            END IF;
        END IF;
    END IF;

    EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE Deleted = 0 AND SelfID <> $1
                        AND ((CodeName = $2 AND $2 <> '''') OR ($4 AND LongName = $3 AND $3 <> '''')))', t)
        INTO found_row USING CASE WHEN m = 'U' THEN id ELSE '' END, c_name, l_name,
                             t IN ('colorinfo', 'sizeinfo');
    IF found_row THEN
        code := -4;
        RETURN NEXT;
        RETURN;
    END IF;

    EXECUTE format('SELECT coalesce(max(UpdateFlag), 0) + 1 FROM %I', t) INTO next_row;
    fields := fields || jsonb_build_object('updateflag', next_row);
    IF m = 'I' THEN
        prefix := CASE WHEN parent = '00000' THEN '' ELSE parent END;
        EXECUTE format('SELECT max(SelfID) FROM %I WHERE ParentID = $1 AND length(SelfID) = $2
                        AND substr(SelfID, $2 - 4) ~ ''^[0-9]{5}$''', t)
            INTO last_no USING parent, length(prefix) + 5;
        IF right(coalesce(last_no, '00000'), 5) = '99999' THEN
            code := -1;
            RETURN NEXT;
            RETURN;
        END IF;
        id := prefix || lpad((right(coalesce(last_no, '00000'), 5)::integer + 1)::text, 5, '0');
        EXECUTE format('SELECT coalesce(max(OrderNo), 0) + 1 FROM %I WHERE ParentID = $1', t)
            INTO next_row USING parent;
        fields := fields || jsonb_build_object('selfid', id, 'parentid', parent, 'orderno', next_row);
        SELECT string_agg(quote_ident(k), ', ') INTO cols FROM jsonb_object_keys(fields) AS k;
        EXECUTE format('INSERT INTO %1$I (%2$s) SELECT %2$s FROM jsonb_populate_record(NULL::%1$I, $1)', t, cols)
            USING fields;
        IF parent <> '00000' THEN
            EXECUTE format('UPDATE %I SET NodeSum = NodeSum + 1 WHERE SelfID = $1', t) USING parent;
        END IF;
    ELSE
        fields := fields - 'selfid' - 'parentid' - 'nodesum';
        IF coalesce(p_currrow, 0) > 0 THEN
            fields := fields || jsonb_build_object('orderno', p_currrow);
        END IF;
        SELECT string_agg(quote_ident(k), ', ') INTO cols FROM jsonb_object_keys(fields) AS k;
        EXECUTE format('UPDATE %1$I SET (%2$s) = (SELECT %2$s FROM jsonb_populate_record(NULL::%1$I, $1))
                        WHERE SelfID = $2', t, cols)
            USING fields, id;
    END IF;
    code := 0;
    new_id := id;
    RETURN NEXT;
END
$$;

-- The fields every basic record takes from its procedure's common arguments.
CREATE FUNCTION basic_fields(codename text, longname text, shortname text, memo text, bopomofo text)
RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
    SELECT jsonb_build_object('codename', coalesce(codename, ''), 'longname', coalesce(longname, ''),
                              'shortname', coalesce(nullif(shortname, ''), longname, ''),
                              'memo', coalesce(memo, ''), 'bopomofo', coalesce(bopomofo, ''))
$$;

CREATE FUNCTION zw_custom_fields(c1 text, c2 text, c3 text, c4 text, c5 text)
RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
    SELECT jsonb_build_object('zw_custom1', coalesce(c1, ''), 'zw_custom2', coalesce(c2, ''),
                              'zw_custom3', coalesce(c3, ''), 'zw_custom4', coalesce(c4, ''),
                              'zw_custom5', coalesce(c5, ''))
$$;

-- Leaves a save's result code and the record's id for the caller.
CREATE FUNCTION basic_save_answer(code integer, id text, id_name text DEFAULT 'newselfid')
RETURNS void
LANGUAGE sql AS $$
    SELECT tsql_out('return_value', code::text), tsql_out(id_name, id)
$$;

-- Trading partners. The opening balances are the partner's balances in the operator's company:
-- a new partner starts with them, a change moves the current balances by the change of the opening
-- ones. MovePhone and the credit limits are written as given (the server passes what it decided).
CREATE FUNCTION P_InsertClientInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', parentid text DEFAULT '',
    dbname text DEFAULT 'ClientInfo', codename text DEFAULT '', longname text DEFAULT '',
    shortname text DEFAULT '', memo text DEFAULT '', bopomofo text DEFAULT '', currrow integer DEFAULT 0,
    telephone text DEFAULT '', address text DEFAULT '', linkman text DEFAULT '', areaid text DEFAULT '',
    initreceivesumto double precision DEFAULT 0, initpayablesumto double precision DEFAULT 0,
    initprereceivesumto double precision DEFAULT 0, initprepayablesumto double precision DEFAULT 0,
    isclient integer DEFAULT 1, movephone text DEFAULT '',
    receivelimit double precision DEFAULT 0, payablelimit double precision DEFAULT 0,
    receivetimelimit double precision DEFAULT 0, payabletimelimit double precision DEFAULT 0,
    postalcode text DEFAULT '', taxnumber text DEFAULT '', email text DEFAULT '', http text DEFAULT '',
    stockid text DEFAULT '', serviceid text DEFAULT '', positionid text DEFAULT '',
    balancetype text DEFAULT '', rebatetype text DEFAULT '', mainpersonid text DEFAULT '',
    clientstyle text DEFAULT '', faxesnum text DEFAULT '', account text DEFAULT '',
    changeday integer DEFAULT 0, applypricemode integer DEFAULT 0, changerate double precision DEFAULT 0,
    newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
#variable_conflict use_variable
DECLARE
    s   record;
    old record;
BEGIN
    SELECT * INTO s FROM basic_save('ClientInfo', mode, parentid,
        basic_fields(codename, longname, shortname, memo, bopomofo) || jsonb_build_object(
            'telephone', telephone, 'address', address, 'linkman', linkman, 'areaid', areaid,
            'isclient', isclient, 'movephone', movephone, 'receivelimit', receivelimit,
            'payablelimit', payablelimit, 'receivetimelimit', receivetimelimit,
            'payabletimelimit', payabletimelimit, 'postalcode', postalcode, 'taxnumber', taxnumber,
            'email', email, 'http', http, 'stockid', stockid, 'serviceid', serviceid,
            'positionid', positionid, 'balancetype', balancetype, 'rebatetype', rebatetype,
            'mainpersonid', mainpersonid, 'clientstyle', clientstyle, 'faxes', faxesnum,
            'bankacount', account, 'changeday', changeday, 'applypricemode', applypricemode,
            'changerate', changerate),
        currrow);
    IF s.code = 0 THEN
        SELECT * INTO old FROM ClientDetailInfo AS d
        WHERE d.ClientID = s.new_id AND d.CompanyID = P_InsertClientInfo.companyid FOR UPDATE;
        IF NOT FOUND THEN
            INSERT INTO ClientDetailInfo (ClientID, CompanyID, InitReceiveSumTo, InitPayableSumTo,
                                          InitPreReceiveSumTo, InitPrePayableSumTo, ReceiveSumTo,
                                          PayableSumTo, PreReceiveSumTo, PrePayableSumTo)
            VALUES (s.new_id, P_InsertClientInfo.companyid, initreceivesumto, initpayablesumto,
                    initprereceivesumto, initprepayablesumto, initreceivesumto, initpayablesumto,
                    initprereceivesumto, initprepayablesumto);
        ELSE
            UPDATE ClientDetailInfo AS d
            SET InitReceiveSumTo = initreceivesumto, InitPayableSumTo = initpayablesumto,
                InitPreReceiveSumTo = initprereceivesumto, InitPrePayableSumTo = initprepayablesumto,
                ReceiveSumTo = d.ReceiveSumTo + (initreceivesumto - old.InitReceiveSumTo),
                PayableSumTo = d.PayableSumTo + (initpayablesumto - old.InitPayableSumTo),
                PreReceiveSumTo = d.PreReceiveSumTo + (initprereceivesumto - old.InitPreReceiveSumTo),
                PrePayableSumTo = d.PrePayableSumTo + (initprepayablesumto - old.InitPrePayableSumTo)
            WHERE d.IndexID = old.IndexID;
        END IF;
    END IF;
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

-- Staff. Dates come as text; an empty one is no date.
CREATE FUNCTION P_InsertPersonInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', parentid text DEFAULT '',
    dbname text DEFAULT 'PersonInfo', codename text DEFAULT '', longname text DEFAULT '',
    memo text DEFAULT '', bopomofo text DEFAULT '', currrow integer DEFAULT 0,
    zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
    zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '',
    learning text DEFAULT '', companyid2 text DEFAULT '', clientid text DEFAULT '', branchid text DEFAULT '',
    workdate text DEFAULT '', telephone text DEFAULT '', movephone text DEFAULT '', email text DEFAULT '',
    address text DEFAULT '', sex text DEFAULT '', szbirthday text DEFAULT '', abdicate integer DEFAULT 0,
    basicwage double precision DEFAULT 0, salebounty double precision DEFAULT 0,
    ordersalebounty double precision DEFAULT 0, salebountymoney double precision DEFAULT 0,
    wageaccount text DEFAULT '', newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM basic_save('PersonInfo', mode, parentid,
        basic_fields(codename, longname, '', memo, bopomofo)
        || zw_custom_fields(zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5)
        || jsonb_build_object(
            'learning', learning, 'companyid', companyid2, 'clientid', clientid, 'branchid', branchid,
            'workdate', nullif(workdate, '')::timestamp(3), 'telephone', telephone, 'movephone', movephone,
            'email', email, 'address', address, 'sex', sex,
            'birthday', nullif(szbirthday, '')::timestamp(3), 'abdicate', abdicate,
            'basicwage', basicwage, 'salebounty', salebounty, 'ordersalebounty', ordersalebounty,
            'salebountymoney', salebountymoney, 'wageaccount', wageaccount),
        currrow);
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

CREATE FUNCTION P_InsertStockInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', parentid text DEFAULT '',
    dbname text DEFAULT 'StockInfo', codename text DEFAULT '', longname text DEFAULT '',
    shortname text DEFAULT '', memo text DEFAULT '', bopomofo text DEFAULT '', currrow integer DEFAULT 0,
    zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
    zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '',
    stocktype integer DEFAULT 0, forretail integer DEFAULT 0, newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM basic_save('StockInfo', mode, parentid,
        basic_fields(codename, longname, shortname, memo, bopomofo)
        || zw_custom_fields(zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5)
        || jsonb_build_object('stocktype', stocktype, 'forretail', forretail),
        currrow);
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

-- Accounts. SumTo00 is the account's opening balance in the operator's company.
CREATE FUNCTION P_InsertAccountInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', parentid text DEFAULT '',
    dbname text DEFAULT 'AccountInfo', codename text DEFAULT '', longname text DEFAULT '',
    shortname text DEFAULT '', memo text DEFAULT '', bopomofo text DEFAULT '', currrow integer DEFAULT 0,
    zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
    zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '',
    sumto00 bigint DEFAULT 0, forretail integer DEFAULT 0, baktemp2 integer DEFAULT 0,
    baktemp3 integer DEFAULT 0, newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
#variable_conflict use_variable
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM basic_save('AccountInfo', mode, parentid,
        basic_fields(codename, longname, shortname, memo, bopomofo)
        || zw_custom_fields(zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5)
        || jsonb_build_object('forretail', forretail),
        currrow);
    IF s.code = 0 THEN
        UPDATE AccountDetailInfo AS d SET SumTo00 = sumto00
        WHERE d.AccountID = s.new_id AND d.SelfID = P_InsertAccountInfo.companyid;
        IF NOT FOUND THEN
            INSERT INTO AccountDetailInfo (AccountID, SelfID, SumTo00)
            VALUES (s.new_id, P_InsertAccountInfo.companyid, sumto00);
        END IF;
    END IF;
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

-- Colours and sizes are also saved from the colour-size screens, which name the record to change
-- (or none) in @SelfID instead of @ParentID and pass neither @dbname nor @ShortName.
CREATE FUNCTION P_InsertColorInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', parentid text DEFAULT '',
    selfid text DEFAULT '', dbname text DEFAULT 'ColorInfo', codename text DEFAULT '',
    longname text DEFAULT '', shortname text DEFAULT '', memo text DEFAULT '', bopomofo text DEFAULT '',
    colorvalue integer DEFAULT 0, currrow integer DEFAULT 0,
    zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
    zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '', newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM basic_save('ColorInfo', mode, coalesce(nullif(selfid, ''), parentid),
        basic_fields(codename, longname, shortname, memo, bopomofo)
        || zw_custom_fields(zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5)
        || jsonb_build_object('colorvalue', colorvalue),
        currrow);
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

CREATE FUNCTION P_InsertSizeInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', parentid text DEFAULT '',
    selfid text DEFAULT '', dbname text DEFAULT 'SizeInfo', codename text DEFAULT '',
    longname text DEFAULT '', shortname text DEFAULT '', memo text DEFAULT '', bopomofo text DEFAULT '',
    currrow integer DEFAULT 0,
    zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
    zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '', newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM basic_save('SizeInfo', mode, coalesce(nullif(selfid, ''), parentid),
        basic_fields(codename, longname, shortname, memo, bopomofo)
        || zw_custom_fields(zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5),
        currrow);
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

-- Units take no custom texts.
CREATE FUNCTION P_InsertUnitInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', selfid text DEFAULT '',
    codename text DEFAULT '', longname text DEFAULT '', memo text DEFAULT '', bopomofo text DEFAULT '',
    currrow integer DEFAULT 0, newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM basic_save('UnitInfo', mode, selfid,
        basic_fields(codename, longname, '', memo, bopomofo), currrow);
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

-- The tables whose procedure takes only the common arguments, with @SelfID (the parent of a new
-- record, or the record to change): areas, departments, companies, storage positions, and the
-- colour and size groups (which answer the id in @OutGroupID).
CREATE FUNCTION basic_save_plain(tbl text, mode text, selfid text, codename text, longname text, memo text,
                                 bopomofo text, currrow integer, zw_custom1 text, zw_custom2 text,
                                 zw_custom3 text, zw_custom4 text, zw_custom5 text,
                                 id_name text DEFAULT 'newselfid')
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM basic_save(tbl, mode, selfid,
        basic_fields(codename, longname, '', memo, bopomofo)
        || zw_custom_fields(zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5),
        currrow);
    PERFORM basic_save_answer(s.code, s.new_id, id_name);
END
$$;

DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['AreaInfo', 'BranchInfo', 'CompanyInfo', 'PositionInfo', 'ColorGroupInfo',
                             'SizeGroupInfo'] LOOP
        EXECUTE format($f$
            CREATE FUNCTION %1$I(
                operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I',
                selfid text DEFAULT '', codename text DEFAULT '', longname text DEFAULT '',
                memo text DEFAULT '', bopomofo text DEFAULT '', currrow integer DEFAULT 0,
                zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
                zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '', %3$I text DEFAULT '')
            RETURNS SETOF integer
            LANGUAGE plpgsql AS $body$
            BEGIN
                PERFORM basic_save_plain(%2$L, mode, selfid, codename, longname, memo, bopomofo, currrow,
                                         zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5, %3$L);
            END
            $body$
        $f$,
            lower('P_Insert' || t), t,
            CASE WHEN t LIKE '%GroupInfo' THEN 'outgroupid' ELSE 'newselfid' END);
    END LOOP;
END
$$;
