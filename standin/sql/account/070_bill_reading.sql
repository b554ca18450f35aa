-- Account database of the stand-in: reading one bill, its master row and its lines.

-- P_QueryBillMaster(@OperatorID, @CompanyID, @BillID): the master row of a bill. A positive id
-- names a bill of BillMasterAll, a negative one the order bill -@BillID of BillMasterOrder.
-- Code 0 with the row; -102 and no row when there is no such bill (also for id 0).
CREATE FUNCTION P_QueryBillMaster(
    operatorid text DEFAULT '', companyid text DEFAULT '', billid integer DEFAULT 0)
RETURNS SETOF BillMasterAll
LANGUAGE plpgsql AS $$
DECLARE
    found_rows bigint;
BEGIN
    IF P_QueryBillMaster.billid < 0 THEN
        RETURN QUERY SELECT m.* FROM BillMasterOrder AS m WHERE m.BillID = -P_QueryBillMaster.billid;
    ELSE
        RETURN QUERY SELECT m.* FROM BillMasterAll AS m WHERE m.BillID = P_QueryBillMaster.billid;
    END IF;
    GET DIAGNOSTICS found_rows = ROW_COUNT;
    PERFORM tsql_out('return_value', CASE WHEN found_rows > 0 THEN '0' ELSE '-102' END);
END
$$;

-- P_QueryBillDetail(@OperatorID, @CompanyID, @dbname, @BillID): the lines of bill @BillID (as
-- stored, the positive id also for order bills) from the detail table of sign @dbname, in line
-- order. Code 0 with the lines (none for a bill without lines); -103 and no rows for a sign that
-- names no detail table.
CREATE FUNCTION P_QueryBillDetail(
    operatorid text DEFAULT '', companyid text DEFAULT '', dbname text DEFAULT '',
    billid integer DEFAULT 0)
RETURNS SETOF BillDetailDraft
LANGUAGE plpgsql AS $$
DECLARE
    detail_table text := bill_detail_table(dbname);
BEGIN
    IF detail_table IS NULL THEN
        PERFORM tsql_out('return_value', '-103');
        RETURN;
    END IF;
    RETURN QUERY EXECUTE format('SELECT d.* FROM %I AS d WHERE d.BillID = $1 ORDER BY d.BillDetailID',
                                detail_table)
        USING billid;
    PERFORM tsql_out('return_value', '0');
END
$$;
