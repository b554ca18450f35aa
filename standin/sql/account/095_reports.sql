-- Account database of the stand-in: the report procedures. Sales and purchases summed by record
-- (P_QuerySellSortListNew, P_QueryBuySortListNew), partner balances (P_QueryClientCurrentMoney),
-- the bill list (P_QueryBillAllQueryNew), the ledger of an account (P_QueryAccountDetail) and an
-- account's balance at a date (P_GetCurrentSumTo). Every row is computed from the stored bills,
-- lines, balances and basic records.
--
-- Conventions of the report procedures:
--   company   '' and 00000 mean every branch company, any other id the companies beginning with it
--   ids       '' no filter, else a prefix: the record and everything under it in its class tree
--   dates     texts; '' no bound; both bounds included, on the day of "date"; a text that is no
--             date raises the cast error
-- The functions that run the reports' statements plan them at every call, for the filters given
-- (one plan for filters not known yet scans far more), and without JIT compiling, which takes
-- longer than these statements run.

-- The bill columns the bill list shows: ServiceType the business type, MemoOne a second memo,
-- OldAbolish 'T' a bill that a red-ink bill has reversed, BillVersion how often it was changed.
ALTER TABLE BillMasterAll
    ADD COLUMN ServiceType varchar(50) DEFAULT '',
    ADD COLUMN MemoOne varchar(200) DEFAULT '',
    ADD COLUMN OldAbolish varchar(2) DEFAULT 'F',
    ADD COLUMN BillVersion integer DEFAULT 0;
ALTER TABLE BillMasterOrder
    ADD COLUMN ServiceType varchar(50) DEFAULT '',
    ADD COLUMN MemoOne varchar(200) DEFAULT '',
    ADD COLUMN OldAbolish varchar(2) DEFAULT 'F',
    ADD COLUMN BillVersion integer DEFAULT 0;

-- Purchase lines of the wares the operator may see. `flag` as for F_StockWareEx.
CREATE FUNCTION F_BillDetailBuyEx(operatorid text, flag integer) RETURNS SETOF BillDetailBuy
LANGUAGE sql STABLE AS $$
    SELECT t.* FROM BillDetailBuy t
    WHERE t.WareID NOT LIKE ALL ((SELECT hidden_prefixes(operatorid, 'WareInfo'))::text[])
$$;

-- Money lines of the partners the operator may see.
CREATE FUNCTION F_BillDetailAccountEx(operatorid text) RETURNS SETOF BillDetailAccount
LANGUAGE sql STABLE AS $$
    SELECT t.* FROM BillDetailAccount t
    WHERE t.ClientID NOT LIKE ALL ((SELECT hidden_prefixes(operatorid, 'ClientInfo'))::text[])
$$;

-- Whether a row of branch company `row_company` is one the report asked for.
CREATE FUNCTION report_company(row_company text, companyid text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
    SELECT coalesce(companyid, '') IN ('', '00000') OR row_company LIKE companyid || '%'
$$;

-- A report's date bound: NULL (no bound) for ''; a text that is no date raises the cast error.
CREATE FUNCTION report_date(value text) RETURNS date
LANGUAGE sql STABLE AS $$
    SELECT nullif(btrim(coalesce(value, '')), '')::date
$$;

-- `value` as a LIKE pattern that matches exactly that text (%, _ and \ taken literally).
CREATE FUNCTION like_literal(value text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT replace(replace(replace(coalesce(value, ''), '\', '\\'), '%', '\%'), '_', '\_')
$$;


---- Sales and purchases by record.

-- A row of the sales report; the purchase report's rows are the same without Position and
-- ReferQuantity.
CREATE TYPE trade_sort_row AS (
    SelfID varchar, NodeSum integer, ParentID varchar, "position" varchar, Quantity numeric,
    ReferQuantity numeric, CostSumTo numeric, SumTo numeric, DiscountSumTo numeric, TaxAction numeric,
    TaxSumTo numeric, CS_ColorID varchar, CS_SizeID varchar, CS_Quantity numeric);

CREATE TYPE buy_sort_row AS (
    SelfID varchar, NodeSum integer, ParentID varchar, Quantity numeric, CostSumTo numeric, SumTo numeric,
    DiscountSumTo numeric, TaxAction numeric, TaxSumTo numeric, CS_ColorID varchar, CS_SizeID varchar,
    CS_Quantity numeric);

-- The goods lines of posted sales (`purchase` false: BillDetailSell, values negated so that sales
-- count positive) or purchases (BillDetailBuy, values as stored) of the period and filters, summed
-- per record of the grouping `datamode`. A goods line's amounts count with the sign of its
-- quantity, as posting stores them; preferential lines (1011, with `showprefer` 1) count as
-- stored, with quantity 0. The groupings:
--   0 ware, 1 partner, 2 stock, 3 staff, 4 storage position, 5 department; sales: 6 partner,
--   7 the partner's area; purchases: 6 the supplier's area.
-- Mode 'T' answers one row per direct child of class `parentid` ('' or 00000: the top level), a
-- class summing everything under it; any other mode one row per record (NodeSum 0) beginning with
-- `parentid`, and one row with SelfID '' for the lines whose record is '' or none the operator can
-- see (when `parentid` asks for every record). Live records without lines are rows of zeros.
-- Gridmode 1: one row per record; any other: one per record and colour-size cell, each repeating
-- the record's totals, the cell's quantity in CS_Quantity (lines without cells: one row '', '').
-- `expendsql` is a condition on the lines (F_BillDetail...Ex AS A), appended as written.
CREATE FUNCTION trade_sort_rows(
    purchase boolean, operatorid text, companyid text, gridmode integer, mode text, parentid text,
    datamode integer, startdate text, enddate text, wareid text, clientid text, personid text,
    stockid text, positionid text, branchid text, billtype integer, showprefer integer,
    showdonate integer, quantityfilter integer, servicetype text, expendsql text)
RETURNS SETOF trade_sort_row
LANGUAGE plpgsql STABLE
SET plan_cache_mode = force_custom_plan SET jit = off AS $$
DECLARE
    proc_name  text := CASE WHEN purchase THEN 'P_QueryBuySortListNew' ELSE 'P_QuerySellSortListNew' END;
    types      integer[] := CASE WHEN purchase THEN ARRAY[112, 122, 113, 163, 156, 119, 224, 225]
                                 ELSE ARRAY[115, 116, 166, 152, 121, 120, 226, 227] END;
    parent     text := coalesce(parentid, '');
    tree       boolean := upper(btrim(coalesce(mode, ''))) = 'T';
    d_from     date := report_date(startdate);
    d_to       date := report_date(enddate);
    key_column text;
    key_join   text := '';
    records    text;
    grouped    text;
    shown      text;
    cells      text;
    extra      text := '';
BEGIN
    IF parent = '00000' THEN
        parent := '';
    END IF;
    CASE
        WHEN datamode = 0 THEN
            key_column := 's.WareID';
            records := 'F_WareInfoEx($1)';
        WHEN datamode = 1 OR (datamode = 6 AND NOT purchase) THEN
            key_column := 's.ClientID';
            records := 'F_ClientInfoEx($1)';
        WHEN datamode = 2 THEN
            key_column := 's.StockID';
            records := 'F_StockInfoEx($1)';
        WHEN datamode = 3 THEN
            key_column := 's.PersonID';
            records := 'F_PersonInfoEx($1)';
        WHEN datamode = 4 THEN
            key_column := 's.PositionID';
            records := 'PositionInfo';
        WHEN datamode = 5 THEN
            key_column := 's.BranchID';
            records := 'F_BranchInfoEx($1)';
        WHEN (datamode = 7 AND NOT purchase) OR (datamode = 6 AND purchase) THEN
            key_column := 'kc.AreaID';
            key_join := 'LEFT JOIN F_ClientInfoEx($1) AS kc ON kc.SelfID = s.ClientID';
            records := 'F_AreaInfoEx($1)';
        ELSE
            -- Purchases by datamode 7 fill a work table without the colour-size columns, a shape
            -- this function's fixed rows cannot take; the stand-in does not answer them.
            RAISE EXCEPTION '%: datamode % is not known (0 to %)', proc_name, coalesce(datamode::text, 'NULL'),
                CASE WHEN purchase THEN 6 ELSE 7 END;
    END CASE;
    IF btrim(coalesce(expendsql, '')) <> '' THEN
        extra := 'AND (' || expendsql || ')';
    END IF;

    IF tree THEN
        -- Children of one class have SelfIDs of one length (the class's id and five digits), so a
        -- line belongs to the child whose id is its record's id cut to that length.
        grouped := $q$
            kids AS (SELECT r.SelfID::text AS id, r.Deleted FROM %5$s AS r WHERE r.ParentID = coalesce(nullif($17, ''), '00000')),
            lens AS (SELECT DISTINCT length(k.id) AS n FROM kids AS k),
            grouped AS (
                SELECT c.id AS g, l.*
                FROM keyed AS l CROSS JOIN lens JOIN kids AS c ON c.id = left(l.k, lens.n)
            )$q$;
        shown := 'SELECT k.id AS g FROM kids AS k WHERE k.Deleted = 0';
    ELSE
        grouped := $q$
            grouped AS (SELECT l.k AS g, l.* FROM keyed AS l WHERE $17 = '' OR l.k LIKE $17 || '%%')$q$;
        shown := $q$SELECT r.SelfID::text AS g FROM %5$s AS r
                    WHERE r.NodeSum = 0 AND r.Deleted = 0 AND ($17 = '' OR r.SelfID LIKE $17 || '%%')$q$;
    END IF;
    IF gridmode = 1 THEN
        cells := 'SELECT NULL::text AS g, NULL::text AS color, NULL::text AS size, NULL::numeric AS qty WHERE false';
    ELSE
        cells := $q$
            SELECT x.g, x.color, x.size, x.qty
            FROM (SELECT l.g, coalesce(cs.ColorID, '')::text AS color, coalesce(cs.SizeID, '')::text AS size,
                         sum(CASE WHEN cs.DetailID IS NULL THEN l.qty ELSE $16 * cs.Quantity END) AS qty
                  FROM grouped AS l
                  LEFT JOIN %2$s AS cs ON cs.BillID = l.BillID AND cs.DetailID = l.BillDetailID
                  GROUP BY 1, 2, 3) AS x
            WHERE x.color <> '' OR x.size <> '' OR x.qty <> 0$q$;
    END IF;

    RETURN QUERY EXECUTE format($q$
        WITH sel AS (
            SELECT A.BillID, A.BillDetailID, A.WareID, A.ClientID, A.PersonID, A.StockID, A.PositionID,
                   A.BranchID, A.Orientation, A.Quantity, A.CostSumTo, A.SumTo, A.DiscountSumTo, A.TaxAtion,
                   A.TaxSumTo
            FROM %1$s AS A
            WHERE A.BillType = ANY ($3) AND ($4 = 0 OR A.BillType = $4) AND report_company(A.CompanyID, $2)
              AND ($5::date IS NULL OR A."date" >= $5::date) AND ($6::date IS NULL OR A."date" < $6::date + 1)
              AND ((A.Orientation BETWEEN 1001 AND 1003 AND A.WareID <> '') OR ($13 = 1 AND A.Orientation = 1011))
              AND ($14 = 1 OR A.Orientation = 1011 OR coalesce(A.Price, 0) <> 0)
              AND ($7 = '' OR A.WareID LIKE $7 || '%%') AND ($8 = '' OR A.ClientID LIKE $8 || '%%')
              AND ($9 = '' OR A.PersonID LIKE $9 || '%%') AND ($10 = '' OR A.StockID LIKE $10 || '%%')
              AND ($11 = '' OR A.PositionID LIKE $11 || '%%') AND ($12 = '' OR A.BranchID LIKE $12 || '%%')
              AND ($15 = '' OR EXISTS (SELECT 1 FROM BillMasterAll AS bm
                                       WHERE bm.BillID = A.BillID AND bm.ServiceType = $15))
              %6$s
        ),
        keyed AS (
            SELECT s.BillID, s.BillDetailID, coalesce(r.SelfID, '')::text AS k, coalesce(s.PositionID, '')::text AS pos,
                   CASE WHEN s.Orientation = 1011 THEN 0 ELSE $16 * s.Quantity END AS qty,
                   CASE WHEN s.Orientation <> 1011 AND w.UnitRate1 > 0 THEN $16 * s.Quantity / w.UnitRate1
                        ELSE 0 END AS refer,
                   coalesce(d.dir * abs(s.CostSumTo), $16 * s.CostSumTo) AS cost,
                   coalesce(d.dir * abs(s.SumTo), $16 * s.SumTo) AS amount,
                   coalesce(d.dir * abs(s.DiscountSumTo), $16 * s.DiscountSumTo) AS discounted,
                   coalesce(d.dir * abs(s.TaxAtion), $16 * s.TaxAtion) AS tax,
                   coalesce(d.dir * abs(s.TaxSumTo), $16 * s.TaxSumTo) AS taxed
            FROM sel AS s
            CROSS JOIN LATERAL (SELECT CASE WHEN s.Orientation <> 1011 AND s.Quantity <> 0
                                            THEN $16 * sign(s.Quantity) END AS dir) AS d
            LEFT JOIN F_WareInfoEx($1) AS w ON w.SelfID = s.WareID
            %4$s
            LEFT JOIN %5$s AS r ON r.SelfID = %3$s
        ),
        %7$s,
        sums AS (
            SELECT l.g, sum(l.qty) AS qty, sum(l.refer) AS refer, sum(l.cost) AS cost, sum(l.amount) AS amount,
                   sum(l.discounted) AS discounted, sum(l.tax) AS tax, sum(l.taxed) AS taxed,
                   CASE WHEN min(l.pos) = max(l.pos) THEN min(l.pos) ELSE '' END AS pos
            FROM grouped AS l GROUP BY l.g
        ),
        shown AS (%8$s UNION SELECT s.g FROM sums AS s),
        totals AS (
            SELECT sh.g, %9$s AS node_sum, coalesce(r.ParentID, '')::text AS parent_id, coalesce(s.pos, '') AS pos,
                   coalesce(s.qty, 0) AS qty, coalesce(s.refer, 0) AS refer, coalesce(s.cost, 0) AS cost,
                   coalesce(s.amount, 0) AS amount, coalesce(s.discounted, 0) AS discounted,
                   coalesce(s.tax, 0) AS tax, coalesce(s.taxed, 0) AS taxed
            FROM shown AS sh
            LEFT JOIN %5$s AS r ON r.SelfID = sh.g
            LEFT JOIN sums AS s ON s.g = sh.g
            WHERE $18 <> 1 OR coalesce(s.qty, 0) <> 0
        ),
        cells AS (%10$s)
        SELECT t.g::varchar, t.node_sum::integer, t.parent_id::varchar, t.pos::varchar, t.qty::numeric,
               round(t.refer, 8)::numeric, t.cost::numeric, t.amount::numeric, t.discounted::numeric, t.tax::numeric,
               t.taxed::numeric, coalesce(c.color, '')::varchar, coalesce(c.size, '')::varchar,
               coalesce(c.qty, 0)::numeric
        FROM totals AS t LEFT JOIN cells AS c ON c.g = t.g
        ORDER BY 1, 12, 13$q$,
        CASE WHEN purchase THEN 'F_BillDetailBuyEx($1, 1)' ELSE 'F_BillDetailSellEx($1, 1)' END,
        CASE WHEN purchase THEN 'billdetailbuycolorsize' ELSE 'billdetailsellcolorsize' END,
        key_column, key_join, records, extra, format(grouped, NULL, NULL, NULL, NULL, records),
        format(shown, NULL, NULL, NULL, NULL, records), CASE WHEN tree THEN 'coalesce(r.NodeSum, 0)' ELSE '0' END,
        format(cells, NULL, CASE WHEN purchase THEN 'billdetailbuycolorsize' ELSE 'billdetailsellcolorsize' END))
    USING coalesce(operatorid, ''), coalesce(companyid, ''), types, coalesce(billtype, 0), d_from, d_to,
          coalesce(wareid, ''), coalesce(clientid, ''), coalesce(personid, ''), coalesce(stockid, ''),
          coalesce(positionid, ''), coalesce(branchid, ''), coalesce(showprefer, 0), coalesce(showdonate, 0),
          coalesce(servicetype, ''), CASE WHEN purchase THEN 1::numeric ELSE -1::numeric END, parent,
          coalesce(quantityfilter, 0);
END
$$;

-- P_QuerySellSortListNew;1: the sales of the period by record (trade_sort_rows); @nColorSize changes
-- nothing. Code 0.
CREATE FUNCTION P_QuerySellSortListNew(
    operatorid text DEFAULT '', companyid text DEFAULT '', gridmode integer DEFAULT 0, mode text DEFAULT 'L',
    parentid text DEFAULT '', datamode integer DEFAULT 0, startdate text DEFAULT '', enddate text DEFAULT '',
    wareid text DEFAULT '', clientid text DEFAULT '', personid text DEFAULT '', stockid text DEFAULT '',
    positionid text DEFAULT '', branchid text DEFAULT '', billtype integer DEFAULT 0,
    showprefer integer DEFAULT 0, showdonate integer DEFAULT 0, quantityfilter integer DEFAULT 0,
    servicetype text DEFAULT '', expendsql text DEFAULT '', ncolorsize integer DEFAULT 0)
RETURNS SETOF trade_sort_row
LANGUAGE plpgsql AS $$
BEGIN
    RETURN QUERY SELECT * FROM trade_sort_rows(false, operatorid, companyid, gridmode, mode, parentid, datamode,
        startdate, enddate, wareid, clientid, personid, stockid, positionid, branchid, billtype, showprefer,
        showdonate, quantityfilter, servicetype, expendsql);
    PERFORM tsql_out('return_value', '0');
END
$$;

-- P_QueryBuySortListNew;1: the purchases of the period by record (trade_sort_rows; gifts count).
-- Code 0.
CREATE FUNCTION P_QueryBuySortListNew(
    operatorid text DEFAULT '', companyid text DEFAULT '', gridmode integer DEFAULT 0, mode text DEFAULT 'L',
    parentid text DEFAULT '', datamode integer DEFAULT 0, startdate text DEFAULT '', enddate text DEFAULT '',
    wareid text DEFAULT '', clientid text DEFAULT '', personid text DEFAULT '', stockid text DEFAULT '',
    positionid text DEFAULT '', branchid text DEFAULT '', billtype integer DEFAULT 0,
    showprefer integer DEFAULT 0, quantityfilter integer DEFAULT 0, servicetype text DEFAULT '',
    expendsql text DEFAULT '')
RETURNS SETOF buy_sort_row
LANGUAGE plpgsql AS $$
BEGIN
    RETURN QUERY
        SELECT t.SelfID, t.NodeSum, t.ParentID, t.Quantity, t.CostSumTo, t.SumTo, t.DiscountSumTo, t.TaxAction,
               t.TaxSumTo, t.CS_ColorID, t.CS_SizeID, t.CS_Quantity
        FROM trade_sort_rows(true, operatorid, companyid, gridmode, mode, parentid, datamode, startdate, enddate,
                             wareid, clientid, personid, stockid, positionid, branchid, billtype, showprefer, 1,
                             quantityfilter, servicetype, expendsql) AS t;
    PERFORM tsql_out('return_value', '0');
END
$$;


---- Partner balances.

CREATE TYPE client_money_row AS (
    SelfID varchar, NodeSum integer, ParentID varchar, AreaID varchar, OrderNo integer,
    InitReceiveSumTo numeric, InitPayableSumTo numeric, ReceiveSumTo numeric, PayableSumTo numeric,
    InitPreReceiveSumTo numeric, InitPrePayableSumTo numeric, PreReceiveSumTo numeric, PrePayableSumTo numeric);

-- P_QueryClientCurrentMoney(@OperatorID, @CompanyID, @ClientID, @cMode): the live partners the
-- operator may see with their balances (ClientDetailInfo summed over the companies asked for; zeros
-- for a partner without a row). Mode 'T': the direct children of class @ClientID ('' or 00000: the
-- top level), a class summing the partners under it; any other mode: every partner (NodeSum 0)
-- beginning with @ClientID. In SelfID order; code 0.
CREATE FUNCTION P_QueryClientCurrentMoney(
    operatorid text DEFAULT '', companyid text DEFAULT '', clientid text DEFAULT '', cmode text DEFAULT 'L')
RETURNS SETOF client_money_row
LANGUAGE plpgsql
SET plan_cache_mode = force_custom_plan SET jit = off AS $$
#variable_conflict use_variable
DECLARE
    parent text := coalesce(clientid, '');
    tree   boolean := upper(btrim(coalesce(cmode, ''))) = 'T';
BEGIN
    IF parent = '00000' THEN
        parent := '';
    END IF;
    RETURN QUERY
        WITH partners AS (
            SELECT c.SelfID::text AS id, c.ParentID, c.NodeSum, c.AreaID, c.OrderNo
            FROM F_ClientInfoEx(coalesce(operatorid, '')) AS c
            WHERE c.Deleted = 0
        ),
        balances AS (
            SELECT p.id, sum(d.InitReceiveSumTo) AS init_receive, sum(d.InitPayableSumTo) AS init_payable,
                   sum(d.ReceiveSumTo) AS receive, sum(d.PayableSumTo) AS payable,
                   sum(d.InitPreReceiveSumTo) AS init_prereceive, sum(d.InitPrePayableSumTo) AS init_prepayable,
                   sum(d.PreReceiveSumTo) AS prereceive, sum(d.PrePayableSumTo) AS prepayable
            FROM partners AS p
            JOIN ClientDetailInfo AS d ON d.ClientID = p.id AND report_company(d.CompanyID, companyid)
            WHERE p.NodeSum = 0
            GROUP BY p.id
        ),
        -- Children of one class have SelfIDs of one length: a partner belongs to the child whose
        -- id is its own id cut to that length.
        kids AS (
            SELECT p.* FROM partners AS p
            WHERE tree AND p.ParentID = coalesce(nullif(parent, ''), '00000')
        ),
        lens AS (SELECT DISTINCT length(k.id) AS n FROM kids AS k),
        kid_balances AS (
            SELECT k.id, sum(b.init_receive) AS init_receive, sum(b.init_payable) AS init_payable,
                   sum(b.receive) AS receive, sum(b.payable) AS payable, sum(b.init_prereceive) AS init_prereceive,
                   sum(b.init_prepayable) AS init_prepayable, sum(b.prereceive) AS prereceive,
                   sum(b.prepayable) AS prepayable
            FROM balances AS b CROSS JOIN lens JOIN kids AS k ON k.id = left(b.id, lens.n)
            GROUP BY k.id
        ),
        shown AS (
            SELECT k.*, kb.init_receive, kb.init_payable, kb.receive, kb.payable, kb.init_prereceive,
                   kb.init_prepayable, kb.prereceive, kb.prepayable
            FROM kids AS k LEFT JOIN kid_balances AS kb ON kb.id = k.id
            UNION ALL
            SELECT p.*, b.init_receive, b.init_payable, b.receive, b.payable, b.init_prereceive,
                   b.init_prepayable, b.prereceive, b.prepayable
            FROM partners AS p LEFT JOIN balances AS b ON b.id = p.id
            WHERE NOT tree AND p.NodeSum = 0 AND (parent = '' OR p.id LIKE parent || '%')
        )
        SELECT s.id::varchar, s.NodeSum::integer, s.ParentID::varchar, coalesce(s.AreaID, '')::varchar,
               s.OrderNo::integer, coalesce(s.init_receive, 0)::numeric, coalesce(s.init_payable, 0)::numeric,
               coalesce(s.receive, 0)::numeric, coalesce(s.payable, 0)::numeric,
               coalesce(s.init_prereceive, 0)::numeric, coalesce(s.init_prepayable, 0)::numeric,
               coalesce(s.prereceive, 0)::numeric, coalesce(s.prepayable, 0)::numeric
        FROM shown AS s
        ORDER BY s.id;
    PERFORM tsql_out('return_value', '0');
END
$$;


---- The bill list.

CREATE TYPE bill_list_row AS (
    BillID integer, BillType integer, BillVersion integer, "date" varchar(10), DateTimes varchar(32),
    ClientID varchar, cwFlag integer, PersonID varchar, BranchID varchar, FreightID varchar, SumTo numeric,
    AuditingMan varchar, AuditingMan1 varchar, AuditingMan2 varchar, AuditingMan3 varchar,
    AuditingMan4 varchar, AuditingMan5 varchar, ShopID varchar, StockID varchar, StockID2 varchar,
    Number varchar, ServiceType varchar, Summary varchar, Memo varchar, MemoOne varchar,
    Abolish varchar(2), OldAbolish varchar(2), OrderOver integer, UserOver integer, ToDate varchar(10),
    PrintCount integer, FreightName varchar, BillTypeName varchar, AuditingManName varchar,
    StockName2 varchar, ReceiveSumTo numeric, PayableSumTo numeric, PreReceiveSumTo numeric,
    PrePayableSumTo numeric, VoucherNo varchar);

-- The lines of the bills of BillMasterAll, posted and unposted, in whichever family table they
-- are (order bills keep theirs apart), without those of wares the operator may not see: through
-- the operator's view where the family has one.
CREATE FUNCTION bill_lines_of_all(operatorid text)
RETURNS TABLE (bill_id integer, ware_id text, account_id text)
LANGUAGE sql STABLE AS $$
    SELECT l.BillID, l.WareID, l.AccountID FROM F_BillDetailSellEx(operatorid, 1) AS l
    UNION ALL SELECT l.BillID, l.WareID, l.AccountID FROM F_BillDetailBuyEx(operatorid, 1) AS l
    UNION ALL SELECT l.BillID, l.WareID, l.AccountID FROM F_BillDetailAccountEx(operatorid) AS l
    UNION ALL
    SELECT l.BillID, l.WareID, l.AccountID
    FROM (SELECT e.BillID, e.WareID, e.AccountID FROM BillDetailElse AS e
          UNION ALL SELECT r.BillID, r.WareID, r.AccountID FROM BillDetailRetail AS r
          UNION ALL SELECT c.BillID, c.WareID, c.AccountID FROM BillDetailCheck AS c
          UNION ALL SELECT d.BillID, d.WareID, d.AccountID FROM BillDetailDraft AS d) AS l
    WHERE l.WareID NOT LIKE ALL ((SELECT hidden_prefixes(operatorid, 'WareInfo'))::text[])
$$;

-- P_QueryBillAllQueryNew(@OperatorID, @CompanyID, @ClientID, @StockID, @BranchID, @PersonID,
-- @AuditingMan, @WareID, @AccountID, @BillType, @StartDate, @EndDate, @CreateStartDate,
-- @CreateEndDate, @BillMode, @Number, @Summary, @Memo, @MemoOne, @Draft, @ServiceType): the bills of
-- BillMasterAll that match, by date and BillID; code 0.
--   @BillType 0 every type; the ids are prefixes of the master's columns; @WareID / @AccountID keep
--   bills with a line of such a ware / account; @Number, @Summary, @Memo, @MemoOne keep bills
--   whose column contains the text; @Draft 0 posted bills, 1 drafts, 2 both; @BillMode 1 bills with
--   a partner, 2 bills without one; @ServiceType '' every business type. Bills of partners the
--   operator may not see are left out. The bills keep no creation time: @CreateStartDate and
--   @CreateEndDate must be dates or '' and select nothing.
-- SumTo is the posted bill's TotalSumTo, a draft's the absolute sum of its lines' SumTo; the four
-- balances are the partner's current ones. Nothing in the stand-in holds FreightID, FreightName,
-- ShopID, cwFlag, AuditingMan1..5, OrderOver, UserOver, ToDate or VoucherNo: they are '' and 0;
-- Abolish is 'F'.
CREATE FUNCTION P_QueryBillAllQueryNew(
    operatorid text DEFAULT '', companyid text DEFAULT '', clientid text DEFAULT '', stockid text DEFAULT '',
    branchid text DEFAULT '', personid text DEFAULT '', auditingman text DEFAULT '', wareid text DEFAULT '',
    accountid text DEFAULT '', billtype integer DEFAULT 0, startdate text DEFAULT '', enddate text DEFAULT '',
    createstartdate text DEFAULT '', createenddate text DEFAULT '', billmode integer DEFAULT 0,
    number text DEFAULT '', summary text DEFAULT '', memo text DEFAULT '', memoone text DEFAULT '',
    draft integer DEFAULT 0, servicetype text DEFAULT '')
RETURNS SETOF bill_list_row
LANGUAGE plpgsql
SET plan_cache_mode = force_custom_plan SET jit = off AS $$
#variable_conflict use_variable
DECLARE
    op        text := coalesce(operatorid, '');
    d_from    date := report_date(startdate);
    d_to      date := report_date(enddate);
    ignored   date;
    f_client  text := coalesce(clientid, '');
    f_stock   text := coalesce(stockid, '');
    f_branch  text := coalesce(branchid, '');
    f_person  text := coalesce(personid, '');
    f_auditor text := coalesce(auditingman, '');
    f_ware    text := coalesce(wareid, '');
    f_account text := coalesce(accountid, '');
    f_number  text := coalesce(number, '');
    f_summary text := coalesce(summary, '');
    f_memo    text := coalesce(memo, '');
    f_memo1   text := coalesce(memoone, '');
    f_service text := coalesce(servicetype, '');
    f_type    integer := coalesce(billtype, 0);
    f_draft   integer := coalesce(draft, 0);
    f_mode    integer := coalesce(billmode, 0);
BEGIN
    ignored := report_date(createstartdate);
    ignored := report_date(createenddate);
    RETURN QUERY
        WITH bills AS (
            SELECT m.*
            FROM BillMasterAll AS m
            WHERE report_company(m.CompanyID, companyid)
              AND (f_type = 0 OR m.BillType = f_type)
              AND (f_client = '' OR m.ClientID LIKE f_client || '%')
              AND (f_stock = '' OR m.StockID LIKE f_stock || '%')
              AND (f_branch = '' OR m.BranchID LIKE f_branch || '%')
              AND (f_person = '' OR m.PersonID LIKE f_person || '%')
              AND (f_auditor = '' OR m.AuditingMan LIKE f_auditor || '%')
              AND (d_from IS NULL OR m."date" >= d_from) AND (d_to IS NULL OR m."date" < d_to + 1)
              AND (f_number = '' OR m.Number LIKE '%' || like_literal(f_number) || '%')
              AND (f_summary = '' OR m.Summary LIKE '%' || like_literal(f_summary) || '%')
              AND (f_memo = '' OR m.Memo LIKE '%' || like_literal(f_memo) || '%')
              AND (f_memo1 = '' OR m.MemoOne LIKE '%' || like_literal(f_memo1) || '%')
              AND CASE f_draft WHEN 0 THEN m.Draft = 2 WHEN 1 THEN m.Draft <> 2 ELSE true END
              AND CASE f_mode WHEN 1 THEN coalesce(m.ClientID, '') <> '' WHEN 2 THEN coalesce(m.ClientID, '') = ''
                              ELSE true END
              AND (f_service = '' OR m.ServiceType = f_service)
              AND (coalesce(m.ClientID, '') = ''
                   OR m.ClientID NOT LIKE ALL ((SELECT hidden_prefixes(op, 'ClientInfo'))::text[]))
              AND (f_ware = '' OR m.BillID IN (SELECT l.bill_id FROM bill_lines_of_all(op) AS l
                                               WHERE l.ware_id LIKE f_ware || '%'))
              AND (f_account = '' OR m.BillID IN (SELECT l.bill_id FROM bill_lines_of_all(op) AS l
                                                  WHERE l.account_id LIKE f_account || '%'))
        ),
        draft_sums AS (
            SELECT l.BillID, abs(sum(l.SumTo)) AS total
            FROM (SELECT d.BillID, d.SumTo FROM BillDetailDraft AS d
                  UNION ALL SELECT d.BillID, d.SumTo FROM BillDetailRetail AS d
                  UNION ALL SELECT d.BillID, d.SumTo FROM BillDetailCheck AS d) AS l
            WHERE l.BillID IN (SELECT b.BillID FROM bills AS b WHERE b.Draft <> 2)
            GROUP BY l.BillID
        ),
        balances AS (
            SELECT d.ClientID, sum(d.ReceiveSumTo) AS receive, sum(d.PayableSumTo) AS payable,
                   sum(d.PreReceiveSumTo) AS prereceive, sum(d.PrePayableSumTo) AS prepayable
            FROM ClientDetailInfo AS d
            WHERE report_company(d.CompanyID, companyid)
              AND d.ClientID IN (SELECT b.ClientID FROM bills AS b WHERE b.ClientID <> '')
            GROUP BY d.ClientID
        ),
        type_names AS (
            SELECT DISTINCT ON (t.BillType) t.BillType, t.LongName
            FROM BillTypeInfo AS t WHERE t.BillType <> 0
            ORDER BY t.BillType, t.SelfID
        )
        SELECT b.BillID::integer, b.BillType::integer, coalesce(b.BillVersion, 0)::integer,
               to_char(b."date", 'YYYY-MM-DD')::varchar(10), to_char(b."date", 'YYYY-MM-DD HH24:MI:SS')::varchar(32),
               coalesce(b.ClientID, '')::varchar, 0, coalesce(b.PersonID, '')::varchar,
               coalesce(b.BranchID, '')::varchar, ''::varchar,
               CASE WHEN b.Draft = 2 THEN coalesce(b.TotalSumTo, 0) ELSE coalesce(ds.total, 0) END::numeric,
               coalesce(b.AuditingMan, '')::varchar, ''::varchar, ''::varchar, ''::varchar, ''::varchar, ''::varchar,
               ''::varchar, coalesce(b.StockID, '')::varchar, coalesce(b.StockID2, '')::varchar,
               coalesce(b.Number, '')::varchar, coalesce(b.ServiceType, '')::varchar, coalesce(b.Summary, '')::varchar,
               coalesce(b.Memo, '')::varchar, coalesce(b.MemoOne, '')::varchar, 'F'::varchar(2),
               coalesce(b.OldAbolish, 'F')::varchar(2), 0, 0, ''::varchar(10), coalesce(b.PrintCount, 0)::integer,
               ''::varchar, coalesce(tn.LongName, '')::varchar, coalesce(au.LongName, '')::varchar,
               coalesce(s2.LongName, '')::varchar, coalesce(bal.receive, 0)::numeric,
               coalesce(bal.payable, 0)::numeric, coalesce(bal.prereceive, 0)::numeric,
               coalesce(bal.prepayable, 0)::numeric, ''::varchar
        FROM bills AS b
        LEFT JOIN draft_sums AS ds ON ds.BillID = b.BillID
        LEFT JOIN balances AS bal ON bal.ClientID = b.ClientID
        LEFT JOIN type_names AS tn ON tn.BillType = b.BillType
        LEFT JOIN F_PersonInfoEx(op) AS au ON au.SelfID = b.AuditingMan AND b.AuditingMan <> ''
        LEFT JOIN F_StockInfoEx(op) AS s2 ON s2.SelfID = b.StockID2 AND b.StockID2 <> ''
        ORDER BY b."date", b.BillID;
    PERFORM tsql_out('return_value', '0');
END
$$;


---- Account movements, the ledger and balances at a date.

-- What posted bills (BillMasterAll, Draft 2) of the companies asked for, dated after the day
-- `after_day` and up to the day `until_day` (NULL: no bound), did to balances: exactly the
-- changes post_bill makes, one row per change (amount signed: + the balance grew):
--   kind 'partner'  the partner's receivable (ACCOUNT_SHOULD_RECEIVE_ID) or payable
--                   (ACCOUNT_PAYOUT_ARREAR_ID): per bill the goods' amount with tax (by
--                   bill_partner_effect), and per money line what it paid off
--   kind 'account'  the account of a money line (receipts, payments, cash lines of sales and
--                   purchases)
--   kind 'stock'    the stock's value (ACCOUNT_STOCK_GOODS_ID), per StockWareChange row, with the
--                   ware, stock, position and quantity
-- Only rows whose account, partner and ware begin with `p_account`, `p_client` and `p_ware` (''
-- every one; rows that are no stock's have the ware ''); rows of partners, wares or stocks that
-- `op` may not see are left out. line_no orders the rows of one bill (the line or stock change id;
-- 0 for a bill's goods amount).
CREATE FUNCTION account_movements(op text, company text, after_day date, until_day date,
                                  p_account text DEFAULT '', p_client text DEFAULT '', p_ware text DEFAULT '')
RETURNS TABLE (kind text, bill_id integer, bill_type integer, bill_date timestamp, company_id text, number text,
               memo text, service_type text, old_abolish text, bill_version integer, account_id text,
               client_id text, person_id text, stock_id text, branch_id text, ware_id text, position_id text,
               quantity numeric, amount numeric, line_no integer)
LANGUAGE sql STABLE AS $$
    -- Read where it is used, so that the planner knows each bill is one row.
    WITH bills AS NOT MATERIALIZED (
        SELECT m.BillID, m.BillType, m."date"::timestamp AS bill_date, m.CompanyID::text AS company_id,
               coalesce(m.Number, '')::text AS number, coalesce(m.Memo, '')::text AS memo,
               coalesce(m.ServiceType, '')::text AS service_type, coalesce(m.OldAbolish, 'F')::text AS old_abolish,
               coalesce(m.BillVersion, 0) AS bill_version, coalesce(m.ClientID, '')::text AS client_id,
               coalesce(m.PersonID, '')::text AS person_id, coalesce(m.StockID, '')::text AS stock_id,
               coalesce(m.BranchID, '')::text AS branch_id, bill_partner_effect(m.BillType) AS effect
        FROM BillMasterAll AS m
        WHERE m.Draft = 2 AND report_company(m.CompanyID, company)
          AND (after_day IS NULL OR m."date" >= after_day + 1)
          AND (until_day IS NULL OR m."date" < until_day + 1)
          AND coalesce(m.ClientID, '') LIKE p_client || '%'
    ),
    -- The lines of posted bills that move no stock (unless a ware is asked for): the tables of the
    -- families whose posting changes balances; a bill's posted lines are in its family's table only.
    lines AS (
        SELECT l.BillID, l.BillDetailID, l.WareID, l.AccountID, l.Orientation, l.SumTo, l.DiscountSumTo, l.TaxSumTo
        FROM BillDetailSell AS l WHERE p_ware = ''
        UNION ALL
        SELECT l.BillID, l.BillDetailID, l.WareID, l.AccountID, l.Orientation, l.SumTo, l.DiscountSumTo, l.TaxSumTo
        FROM BillDetailBuy AS l WHERE p_ware = ''
        UNION ALL
        SELECT l.BillID, l.BillDetailID, l.WareID, l.AccountID, l.Orientation, l.SumTo, l.DiscountSumTo, l.TaxSumTo
        FROM BillDetailRetail AS l WHERE p_ware = ''
        UNION ALL
        SELECT l.BillID, l.BillDetailID, l.WareID, l.AccountID, l.Orientation, l.SumTo, l.DiscountSumTo, l.TaxSumTo
        FROM BillDetailAccount AS l WHERE p_ware = ''
    ),
    bill_lines AS (
        SELECT b.*, l.BillDetailID, coalesce(l.AccountID, '')::text AS line_account, l.Orientation,
               coalesce(l.SumTo, 0) AS sum_to,
               abs(coalesce(nullif(l.TaxSumTo, 0), nullif(l.DiscountSumTo, 0), l.SumTo, 0)) AS goods_amount,
               (l.WareID <> '' AND l.Orientation BETWEEN 1001 AND 1003) AS goods,
               (b.BillType = 171 OR (b.effect = 1 AND l.Orientation = 1010)) AS money_in,
               (b.BillType = 172 OR (b.effect = 2 AND l.Orientation = 1010)) AS money_out
        FROM lines AS l JOIN bills AS b ON b.BillID = l.BillID
    ),
    moves AS (
        SELECT 'partner' AS kind, g.BillID, g.BillType, g.bill_date, g.company_id, g.number, g.memo, g.service_type,
               g.old_abolish, g.bill_version,
               CASE WHEN abs(g.effect) = 1 THEN k.receive ELSE k.payable END AS account_id,
               g.client_id, g.person_id, g.stock_id, g.branch_id, ''::text AS ware_id, ''::text AS position_id,
               0::numeric AS quantity, CASE WHEN g.effect > 0 THEN g.total ELSE -g.total END AS amount,
               0 AS line_no
        FROM (SELECT bl.BillID, bl.BillType, bl.bill_date, bl.company_id, bl.number, bl.memo, bl.service_type,
                     bl.old_abolish, bl.bill_version, bl.effect, bl.client_id, bl.person_id, bl.stock_id,
                     bl.branch_id, sum(bl.goods_amount) AS total
              FROM bill_lines AS bl
              WHERE bl.goods AND bl.client_id <> '' AND bl.effect <> 0
              GROUP BY bl.BillID, bl.BillType, bl.bill_date, bl.company_id, bl.number, bl.memo, bl.service_type,
                       bl.old_abolish, bl.bill_version, bl.effect, bl.client_id, bl.person_id, bl.stock_id,
                       bl.branch_id) AS g
        CROSS JOIN (SELECT (SELECT coalesce(dbo.F_GetAccountOpposite('ACCOUNT_SHOULD_RECEIVE_ID'), '')) AS receive,
                           (SELECT coalesce(dbo.F_GetAccountOpposite('ACCOUNT_PAYOUT_ARREAR_ID'), '')) AS payable) AS k
        WHERE g.total <> 0
        UNION ALL
        SELECT 'account', bl.BillID, bl.BillType, bl.bill_date, bl.company_id, bl.number, bl.memo, bl.service_type,
               bl.old_abolish, bl.bill_version, bl.line_account, bl.client_id, bl.person_id, bl.stock_id,
               bl.branch_id, '', '', 0, CASE WHEN bl.money_in THEN bl.sum_to ELSE -bl.sum_to END, bl.BillDetailID
        FROM bill_lines AS bl
        WHERE NOT bl.goods AND bl.line_account <> '' AND (bl.money_in OR bl.money_out)
        UNION ALL
        SELECT 'partner', bl.BillID, bl.BillType, bl.bill_date, bl.company_id, bl.number, bl.memo, bl.service_type,
               bl.old_abolish, bl.bill_version, CASE WHEN bl.money_in THEN k.receive ELSE k.payable END,
               bl.client_id, bl.person_id, bl.stock_id, bl.branch_id, '', '', 0, -bl.sum_to, bl.BillDetailID
        FROM bill_lines AS bl
        CROSS JOIN (SELECT (SELECT coalesce(dbo.F_GetAccountOpposite('ACCOUNT_SHOULD_RECEIVE_ID'), '')) AS receive,
                           (SELECT coalesce(dbo.F_GetAccountOpposite('ACCOUNT_PAYOUT_ARREAR_ID'), '')) AS payable) AS k
        WHERE NOT bl.goods AND bl.line_account <> '' AND (bl.money_in OR bl.money_out) AND bl.client_id <> ''
        UNION ALL
        SELECT 'stock', b.BillID, b.BillType, b.bill_date, b.company_id, b.number, b.memo, b.service_type,
               b.old_abolish, b.bill_version, (SELECT coalesce(dbo.F_GetAccountOpposite('ACCOUNT_STOCK_GOODS_ID'), '')),
               b.client_id, b.person_id, coalesce(c.StockID, '')::text, b.branch_id, c.WareID::text,
               coalesce(c.PositionID, '')::text, coalesce(c.Quantity, 0), coalesce(c.SumTo, 0), c.IndexID
        FROM StockWareChange AS c
        JOIN bills AS b ON b.BillID = c.BillID
        WHERE c.WareID LIKE p_ware || '%'
          AND (SELECT coalesce(dbo.F_GetAccountOpposite('ACCOUNT_STOCK_GOODS_ID'), '')) LIKE p_account || '%'
    )
    SELECT mv.*
    FROM moves AS mv
    WHERE mv.account_id LIKE p_account || '%'
      AND (mv.kind <> 'partner'
           OR mv.client_id NOT LIKE ALL ((SELECT hidden_prefixes(op, 'ClientInfo'))::text[]))
      AND (mv.kind <> 'stock'
           OR (mv.ware_id NOT LIKE ALL ((SELECT hidden_prefixes(op, 'WareInfo'))::text[])
               AND mv.stock_id NOT LIKE ALL ((SELECT hidden_prefixes(op, 'StockInfo'))::text[])))
$$;

-- Which balance an account id is kept in: 'receive', 'payable', 'prereceive', 'prepayout' (the
-- partners' columns of ClientDetailInfo), 'stock' (StockWare) or 'other' (AccountDetailInfo).
CREATE FUNCTION account_kind(account text) RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT CASE account
        WHEN dbo.F_GetAccountOpposite('ACCOUNT_SHOULD_RECEIVE_ID') THEN 'receive'
        WHEN dbo.F_GetAccountOpposite('ACCOUNT_PAYOUT_ARREAR_ID') THEN 'payable'
        WHEN dbo.F_GetAccountOpposite('ACCOUNT_PREPARE_RECEIVE_ID') THEN 'prereceive'
        WHEN dbo.F_GetAccountOpposite('ACCOUNT_PREPARE_PAYOUT_ID') THEN 'prepayout'
        WHEN dbo.F_GetAccountOpposite('ACCOUNT_STOCK_GOODS_ID') THEN 'stock'
        ELSE 'other'
    END
$$;

-- The account a report is about: @szAccountID when given; else by the selector (a tag or a basic
-- table name, upper case): B / CLIENTINFO the receivable account, P, K, O / WAREINFO, STOCKINFO,
-- POSITIONINFO the stock's value, anything else every account ('').
CREATE FUNCTION report_account(selector text, account_id text, OUT kind text, OUT account text)
LANGUAGE plpgsql STABLE AS $$
BEGIN
    IF coalesce(account_id, '') <> '' THEN
        kind := account_kind(account_id);
        account := account_id;
    ELSIF selector IN ('B', 'CLIENTINFO') THEN
        kind := 'receive';
        account := dbo.F_GetAccountOpposite('ACCOUNT_SHOULD_RECEIVE_ID');
    ELSIF selector IN ('P', 'K', 'O', 'WAREINFO', 'STOCKINFO', 'POSITIONINFO') THEN
        kind := 'stock';
        account := dbo.F_GetAccountOpposite('ACCOUNT_STOCK_GOODS_ID');
    ELSE
        kind := 'other';
        account := '';
    END IF;
END
$$;

-- The balance of `account` (kept as `kind` says) at the end of day `at_day` (NULL: now), for the
-- companies asked for and what `op` may see. The stand-in keeps only current balances, so the
-- balance at a day is the current one less the movements (account_movements) dated after it.
-- Partner balances are of the partners beginning with `client`; the stock's of the rows matching
-- `ware`, `stock`, `position` (quantity also in the ware's UnitRate1 unit); other accounts are the
-- sum of AccountDetailInfo of the accounts beginning with `account` ('' every account).
CREATE FUNCTION account_balance_at(
    op text, company text, kind text, account text, ware text, client text, stock text, "position" text,
    at_day date, OUT quantity numeric, OUT refer_quantity numeric, OUT amount numeric)
LANGUAGE plpgsql STABLE
SET plan_cache_mode = force_custom_plan SET jit = off AS $$
#variable_conflict use_variable
DECLARE
    later record;
BEGIN
    quantity := 0;
    refer_quantity := 0;
    IF kind IN ('receive', 'payable', 'prereceive', 'prepayout') THEN
        SELECT coalesce(sum(CASE kind WHEN 'receive' THEN d.ReceiveSumTo WHEN 'payable' THEN d.PayableSumTo
                                      WHEN 'prereceive' THEN d.PreReceiveSumTo ELSE d.PrePayableSumTo END), 0)
        INTO amount
        FROM ClientDetailInfo AS d
        WHERE report_company(d.CompanyID, company) AND d.ClientID LIKE client || '%'
          AND d.ClientID NOT LIKE ALL ((SELECT hidden_prefixes(op, 'ClientInfo'))::text[]);
    ELSIF kind = 'stock' THEN
        SELECT coalesce(sum(s.Quantity), 0),
               coalesce(sum(CASE WHEN w.UnitRate1 > 0 THEN s.Quantity / w.UnitRate1 ELSE 0 END), 0),
               coalesce(sum(s.SumTo), 0)
        INTO quantity, refer_quantity, amount
        FROM F_StockWareEx(op, 0) AS s
        LEFT JOIN WareInfo AS w ON w.SelfID = s.WareID
        WHERE report_company(s.CompanyID, company) AND s.WareID LIKE ware || '%' AND s.StockID LIKE stock || '%'
          AND s.PositionID LIKE "position" || '%'
          AND s.WareID NOT LIKE ALL ((SELECT hidden_prefixes(op, 'WareInfo'))::text[]);
    ELSE
        SELECT coalesce(sum(a.SumTo00), 0) INTO amount
        FROM AccountDetailInfo AS a
        WHERE report_company(a.SelfID, company) AND a.AccountID LIKE account || '%';
    END IF;
    IF at_day IS NOT NULL THEN
        SELECT coalesce(sum(m.quantity), 0) AS quantity,
               coalesce(sum(CASE WHEN w.UnitRate1 > 0 THEN m.quantity / w.UnitRate1 ELSE 0 END), 0) AS refer,
               coalesce(sum(m.amount), 0) AS amount
        INTO later
        FROM account_movements(op, company, at_day, NULL, coalesce(account, ''),
                               CASE WHEN kind IN ('receive', 'payable', 'prereceive', 'prepayout') THEN client ELSE '' END,
                               CASE WHEN kind = 'stock' THEN ware ELSE '' END) AS m
        LEFT JOIN WareInfo AS w ON w.SelfID = m.ware_id AND m.ware_id <> ''
        WHERE m.account_id LIKE account || '%'
          AND (kind NOT IN ('receive', 'payable', 'prereceive', 'prepayout') OR m.client_id LIKE client || '%')
          AND (kind <> 'stock' OR (m.ware_id LIKE ware || '%' AND m.stock_id LIKE stock || '%'
                                   AND m.position_id LIKE "position" || '%'));
        IF kind = 'stock' THEN
            quantity := quantity - later.quantity;
            refer_quantity := refer_quantity - later.refer;
        END IF;
        amount := amount - later.amount;
    END IF;
END
$$;

-- P_GetCurrentSumTo(@OperatorID, @CompanyID, @szSelect, @szAccountID, @szWareID, @szClientID,
-- @szPersonID, @szStockID, @szPositionID, @EndDate, @dQuantity OUTPUT, @dReferQuantity OUTPUT,
-- @dSumTo OUTPUT): the balance of an account at the end of day @EndDate ('' now: the stored
-- balance), as account_balance_at reckons it. The account is @szAccountID, or when that is '' the
-- one report_account takes from @szSelect. @dQuantity and @dReferQuantity are the stock's quantity
-- (base units, UnitRate1 units) for the stock's account, else 0. @szPersonID names nothing a
-- balance is kept by and selects nothing. Code 0; -1 and zeros for an @szSelect that is neither ''
-- nor a known tag (B, P, K, O) or basic table name.
CREATE FUNCTION P_GetCurrentSumTo(
    operatorid text DEFAULT '', companyid text DEFAULT '', szselect text DEFAULT '', szaccountid text DEFAULT '',
    szwareid text DEFAULT '', szclientid text DEFAULT '', szpersonid text DEFAULT '', szstockid text DEFAULT '',
    szpositionid text DEFAULT '', enddate text DEFAULT '', dquantity numeric DEFAULT 0,
    dreferquantity numeric DEFAULT 0, dsumto numeric DEFAULT 0)
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    selector text := upper(btrim(coalesce(szselect, '')));
    at_day   date;
    chosen   record;
    balance  record;
BEGIN
    IF selector NOT IN ('', 'B', 'P', 'K', 'O', 'WAREINFO', 'CLIENTINFO', 'PERSONINFO', 'STOCKINFO', 'AREAINFO',
                        'BRANCHINFO', 'COMPANYINFO', 'POSITIONINFO', 'UNITINFO', 'COLORINFO', 'SIZEINFO',
                        'COLORGROUPINFO', 'SIZEGROUPINFO', 'ACCOUNTINFO', 'BILLTYPEINFO') THEN
        PERFORM tsql_out('return_value', '-1'), tsql_out('dquantity', '0'), tsql_out('dreferquantity', '0'),
                tsql_out('dsumto', '0');
        RETURN;
    END IF;
    at_day := report_date(enddate);
    SELECT * INTO chosen FROM report_account(selector, szaccountid);
    SELECT * INTO balance
    FROM account_balance_at(coalesce(operatorid, ''), coalesce(companyid, ''), chosen.kind, chosen.account,
                            coalesce(szwareid, ''), coalesce(szclientid, ''), coalesce(szstockid, ''),
                            coalesce(szpositionid, ''), at_day);
    PERFORM tsql_out('return_value', '0'), tsql_out('dquantity', balance.quantity::text),
            tsql_out('dreferquantity', round(balance.refer_quantity, 8)::text),
            tsql_out('dsumto', balance.amount::text);
END
$$;

CREATE TYPE account_detail_row AS (
    BillID integer, BillType integer, AccountID varchar, ClientID varchar, "date" varchar(10),
    Abolish varchar(2), SumToA numeric, SumToB numeric, SumToC numeric, Number varchar, ServiceType varchar,
    Memo varchar, OldAbolish varchar(2), IsSaveCard integer, BillVersion integer);

-- P_QueryAccountDetail(@OperatorID, @CompanyID, @cMode, @szBillType, @szAccountID, @szWareID,
-- @szClientID, @szPersonID, @szStockID, @szBranchID, @szReplaceID, @szPeriod, @szPositionID,
-- @szBeginDate, @szEndDate, @szInvoiceBeginDate, @szInvoiceEndDate, @InvoiceState): the ledger of
-- an account over a period: per bill, account and partner, what the bill added (SumToA) and took
-- off (SumToB), and the balance after it (SumToC), in date and BillID order, from the balance at
-- the end of the day before @szBeginDate (P_GetCurrentSumTo's reckoning).
--   The account: @szAccountID and the accounts under it; when it is '', @cMode B the receivable
--   account, P, K or O the stock's value, anything else every account. @szBillType '' or 0 every
--   type, else that type (a number). The ids are prefixes of the movements' partner, ware, staff,
--   stock, department and position. @szReplaceID, @szPeriod, the invoice dates and @InvoiceState
--   name nothing the stand-in keeps and select nothing.
-- Codes: -3 and no rows when the period ends before it begins; -102 and no rows when nothing
-- moved; 0.
CREATE FUNCTION P_QueryAccountDetail(
    operatorid text DEFAULT '', companyid text DEFAULT '', cmode text DEFAULT '', szbilltype text DEFAULT '',
    szaccountid text DEFAULT '', szwareid text DEFAULT '', szclientid text DEFAULT '', szpersonid text DEFAULT '',
    szstockid text DEFAULT '', szbranchid text DEFAULT '', szreplaceid text DEFAULT '', szperiod text DEFAULT '',
    szpositionid text DEFAULT '', szbegindate text DEFAULT '', szenddate text DEFAULT '',
    szinvoicebegindate text DEFAULT '', szinvoiceenddate text DEFAULT '', invoicestate integer DEFAULT 0)
RETURNS SETOF account_detail_row
LANGUAGE plpgsql
SET plan_cache_mode = force_custom_plan SET jit = off AS $$
#variable_conflict use_variable
DECLARE
    op        text := coalesce(operatorid, '');
    company   text := coalesce(companyid, '');
    d_from    date := report_date(szbegindate);
    d_to      date := report_date(szenddate);
    f_type    integer := CASE WHEN btrim(coalesce(szbilltype, '')) IN ('', '0') THEN 0
                              ELSE btrim(szbilltype)::integer END;
    f_ware    text := coalesce(szwareid, '');
    f_client  text := coalesce(szclientid, '');
    f_person  text := coalesce(szpersonid, '');
    f_stock   text := coalesce(szstockid, '');
    f_branch  text := coalesce(szbranchid, '');
    f_pos     text := coalesce(szpositionid, '');
    chosen    record;
    opening   numeric;
    found_rows bigint;
BEGIN
    IF d_from IS NOT NULL AND d_to IS NOT NULL AND d_to < d_from THEN
        PERFORM tsql_out('return_value', '-3');
        RETURN;
    END IF;
    SELECT * INTO chosen FROM report_account(upper(btrim(coalesce(cmode, ''))), szaccountid);
    SELECT b.amount INTO opening
    FROM account_balance_at(op, company, chosen.kind, chosen.account, f_ware, f_client, f_stock, f_pos,
                            coalesce(d_from - 1, '-infinity'::date)) AS b;
    RETURN QUERY
        SELECT g.bill_id, g.bill_type, g.account_id::varchar, g.client_id::varchar,
               to_char(g.bill_date, 'YYYY-MM-DD')::varchar(10), 'F'::varchar(2), g.plus, g.minus,
               opening + sum(g.plus - g.minus) OVER (ORDER BY g.bill_date, g.bill_id, g.account_id, g.client_id
                                                     ROWS UNBOUNDED PRECEDING),
               g.number::varchar, g.service_type::varchar, g.memo::varchar, g.old_abolish::varchar(2), 0,
               g.bill_version
        FROM (SELECT m.bill_id, m.bill_type, m.bill_date, m.account_id, m.client_id, m.number, m.service_type,
                     m.memo, m.old_abolish, m.bill_version,
                     coalesce(sum(m.amount) FILTER (WHERE m.amount > 0), 0) AS plus,
                     coalesce(-sum(m.amount) FILTER (WHERE m.amount < 0), 0) AS minus
              FROM account_movements(op, company, d_from - 1, d_to, coalesce(chosen.account, ''), f_client, f_ware) AS m
              WHERE m.account_id LIKE chosen.account || '%'
                AND (f_type = 0 OR m.bill_type = f_type)
                AND m.ware_id LIKE f_ware || '%' AND m.client_id LIKE f_client || '%'
                AND m.person_id LIKE f_person || '%' AND m.stock_id LIKE f_stock || '%'
                AND m.branch_id LIKE f_branch || '%' AND m.position_id LIKE f_pos || '%'
              GROUP BY m.bill_id, m.bill_type, m.bill_date, m.account_id, m.client_id, m.number, m.service_type,
                       m.memo, m.old_abolish, m.bill_version) AS g
        ORDER BY g.bill_date, g.bill_id, g.account_id, g.client_id;
    GET DIAGNOSTICS found_rows = ROW_COUNT;
    PERFORM tsql_out('return_value', CASE WHEN found_rows > 0 THEN '0' ELSE '-102' END);
END
$$;
