-- Demo data for an account database of the stand-in.
--
--   SELECT * FROM demo_fill(1);   -- empties the tables and fills them again
--
-- The rows depend only on `scale` (and, for one account, on the database: see AccountOpposite
-- below): every value is derived from row numbers by plain arithmetic, so two fills at the same
-- scale give identical tables. Dates are fixed (sales lie in 2026-10-01 .. 2026-11-30).
-- standin/README.md lists the facts tests rely on. At scale s:
--   WareInfo     156 classes (6 top, 30 middle, 120 leaf) and 300*s wares spread over the leaves;
--                about 1 in 5 wares has extra units (WareMultiUnit), 1 in 10 extra barcodes
--                (WareInfoBarCode); the wares of 服装鞋帽 have 2 colours and 3 sizes each
--   ClientInfo   3 classes and 50*s partners, with balances (ClientDetailInfo) for most
--   PersonInfo   2 classes and 20 staff; StockInfo 2 classes and 5 stocks; PositionInfo 6
--   StockWare    1-3 rows for most wares (company 00001), a few for company 00002; colour-size
--                stock for the 服装鞋帽 wares
--   Bills        about 1300*b bills of 11 types with their lines (see demo_fill_bills), b = min(s, 20)
--                unless a bill scale is given
-- IndexID runs 1..n in each basic table (classes first) and UpdateFlag = IndexID. About one ware
-- in 50 is deleted and another one in 50 is stopped.
--
-- Ware n (1 .. 300*s) has IndexID 156 + n and sits in leaf class l = n * 7919 % 120 as record
-- number (n - 1) / 120 + 1; so the first ware of leaf l is n = 120 - l (n = 120 for leaf 0).

-- EAN-13 code from its first 12 digits.
CREATE OR REPLACE FUNCTION demo_ean13(body text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT body || ((10 - (substr(body, 1, 1)::int + 3 * substr(body, 2, 1)::int
                           + substr(body, 3, 1)::int + 3 * substr(body, 4, 1)::int
                           + substr(body, 5, 1)::int + 3 * substr(body, 6, 1)::int
                           + substr(body, 7, 1)::int + 3 * substr(body, 8, 1)::int
                           + substr(body, 9, 1)::int + 3 * substr(body, 10, 1)::int
                           + substr(body, 11, 1)::int + 3 * substr(body, 12, 1)::int) % 10) % 10)::text
$$;

-- SelfID piece: position `n` (1-based) as five digits.
CREATE OR REPLACE FUNCTION demo_id(n bigint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT lpad(n::text, 5, '0') $$;

-- Bills of the demo (demo_fill calls it after the master data and the stock). At scale s, with
-- t = 1000 * b trade bills (b the bill scale, or min(s, 20); BillMasterAll, BillID 1 .. t),
-- bill j + 1 (j = 0 ..):
--   type   j % 20 = 0 purchase 112 (a supplier, person and branch of 仓储部), 1 sales return 116,
--          2 and 3 sale 121, else sale 115 (client (j % 2 + 1, j % 16 + 1), a person of 销售部)
--   date   2026-10-01 + j % 61 days; company 00002 for j % 10 = 9, else 00001
--   stock  stocks[j % 5 + 1]; draft (Draft 0) for j % 30 = 29, else posted
--   lines  3 goods lines, line k for i = 3j + k: ware i * 7919 % (300 s) + 1, i % 5 + 1 pieces
--          (sales negative), 95 % of the price for i % 4 = 0; wares with 打 (n % 10 = 2) are sold
--          by the dozen on lines with i % 3 = 0; sales with j % 8 = 5 also have a cash line
--          (orientation 1010)
--   kinds  ServiceType 送货上门 for sales (115, 121) with j % 7 = 3, 客户自提 for j % 7 = 6, 厂家直送 for
--          purchases with j % 40 = 20; MemoOne 含赠品 for j % 25 = 12
-- Then, numbered on in BillMasterAll: t/10 receipts 171, t/20 payments 172, t/40 transfers 136
-- (总仓 to a shop), t/40 retail sales 117, 2 stocktakings 233 (row r = 0 .. of its kind; a draft for
-- r % 17 = 16; every 7th posted receipt and payment, r % 7 = 6, was reversed by a red-ink bill:
-- OldAbolish 'T'); and in BillMasterOrder (BillID 1..):
-- t/20 sales orders 114 and t/40 purchase orders 111. Clothing lines carry colour-size rows,
-- lines of wares with StrictSerial one serial number per piece; posted goods lines move stock
-- (StockWareChange). Bill numbers count per type (BillNumberSequence holds the counts).
CREATE OR REPLACE FUNCTION demo_fill_bills(scale integer, bill_scale integer) RETURNS void
LANGUAGE plpgsql AS $bills$
DECLARE
    stocks         text[] := ARRAY['0000100001', '0000100002', '0000200001', '0000200002', '00003'];
    ware_count     bigint := 300::bigint * scale;
    supplier_count bigint := 50::bigint * scale / 3;
    trade          bigint := 1000::bigint * coalesce(nullif(bill_scale, 0), least(scale, 20));
    next_id        bigint;
    t              text;
    tbl            text;
BEGIN
    DROP TABLE IF EXISTS demo_bill, demo_line;
    -- sign: 1 goods come in, -1 go out, 0 no goods (money) or both (transfer).
    CREATE TEMP TABLE demo_bill (
        BillID integer, order_bill boolean, BillType integer, Draft integer, "date" timestamp(3),
        CompanyID text, ClientID text, StockID text, StockID2 text, PersonID text, BranchID text,
        AuditingMan text, Summary text, Memo text, PrintCount integer, sign integer,
        goods_lines integer, cash_line boolean, Number text, ServiceType text DEFAULT '',
        MemoOne text DEFAULT '', OldAbolish text DEFAULT 'F');

    ---- Trade bills.
    INSERT INTO demo_bill
    SELECT j + 1, false, x.bill_type, x.draft, timestamp '2026-10-01' + (j % 61) * interval '1 day',
           CASE WHEN j % 10 = 9 THEN '00002' ELSE '00001' END,
           CASE WHEN x.bill_type = 112 THEN '00003' || demo_id(j % supplier_count + 1)
                ELSE demo_id(j % 2 + 1) || demo_id(j % 16 + 1) END,
           stocks[j % 5 + 1], '',
           CASE WHEN x.bill_type = 112 THEN '00002' || demo_id(j % 7 + 1)
                ELSE '00001' || demo_id(j % 10 + 1) END,
           CASE WHEN x.bill_type = 112 THEN '00002' ELSE '00001' END,
           CASE WHEN x.draft = 0 THEN '' WHEN j % 3 = 0 THEN '0000100002' ELSE '0000100001' END,
           CASE x.bill_type WHEN 112 THEN '采购入库' WHEN 116 THEN '销售退货' WHEN 121 THEN '批发出库'
                ELSE '销售出库' END || CASE WHEN j % 13 = 0 AND x.bill_type <> 112 THEN ' 客户自提' ELSE '' END,
           CASE WHEN j % 50 = 7 THEN '满100减5%' WHEN j % 50 = 17 THEN 'VIP_客户'
                WHEN j % 11 = 0 THEN '加急' ELSE '' END,
           CASE WHEN x.draft = 2 AND j % 4 = 1 THEN (j % 3 + 1)::int ELSE 0 END,
           CASE WHEN x.bill_type IN (112, 116) THEN 1 ELSE -1 END, 3,
           x.bill_type IN (115, 121) AND j % 8 = 5, NULL,
           CASE WHEN x.bill_type IN (115, 121) AND j % 7 = 3 THEN '送货上门'
                WHEN x.bill_type IN (115, 121) AND j % 7 = 6 THEN '客户自提'
                WHEN x.bill_type = 112 AND j % 40 = 20 THEN '厂家直送' ELSE '' END,
           CASE WHEN j % 25 = 12 THEN '含赠品' ELSE '' END, 'F'
    FROM generate_series(0::bigint, trade - 1) AS j
    CROSS JOIN LATERAL (
        SELECT CASE WHEN j % 20 = 0 THEN 112 WHEN j % 20 = 1 THEN 116 WHEN j % 20 IN (2, 3) THEN 121
                    ELSE 115 END AS bill_type,
               CASE WHEN j % 30 = 29 THEN 0 ELSE 2 END AS draft) AS x;
    next_id := trade + 1;

    ---- Other ordinary bills (r = 0 ..): kind, count, then what each row is.
    INSERT INTO demo_bill
    SELECT next_id + row_number() OVER (ORDER BY o.kind, o.r) - 1, false, o.bill_type,
           CASE WHEN o.r % 17 = 16 THEN 0 ELSE 2 END,
           timestamp '2026-10-01' + (o.r * 7 % 61) * interval '1 day', '00001',
           CASE o.bill_type WHEN 171 THEN demo_id(o.r % 2 + 1) || demo_id(o.r % 16 + 1)
                            WHEN 172 THEN '00003' || demo_id(o.r % supplier_count + 1) ELSE '' END,
           CASE o.bill_type WHEN 136 THEN '0000100001' WHEN 117 THEN stocks[o.r % 2 + 3]
                            WHEN 233 THEN '0000100001' ELSE '' END,
           CASE WHEN o.bill_type = 136 THEN stocks[o.r % 2 + 3] ELSE '' END,
           CASE WHEN o.bill_type IN (171, 117) THEN '00001' || demo_id(o.r % 10 + 1)
                ELSE '00002' || demo_id(o.r % 7 + 1) END,
           CASE WHEN o.bill_type IN (171, 172) THEN '00003' WHEN o.bill_type = 117 THEN '00001'
                ELSE '00002' END,
           CASE WHEN o.r % 17 = 16 THEN '' ELSE '0000100001' END,
           CASE o.bill_type WHEN 171 THEN '收回货款' WHEN 172 THEN '支付货款' WHEN 136 THEN '门店补货'
                            WHEN 117 THEN '门店零售' ELSE '月末盘点' END,
           '', CASE WHEN o.r % 5 = 2 THEN 1 ELSE 0 END,
           CASE o.bill_type WHEN 117 THEN -1 WHEN 233 THEN 1 ELSE 0 END,
           CASE WHEN o.bill_type IN (171, 172) THEN 0 ELSE o.r % 3 + 1 END, false, NULL, '', '',
           CASE WHEN o.bill_type IN (171, 172) AND o.r % 7 = 6 AND o.r % 17 <> 16 THEN 'T' ELSE 'F' END
    FROM (SELECT 1 AS kind, 171 AS bill_type, r FROM generate_series(0, trade / 10 - 1) AS r
          UNION ALL SELECT 2, 172, r FROM generate_series(0, trade / 20 - 1) AS r
          UNION ALL SELECT 3, 136, r FROM generate_series(0, trade / 40 - 1) AS r
          UNION ALL SELECT 4, 117, r FROM generate_series(0, trade / 40 - 1) AS r
          UNION ALL SELECT 5, 233, r FROM generate_series(0, 1) AS r) AS o;

    ---- Order bills, numbered in their own table.
    INSERT INTO demo_bill
    SELECT row_number() OVER (ORDER BY o.kind, o.r), true, o.bill_type,
           CASE WHEN o.r % 9 = 8 THEN 0 ELSE 2 END,
           timestamp '2026-10-03' + (o.r * 3 % 59) * interval '1 day', '00001',
           CASE WHEN o.bill_type = 114 THEN demo_id(o.r % 2 + 1) || demo_id(o.r % 16 + 1)
                ELSE '00003' || demo_id(o.r % supplier_count + 1) END,
           stocks[o.r % 2 + 1], '',
           CASE WHEN o.bill_type = 114 THEN '00001' ELSE '00002' END || demo_id(o.r % 7 + 1),
           CASE WHEN o.bill_type = 114 THEN '00001' ELSE '00002' END,
           CASE WHEN o.r % 9 = 8 THEN '' ELSE '0000100001' END,
           CASE WHEN o.bill_type = 114 THEN '客户订货' ELSE '采购订货' END,
           CASE WHEN o.r % 6 = 1 THEN '月底前交货' ELSE '' END, (o.r % 4 = 0)::int,
           CASE WHEN o.bill_type = 114 THEN -1 ELSE 1 END, o.r % 3 + 2, false
    FROM (SELECT 1 AS kind, 114 AS bill_type, r FROM generate_series(0, trade / 20 - 1) AS r
          UNION ALL SELECT 2, 111, r FROM generate_series(0, trade / 40 - 1) AS r) AS o;

    ---- Masters. Numbers: the type's head, the date and the type's sequence (receipts SK2610001).
    UPDATE demo_bill AS b
    SET Number = CASE WHEN b.BillType = 171
                      THEN 'SK' || to_char(b."date", 'YYMM') || right('000' || s.seq, greatest(3, length(s.seq)))
                      ELSE bt.numberhead || to_char(b."date", 'YYYYMMDD')
                           || right('0000' || s.seq, greatest(4, length(s.seq))) END
    FROM (SELECT BillID, order_bill,
                 row_number() OVER (PARTITION BY BillType ORDER BY BillID)::text AS seq FROM demo_bill) AS s,
         BillTypeInfo AS bt
    WHERE s.BillID = b.BillID AND s.order_bill = b.order_bill AND bt.BillType = b.BillType;
    FOREACH t IN ARRAY ARRAY['BillMasterAll', 'BillMasterOrder'] LOOP
        EXECUTE format($q$
            INSERT INTO %I (BillID, BillType, Number, "date", Draft, CompanyID, OperatorID, ClientID,
                            StockID, StockID2, PersonID, BranchID, AuditingMan, Summary, Memo, PrintCount,
                            ServiceType, MemoOne, OldAbolish)
            SELECT b.BillID, b.BillType, b.Number, b."date", b.Draft, b.CompanyID, '0000100001', b.ClientID,
                   b.StockID, b.StockID2, b.PersonID, b.BranchID, b.AuditingMan, b.Summary, b.Memo,
                   b.PrintCount, b.ServiceType, b.MemoOne, b.OldAbolish
            FROM demo_bill AS b WHERE b.order_bill = %L
            ORDER BY b.BillID$q$, lower(t), t = 'BillMasterOrder');
    END LOOP;
    INSERT INTO BillNumberSequence (BillType, LastValue)
    SELECT BillType, count(*) FROM demo_bill GROUP BY BillType ORDER BY BillType;

    ---- Lines: goods lines k = 0 .., then a cash line; money bills one or two account lines.
    CREATE TEMP TABLE demo_line AS
    SELECT b.BillID, b.order_bill, b.BillType, b.Draft, b.sign, g.k, g.n,
           w.SelfID AS WareID, w.UnitID AS base_unit, w.StrictSerial, w.IntoPrice,
           CASE WHEN b.BillType IN (112, 111) THEN w.ComeTaxRate / 100
                WHEN b.BillType IN (136, 233) THEN 0 ELSE w.OutTaxRate / 100 END AS tax,
           CASE WHEN b.BillType IN (112, 111, 136, 233) THEN w.IntoPrice
                WHEN b.BillType = 117 THEN w.PrepPrice4 ELSE w.PrepPrice1 END AS price,
           CASE WHEN g.i % 4 = 0 AND b.BillType NOT IN (136, 233) THEN 0.95 ELSE 1 END AS discount,
           CASE WHEN w.UnitRate1 = 12 AND g.i % 3 = 0 THEN 12 ELSE 1 END AS unit_rate,
           CASE WHEN b.sign = 0 THEN 1 ELSE b.sign END * (g.i % 5 + 1)
               * CASE WHEN w.UnitRate1 = 12 AND g.i % 3 = 0 THEN 12 ELSE 1 END AS qty
    FROM demo_bill AS b
    CROSS JOIN LATERAL (
        SELECT k, i, i * 7919 % ware_count + 1 AS n
        FROM generate_series(0, b.goods_lines - 1) AS k
        CROSS JOIN LATERAL (SELECT CASE WHEN b.BillID <= trade AND NOT b.order_bill
                                        THEN 3::bigint * (b.BillID - 1) + k
                                        ELSE b.BillID * 31 + k * 17 + b.BillType END AS i) AS ii) AS g
    JOIN WareInfo AS w ON w.IndexID = 156 + g.n;
    CREATE INDEX ON demo_line (order_bill, BillID, k);

    FOREACH t IN ARRAY ARRAY['BillDetailRetail', 'BillDetailOrder', 'BillDetailDraft', 'BillDetailSell',
                             'BillDetailBuy', 'BillDetailElse', 'BillDetailAccount', 'BillDetailCheck'] LOOP
        tbl := lower(t);
        -- Goods lines.
        EXECUTE format($q$
            INSERT INTO %I (BillID, BillType, CompanyID, "date", ClientID, PersonID, WareID, AccountID,
                            StockID, StockID2, PositionID, BranchID, UnitID, UnitNo, UnitRate, Quantity,
                            Price, Discount, DiscountPrice, SumTo, DiscountSumTo, Tax, TaxPrice,
                            TaxAtion, TaxSumTo, CostPrice, CostSumTo, Orientation, WareNumber, DetailKey)
            SELECT b.BillID, b.BillType, b.CompanyID, b."date", b.ClientID, b.PersonID, l.WareID,
                   '', b.StockID, b.StockID2, '', b.BranchID,
                   CASE WHEN l.unit_rate = 12 THEN u.SelfID ELSE l.base_unit END,
                   (l.unit_rate = 12)::int, l.unit_rate, l.qty, l.price, l.discount,
                   round(l.price * l.discount, 4), l.qty * l.price, a.net, l.tax,
                   round(l.price * l.discount * (1 + l.tax), 4), a.tax_amount, a.net + a.tax_amount,
                   l.IntoPrice, l.qty * l.IntoPrice, 1002, l.k + 1,
                   upper(md5(b.BillID::text || b.order_bill::text || l.k::text))
            FROM demo_line AS l
            JOIN demo_bill AS b ON b.BillID = l.BillID AND b.order_bill = l.order_bill
            LEFT JOIN UnitInfo AS u ON u.LongName = '打'
            CROSS JOIN LATERAL (SELECT round(l.qty * l.price * l.discount, 2) AS net) AS n0
            CROSS JOIN LATERAL (SELECT n0.net, round(n0.net * l.tax, 2) AS tax_amount) AS a
            WHERE bill_detail_table(bill_detail_sign(b.BillType, b.Draft <> 2)) = %L
            ORDER BY b.BillID, l.k$q$, tbl, tbl);
        -- Cash lines of sales and the lines of money bills (no ware).
        EXECUTE format($q$
            INSERT INTO %I (BillID, BillType, CompanyID, "date", ClientID, PersonID, AccountID,
                            BranchID, SumTo, DiscountSumTo, TaxSumTo, Orientation, WareNumber, Memo,
                            DetailKey)
            SELECT b.BillID, b.BillType, b.CompanyID, b."date", b.ClientID, b.PersonID, m.account,
                   b.BranchID, m.amount, m.amount, m.amount, m.orientation, m.no, m.memo,
                   upper(md5(b.BillID::text || 'm' || m.no::text))
            FROM demo_bill AS b
            CROSS JOIN LATERAL (
                SELECT 4 AS no, '0000100001' AS account, (b.BillID %% 5 + 1) * 100.0 AS amount,
                       1010 AS orientation, '现收' AS memo
                WHERE b.cash_line
                UNION ALL
                SELECT k + 1, CASE WHEN (b.BillID + k) %% 3 = 0 THEN '000010000200001' ELSE '0000100001' END,
                       (b.BillID * 37 %% 500 + 100 + k * 50)::numeric, 1001, ''
                FROM generate_series(0, b.BillID %% 2) AS k
                WHERE b.BillType IN (171, 172)) AS m
            WHERE bill_detail_table(bill_detail_sign(b.BillType, b.Draft <> 2)) = %L AND NOT b.order_bill
            ORDER BY b.BillID, m.no$q$, tbl, tbl);
        -- Colour-size rows of clothing lines: the line's units spread over the ware's 2 x 3 cells
        -- (lines by the dozen: over the three sizes of the first colour), in pieces.
        IF t <> 'BillDetailAccount' THEN
            EXECUTE format($q$
                INSERT INTO %I (BillID, DetailID, ColorID, SizeID, Quantity, DDQuantity)
                SELECT d.BillID, d.BillDetailID, c.CSTypeID, s.CSTypeID, cell.qty, cell.qty
                FROM %I AS d
                JOIN WareInfoColorSize AS c ON c.WareID = d.WareID AND c.CSType = 0
                JOIN WareInfoColorSize AS s ON s.WareID = d.WareID AND s.CSType = 1
                CROSS JOIN LATERAL (
                    SELECT (abs(d.Quantity) / d.UnitRate)::integer AS units,
                           CASE WHEN d.UnitRate > 1 THEN 3 ELSE 6 END AS cells,
                           (c."order" - 1) * 3 + s."order" - 1 AS idx) AS p
                CROSS JOIN LATERAL (
                    SELECT (p.units / p.cells + CASE WHEN p.idx < p.units %% p.cells THEN 1 ELSE 0 END)
                           * d.UnitRate * sign(d.Quantity) AS qty) AS cell
                WHERE d.WareID LIKE '00005%%' AND p.idx < p.cells AND cell.qty <> 0
                ORDER BY d.BillDetailID, c."order", s."order"$q$, tbl || 'colorsize', tbl);
        END IF;
        -- Serial numbers: one per piece on lines of wares with StrictSerial.
        EXECUTE format($q$
            INSERT INTO %I (BillType, BillID, LineNumber, BillDate, WareID, ClientID, StockID, PersonID,
                            SerialNo, Memo, CompanyID, Tag)
            SELECT d.BillType, d.BillID, d.BillDetailID, d."date", d.WareID, d.ClientID, d.StockID,
                   d.PersonID, 'SN' || lpad((w.IndexID - 156)::text, 6, '0') || '-' || %L || d.BillID::text
                                || '-' || g::text,
                   CASE WHEN g = 1 THEN '整机' ELSE '' END, d.CompanyID, %s
            FROM %I AS d
            JOIN WareInfo AS w ON w.SelfID = d.WareID AND w.StrictSerial = 1
            CROSS JOIN LATERAL generate_series(1, abs(d.Quantity)::integer) AS g
            ORDER BY d.BillDetailID, g$q$,
            CASE WHEN t IN ('BillDetailOrder', 'BillDetailDraft', 'BillDetailCheck', 'BillDetailRetail')
                 THEN lower(replace(t, 'BillDetail', 'BillSerial')) ELSE 'billserialtable' END,
            CASE WHEN t = 'BillDetailOrder' THEN 'D' ELSE '' END,
            CASE WHEN t IN ('BillDetailOrder', 'BillDetailDraft', 'BillDetailCheck', 'BillDetailRetail')
                 THEN '0' ELSE 'CASE WHEN d.Quantity > 0 THEN 1 ELSE 2 END' END, tbl);
        -- Stock moved by posted goods lines (a transfer moves out of StockID into StockID2).
        IF t IN ('BillDetailRetail', 'BillDetailSell', 'BillDetailBuy', 'BillDetailElse', 'BillDetailCheck') THEN
            EXECUTE format($q$
                INSERT INTO StockWareChange (BillID, BillType, "date", CompanyID, WareID, StockID, Quantity,
                                             Price, SumTo)
                SELECT d.BillID, d.BillType, d."date", d.CompanyID, d.WareID, m.stock, m.sign * d.Quantity,
                       d.CostPrice, m.sign * d.CostSumTo
                FROM %I AS d
                JOIN BillMasterAll AS b ON b.BillID = d.BillID
                CROSS JOIN LATERAL (SELECT d.StockID AS stock, CASE WHEN d.BillType = 136 THEN -1 ELSE 1 END AS sign
                                    UNION ALL
                                    SELECT d.StockID2, 1 WHERE d.BillType = 136) AS m
                WHERE d.WareID <> '' AND b.Draft = 2
                ORDER BY d.BillDetailID$q$, tbl);
        END IF;
        -- The master's total: what its lines come to with tax.
        EXECUTE format($q$
            UPDATE %I AS m SET TotalSumTo = m.TotalSumTo + s.total
            FROM (SELECT BillID, sum(abs(TaxSumTo)) AS total FROM %I GROUP BY BillID) AS s
            WHERE s.BillID = m.BillID$q$,
            CASE WHEN t = 'BillDetailOrder' THEN 'billmasterorder' ELSE 'billmasterall' END, tbl);
    END LOOP;

    PERFORM setval(pg_get_serial_sequence(m, 'billid'),
                   (SELECT coalesce(max(BillID), 0) + 1 FROM demo_bill WHERE order_bill = (m = 'billmasterorder')),
                   false)
    FROM unnest(ARRAY['billmasterall', 'billmasterorder']) AS m;
    DROP TABLE demo_bill, demo_line;
END
$bills$;

CREATE OR REPLACE FUNCTION demo_fill(scale integer, bill_scale integer DEFAULT 0)
RETURNS TABLE (table_name text, row_count bigint)
LANGUAGE plpgsql AS $fill$
DECLARE
    -- Ware classes: 6 top classes, 5 middle classes each, 4 leaf classes under each middle one.
    top_names text[] := ARRAY['数码电子', '家用电器', '食品饮料', '日用百货', '服装鞋帽', '办公文具'];
    top_py    text[] := ARRAY['SMDZ', 'JYDQ', 'SPYL', 'RYBH', 'FZXM', 'BGWJ'];
    mid_names text[] := ARRAY[
        '手机配件', '电脑外设', '存储设备', '网络设备', '智能穿戴',
        '厨房电器', '生活电器', '个护电器', '大家电',   '照明灯具',
        '饮料',     '休闲零食', '粮油调味', '乳制品',   '酒类',
        '洗护用品', '纸品',     '厨具',     '收纳用品', '清洁工具',
        '男装',     '女装',     '童装',     '鞋靴',     '帽子围巾',
        '书写工具', '纸本',     '文件管理', '桌面文具', '办公设备'];
    mid_py    text[] := ARRAY[
        'SJPJ', 'DNWS', 'CCSB', 'WLSB', 'ZNCD',
        'CFDQ', 'SHDQ', 'GHDQ', 'DJD',  'ZMDJ',
        'YL',   'XXLS', 'LYTW', 'RZP',  'JL',
        'XHYP', 'ZP',   'CJ',   'SNYP', 'QJGJ',
        'NZ',   'NZ',   'TZ',   'XX',   'MZWJ',
        'SXGJ', 'ZB',   'WJGL', 'ZMWJ', 'BGSB'];
    mid_units text[] := ARRAY[
        '个', '个', '个', '个', '个',
        '台', '台', '个', '台', '个',
        '瓶', '包', '袋', '盒', '瓶',
        '瓶', '提', '个', '个', '个',
        '件', '件', '件', '双', '个',
        '支', '本', '个', '个', '台'];
    -- Typical buying price of each middle class, as a factor on a base of 0.99 to 99.99.
    mid_price numeric[] := ARRAY[
        1,    2,   2,   3,   5,
        5,    5,   3,   40,  1,
        0.1,  0.2, 0.5, 0.5, 2,
        0.5,  0.3, 1,   0.5, 0.5,
        3,    3,   2,   4,   1,
        0.05, 0.2, 0.2, 0.5, 20];
    leaf_names text[] := ARRAY[
        '充电器', '数据线', '手机壳', '钢化膜',     '鼠标', '键盘', '耳机', '音箱',
        'U盘', '移动硬盘', '内存卡', '读卡器',      '路由器', '交换机', '网线', '无线网卡',
        '智能手表', '手环', '蓝牙耳机', '充电宝',
        '电饭煲', '电磁炉', '微波炉', '电水壶',     '吸尘器', '电风扇', '加湿器', '电熨斗',
        '电吹风', '剃须刀', '电动牙刷', '卷发棒',   '冰箱', '洗衣机', '空调', '电视机',
        '台灯', '吸顶灯', '灯泡', '手电筒',
        '矿泉水', '绿茶', '可乐', '果汁',           '薯片', '饼干', '瓜子', '巧克力',
        '大米', '食用油', '酱油', '食醋',           '纯牛奶', '酸奶', '奶粉', '奶酪',
        '啤酒', '白酒', '红酒', '黄酒',
        '洗发水', '沐浴露', '牙膏', '洗衣液',       '抽纸', '卷纸', '湿巾', '厨房纸',
        '炒锅', '菜刀', '砧板', '保鲜盒',           '收纳箱', '衣架', '挂钩', '收纳袋',
        '拖把', '扫帚', '垃圾袋', '抹布',
        '衬衫', '夹克', '西裤', '毛衣',             '连衣裙', '半身裙', '风衣', '针织衫',
        '童套装', '童外套', '童裤', '童袜',         '运动鞋', '皮鞋', '凉鞋', '雪地靴',
        '棒球帽', '毛线帽', '围巾', '手套',
        '中性笔', '圆珠笔', '铅笔', '记号笔',       '笔记本', '便利贴', '复印纸', '信封',
        '文件夹', '档案盒', '文件袋', '资料册',     '订书机', '剪刀', '胶水', '计算器',
        '打印机', '碎纸机', '点钞机', '考勤机'];
    leaf_py text[] := ARRAY[
        'CDQ', 'SJX', 'SJK', 'GHM',       'SB', 'JP', 'EJ', 'YX',
        'UP', 'YDYP', 'NCK', 'DKQ',       'LYQ', 'JHJ', 'WX', 'WXWK',
        'ZNSB', 'SH', 'LYEJ', 'CDB',
        'DFB', 'DCL', 'WBL', 'DSH',       'XCQ', 'DFS', 'JSQ', 'DYD',
        'DCF', 'TXD', 'DDYS', 'JFB',      'BX', 'XYJ', 'KT', 'DSJ',
        'TD', 'XDD', 'DP', 'SDT',
        'KQS', 'LC', 'KL', 'GZ',          'SP', 'BG', 'GZ', 'QKL',
        'DM', 'SYY', 'JY', 'SC',          'CNN', 'SN', 'NF', 'NL',
        'PJ', 'BJ', 'HJ', 'HJ',
        'XFS', 'MYL', 'YG', 'XYY',        'CZ', 'JZ', 'SJ', 'CFZ',
        'CG', 'CD', 'ZB', 'BXH',          'SNX', 'YJ', 'GG', 'SND',
        'TB', 'SZ', 'LJD', 'MB',
        'CS', 'JK', 'XK', 'MY',           'LYQ', 'BSQ', 'FY', 'ZZS',
        'TTZ', 'TWT', 'TK', 'TW',         'YDX', 'PX', 'LX', 'XDX',
        'BQM', 'MXM', 'WJ', 'ST',
        'ZXB', 'YZB', 'QB', 'JHB',        'BJB', 'BLT', 'FYZ', 'XF',
        'WJJ', 'DAH', 'WJD', 'ZLC',       'DSJ', 'JD', 'JS', 'JSQ',
        'DYJ', 'SZJ', 'DCJ', 'KQJ'];
    -- Six brands and six variants (the Standard column) per top class.
    brands text[] := ARRAY[
        '华为', '小米', '联想', '罗技', '绿联', '倍思',
        '美的', '格力', '海尔', '苏泊尔', '九阳', '飞利浦',
        '农夫山泉', '康师傅', '统一', '伊利', '蒙牛', '金龙鱼',
        '蓝月亮', '维达', '清风', '双立人', '天堂', '佳洁士',
        '李宁', '安踏', '海澜之家', '森马', '波司登', '回力',
        '得力', '晨光', '齐心', '真彩', '爱普生', '惠普'];
    brand_py text[] := ARRAY[
        'HW', 'XM', 'LX', 'LJ', 'LL', 'BS',
        'MD', 'GL', 'HE', 'SBE', 'JY', 'FLP',
        'NFSQ', 'KSF', 'TY', 'YL', 'MN', 'JLY',
        'LYL', 'WD', 'QF', 'SLR', 'TT', 'JJS',
        'LN', 'AT', 'HLZJ', 'SM', 'BSD', 'HL',
        'DL', 'CG', 'QX', 'ZC', 'APS', 'HP'];
    variants text[] := ARRAY[
        '20W', '1米', '黑色', '白色', '标准版', '升级版',
        '1.5升', '3升', '1200W', '2000W', '家用型', '商用型',
        '500毫升', '1升', '250克', '5千克', '整箱', '单瓶',
        '大号', '中号', '小号', '家庭装', '旅行装', '套装',
        'S码', 'M码', 'L码', 'XL码', '黑色', '灰色',
        '0.5毫米', 'A4', 'A5', '10只装', '蓝色', '红色'];
    variants_py text[] := ARRAY[
        '20W', '1M', 'HS', 'BS', 'BZB', 'SJB',
        '1.5S', '3S', '1200W', '2000W', 'JYX', 'SYX',
        '500HS', '1S', '250K', '5QK', 'ZX', 'DP',
        'DH', 'ZH', 'XH', 'JTZ', 'LXZ', 'TZ',
        'SM', 'MM', 'LM', 'XLM', 'HS', 'HS',
        '0.5MM', 'A4', 'A5', '10ZZ', 'LS', 'HS'];

    -- Client names: city + firm name + trade + form.
    cities    text[] := ARRAY['北京', '上海', '广州', '深圳', '杭州', '成都', '武汉', '南京', '西安', '重庆'];
    cities_py text[] := ARRAY['BJ', 'SH', 'GZ', 'SZ', 'HZ', 'CD', 'WH', 'NJ', 'XA', 'CQ'];
    firms     text[] := ARRAY['恒信', '永兴', '宏达', '华丰', '金源', '鑫盛', '瑞祥', '天成', '博远', '正泰', '汇通', '嘉禾'];
    firms_py  text[] := ARRAY['HX', 'YX', 'HD', 'HF', 'JY', 'XS', 'RX', 'TC', 'BY', 'ZT', 'HT', 'JH'];
    trades    text[] := ARRAY['商贸', '贸易', '电子', '食品', '百货', '科技'];
    trades_py text[] := ARRAY['SM', 'MY', 'DZ', 'SP', 'BH', 'KJ'];
    forms     text[] := ARRAY['有限公司', '商行', '批发部'];
    forms_py  text[] := ARRAY['YXGS', 'SH', 'PFB'];
    roads     text[] := ARRAY['人民路', '解放路', '建设路', '和平路', '中山路', '长江路'];

    -- People: surname + given name.
    surnames    text[] := ARRAY['王', '李', '张', '刘', '陈', '杨', '赵', '黄', '周', '吴'];
    surnames_py text[] := ARRAY['W', 'L', 'Z', 'L', 'C', 'Y', 'Z', 'H', 'Z', 'W'];
    given       text[] := ARRAY['晓明', '丽华', '建国', '秀英', '志强', '海燕', '俊杰', '雪梅'];
    given_py    text[] := ARRAY['XM', 'LH', 'JG', 'XY', 'ZQ', 'HY', 'JJ', 'XM'];

    -- Units, by SelfID 00001, 00002, ... in this order.
    unit_names text[] := ARRAY['个', '台', '箱', '包', '瓶', '件', '双', '袋', '盒', '提', '支', '本', '打', '套'];
    unit_py    text[] := ARRAY['G', 'T', 'X', 'B', 'P', 'J', 'S', 'D', 'H', 'T', 'Z', 'B', 'D', 'T'];
    makers     text[] := ARRAY['广东深圳', '广东广州', '上海', '浙江杭州', '浙江义乌', '江苏苏州', '山东青岛', '福建泉州'];
    duties     text[] := ARRAY['经理', '采购', '业务员', '老板'];
    learnings  text[] := ARRAY['本科', '大专', '高中', '硕士'];
    provinces  text[] := ARRAY['0000100001', '0000100002', '0000100003', '0000200001', '0000200002',
                               '0000300001', '0000300002', '0000400001', '0000400002'];
    -- The stocks that hold goods (records of StockInfo).
    stocks     text[] := ARRAY['0000100001', '0000100002', '0000200001', '0000200002', '00003'];
    -- Four small JPEG pictures (16x16, one colour each: red, blue, green, yellow).
    jpegs      text[] := ARRAY[
        '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABQb/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCWAOU7/9k=',
        '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFAEBAAAAAAAAAAAAAAAAAAAABf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/AJYBYM//2Q==',
        '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAL/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABAb/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCQBk4//9k=',
        '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAb/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABQb/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCmAQ5V/9k='];

    ware_count   bigint := 300::bigint * scale;
    client_count bigint := 50::bigint * scale;
    -- Suppliers are every third client (n = 3, 6, ...): record numbers 1 .. supplier_count.
    supplier_count bigint := 50::bigint * scale / 3;
    t text;
BEGIN
    IF scale IS NULL OR scale < 1 THEN
        RAISE EXCEPTION 'demo_fill: scale must be 1 or more, not %', scale;
    END IF;

    TRUNCATE WareInfo, ClientInfo, PersonInfo, StockInfo, AreaInfo, BranchInfo, CompanyInfo,
             PositionInfo, UnitInfo, ColorInfo, SizeInfo, ColorGroupInfo, SizeGroupInfo,
             AccountInfo, BillTypeInfo, ClientDetailInfo, AccountDetailInfo, AccountOpposite,
             BasicImage, ColorGroupDetail, SizeGroupDetail, WareInfoColorSize, WareMultiUnit,
             WareInfoBarCode, StockWare, StockWareColorSize, StockSerialTable, BasicInfoRight,
             BillNumberSequence, BillMasterAll, BillMasterOrder, BillDetailRetail, BillDetailOrder,
             BillDetailDraft, BillDetailSell, BillDetailBuy, BillDetailElse, BillDetailAccount,
             BillDetailCheck, BillDetailRetailColorSize, BillDetailOrderColorSize,
             BillDetailDraftColorSize, BillDetailSellColorSize, BillDetailBuyColorSize,
             BillDetailElseColorSize, BillDetailCheckColorSize, BillSerialOrder, BillSerialDraft,
             BillSerialCheck, BillSerialRetail, BillSerialTable, StockWareChange, WareMultiPrice,
             MemberTypeInfo, MemberCardInfo, MemberDiscountInfo
    RESTART IDENTITY;

    ---- Units.
    INSERT INTO UnitInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT g, demo_id(g), '00000', 'DW' || lpad(g::text, 2, '0'), unit_names[g], unit_names[g],
           unit_py[g], g, g
    FROM generate_series(1, array_length(unit_names, 1)) AS g;

    ---- Colours, sizes and their groups.
    INSERT INTO ColorInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                           OrderNo, UpdateFlag, ColorValue)
    SELECT v.n, demo_id(v.n), '00000', v.code, v.name, v.name, v.py, v.n, v.n, v.rgb
    FROM (VALUES (1, 'BK', '黑色', 'HS', 0), (2, 'WH', '白色', 'BS', 16777215),
                 (3, 'RD', '红色', 'HS', 16711680), (4, 'BL', '蓝色', 'LS', 255),
                 (5, 'GY', '灰色', 'HS', 8421504), (6, 'GN', '绿色', 'LS', 32768),
                 (7, 'YL', '黄色', 'HS', 16776960), (8, 'PP', '紫色', 'ZS', 8388736))
             AS v (n, code, name, py, rgb);

    INSERT INTO SizeInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT v.n, demo_id(v.n), '00000', v.code, v.name, v.name, v.code, v.n, v.n
    FROM (VALUES (1, 'S', 'S'), (2, 'M', 'M'), (3, 'L', 'L'), (4, 'XL', 'XL'), (5, 'XXL', 'XXL'),
                 (6, '36', '36码'), (7, '37', '37码'), (8, '38', '38码'), (9, '39', '39码'),
                 (10, '40', '40码'))
             AS v (n, code, name);

    -- 季节色 is stopped, so its member 黄色 counts as ungrouped, like 紫色; XXL and 40码 are in
    -- no size group. Members are kept in an "order" that differs from their SelfID order.
    INSERT INTO ColorGroupInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                                IsStop, OrderNo, UpdateFlag)
    VALUES (1, '00001', '00000', 'YS01', '基本色', '基本色', 'JBS', 0, 1, 1),
           (2, '00002', '00000', 'YS02', '彩色',   '彩色',   'CS',  0, 2, 2),
           (3, '00003', '00000', 'YS03', '季节色', '季节色', 'JJS', 1, 3, 3);
    INSERT INTO ColorGroupDetail (GroupID, ColorID, "order")
    VALUES ('00001', '00002', 1), ('00001', '00001', 2), ('00001', '00005', 3),
           ('00002', '00004', 1), ('00002', '00003', 2), ('00002', '00006', 3),
           ('00003', '00007', 1);

    INSERT INTO SizeGroupInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                               OrderNo, UpdateFlag)
    VALUES (1, '00001', '00000', 'CM01', '服装码', '服装码', 'FZM', 1, 1),
           (2, '00002', '00000', 'CM02', '鞋码',   '鞋码',   'XM',  2, 2);
    INSERT INTO SizeGroupDetail (GroupID, SizeID, "order")
    VALUES ('00001', '00002', 1), ('00001', '00001', 2), ('00001', '00003', 3), ('00001', '00004', 4),
           ('00002', '00008', 1), ('00002', '00006', 2), ('00002', '00007', 3), ('00002', '00009', 4);

    ---- Wares
    -- Top classes: IndexID 1..6.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT g, demo_id(g), '00000', lpad(g::text, 2, '0'), top_names[g], top_names[g], top_py[g],
           g, g
    FROM generate_series(1, 6) AS g;

    -- Middle classes: IndexID 7..36.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT 7 + m, demo_id(m / 5 + 1) || demo_id(m % 5 + 1), demo_id(m / 5 + 1),
           lpad((m / 5 + 1)::text, 2, '0') || lpad((m % 5 + 1)::text, 2, '0'),
           mid_names[m + 1], mid_names[m + 1], mid_py[m + 1], m % 5 + 1, 7 + m
    FROM generate_series(0, 29) AS m;

    -- Leaf classes: IndexID 37..156.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT 37 + l, demo_id(l / 20 + 1) || demo_id(l / 4 % 5 + 1) || demo_id(l % 4 + 1),
           demo_id(l / 20 + 1) || demo_id(l / 4 % 5 + 1),
           lpad((l / 20 + 1)::text, 2, '0') || lpad((l / 4 % 5 + 1)::text, 2, '0')
               || lpad((l % 4 + 1)::text, 2, '0'),
           leaf_names[l + 1], leaf_names[l + 1], leaf_py[l + 1], l % 4 + 1, 37 + l
    FROM generate_series(0, 119) AS l;

    -- Wares: IndexID 157.. . Ware n sits in leaf (n * 7919) % 120, which visits every leaf once
    -- per 120 wares, so (n - 1) / 120 + 1 numbers the wares inside their leaf.
    -- Prices derive from the buying price (IntoPrice): PrepPrice1 wholesale (x1.2), PrepPrice4
    -- retail (x1.5), the member prices a little under retail. Extra units: n % 10 = 2 has 打 (12)
    -- as unit 1 and 箱 (120) as unit 2; n % 10 = 7 has 箱 (10) as unit 1. Discounts of the ware
    -- are fractions (1 the full price): SaleDiscount 0.95 for n % 8 = 3, BuyDiscount 0.98 for
    -- n % 12 = 5; member discounts percentages: VipMemberDis1 100 (none of its own) for n % 6 = 0,
    -- 0 for n % 6 = 1, else 95.
    INSERT INTO WareInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          Deleted, IsStop, OrderNo, UpdateFlag, Memo,
                          Standard, WareType, BrandName, ProducingArea, BarCode, CostingMode,
                          WareProp, StrictSerial, OutTaxRate, ComeTaxRate, InputQtyMode,
                          USEFULLIFEDAY, UsefulLifeType, BuyDiscount, SaleDiscount,
                          VipMemberDis1, VipMemberDis2, VipMemberDis3,
                          StandStockQty, WarningUP, WarningDown, UnitBarCode, UnitID, UnitName0,
                          UnitName1, UnitRate1, UnitName2, UnitRate2, UnitName3, UnitRate3,
                          PrepPrice1, PrepPrice2, PrepPrice3, PrepPrice4, PrepPrice5, PrepPrice6,
                          IntoPrice, InLimitPrice, MinPrice, StandardPrice,
                          MemberPrice1, MemberPrice2, MemberPrice3, PPrice, AtonementPrice,
                          ShopPrice, AllotPrice, FobPrice, OutPrice)
    SELECT 156 + n, parent || demo_id(seq), parent, 'P' || lpad(n::text, 6, '0'),
           brands[b] || leaf_names[l + 1],
           brands[b] || ' ' || leaf_names[l + 1] || ' ' || variants[p],
           brand_py[b] || leaf_py[l + 1] || variants_py[p],
           (n % 50 = 17)::int, (n % 50 = 33)::int, seq, 156 + n,
           CASE WHEN n % 40 = 5 THEN '新品' ELSE '' END,
           variants[p],
           CASE WHEN n % 40 = 5 THEN '新品' WHEN n % 9 = 4 THEN '促销' ELSE '常规' END,
           brands[b], makers[n * 13 % 8 + 1], barcode,
           (n % 13 = 0)::int, 0, (top = 1 AND n % 4 = 1)::int,
           CASE WHEN top = 3 THEN 9 ELSE 13 END, CASE WHEN top = 3 THEN 9 ELSE 13 END, 0,
           CASE WHEN top = 3 THEN 180 + n % 3 * 185 ELSE 0 END, (top = 3)::int,
           CASE WHEN n % 12 = 5 THEN 0.98 ELSE 1 END, CASE WHEN n % 8 = 3 THEN 0.95 ELSE 1 END,
           CASE n % 6 WHEN 0 THEN 100 WHEN 1 THEN 0 ELSE 95 END, 90, 85,
           50, 200, 10, barcode, demo_id(array_position(unit_names, mid_units[l / 4 + 1])),
           mid_units[l / 4 + 1],
           CASE n % 10 WHEN 2 THEN '打' WHEN 7 THEN '箱' ELSE '' END,
           CASE n % 10 WHEN 2 THEN 12 WHEN 7 THEN 10 ELSE 0 END,
           CASE n % 10 WHEN 2 THEN '箱' ELSE '' END,
           CASE n % 10 WHEN 2 THEN 120 ELSE 0 END,
           '', 0,
           round(buy * 1.2, 2), round(buy * 1.3, 2), round(buy * 1.4, 2), round(buy * 1.5, 1),
           round(buy * 1.1, 2), round(buy * 1.25, 2),
           buy, round(buy * 1.1, 2), round(buy * 1.15, 2), buy,
           round(buy * 1.45, 2), round(buy * 1.42, 2),
           CASE WHEN n % 6 = 1 THEN 0 ELSE round(buy * 1.38, 2) END,
           buy, round(buy * 0.8, 2), round(buy * 1.5, 1), round(buy * 1.05, 2),
           round(buy * 1.18, 2), round(buy * 1.5, 1)
    FROM (
        SELECT n, l, seq, b, p, l / 20 + 1 AS top,
               demo_id(l / 20 + 1) || demo_id(l / 4 % 5 + 1) || demo_id(l % 4 + 1) AS parent,
               round(((n * 7919 % 9901) + 99) / 100.0 * mid_price[l / 4 + 1], 2) AS buy,
               CASE WHEN n % 10 = 0 THEN ''
                    ELSE demo_ean13('69' || lpad((n * 104729 * 1299709 % 10000000000)::text, 10, '0'))
               END AS barcode
        FROM (
            SELECT n, (n * 7919 % 120)::int AS l, (n - 1) / 120 + 1 AS seq,
                   (n * 7919 % 120)::int / 20 * 6 + ((n * 31 + n / 120) % 6)::int + 1 AS b,
                   (n * 7919 % 120)::int / 20 * 6 + ((n * 17 + n / 7) % 6)::int + 1 AS p
            FROM generate_series(1::bigint, ware_count) AS n
        ) AS numbered
    ) AS w;

    -- Extra units. The rows numbered 2 are written first, so IndexID order is not unit order.
    INSERT INTO WareMultiUnit (WareID, UnitRowNumber, UnitID, UnitRate, UnitBarCode,
                               PrepPrice1, PrepPrice2, PrepPrice3, PrepPrice4, PrepPrice5,
                               PrepPrice6, IntoPrice, InLimitPrice, MinPrice, StandardPrice,
                               MemberPrice1, MemberPrice2, MemberPrice3, OutPrice, PPrice,
                               ShopPrice, AllotPrice, AtonementPrice, FobPrice)
    SELECT w.SelfID, u.row_number, un.SelfID, u.rate,
           CASE WHEN u.row_number = 1
                THEN demo_ean13('68' || lpad(((w.IndexID - 156)::bigint * 7919 * 31 % 10000000000)::text, 10, '0'))
                ELSE '' END,
           w.PrepPrice1 * u.rate, w.PrepPrice2 * u.rate, w.PrepPrice3 * u.rate,
           w.PrepPrice4 * u.rate, w.PrepPrice5 * u.rate, w.PrepPrice6 * u.rate,
           w.IntoPrice * u.rate, w.InLimitPrice * u.rate, w.MinPrice * u.rate,
           w.StandardPrice * u.rate, w.MemberPrice1 * u.rate, w.MemberPrice2 * u.rate,
           w.MemberPrice3 * u.rate, w.OutPrice * u.rate, w.PPrice * u.rate, w.ShopPrice * u.rate,
           w.AllotPrice * u.rate, w.AtonementPrice * u.rate, w.FobPrice * u.rate
    FROM WareInfo AS w
    CROSS JOIN LATERAL (VALUES (2, w.UnitName2, w.UnitRate2), (1, w.UnitName1, w.UnitRate1))
        AS u (row_number, unit_name, rate)
    JOIN UnitInfo AS un ON un.LongName = u.unit_name
    WHERE w.IndexID > 156 AND u.unit_name <> ''
    ORDER BY w.IndexID, u.row_number DESC;

    -- Barcodes: every ware's main code (unit 0) and the code of each extra unit that has one;
    -- wares with n % 10 = 4 also have an in-store code (20...), those with n % 20 = 4 a code of
    -- letters and digits. Ware 14's gift pack carries ware 4's in-store code: one code, two wares.
    INSERT INTO WareInfoBarCode (WareID, BarCode, UnitID, UnitNo)
    SELECT c.ware_id, c.code, c.unit_id, c.unit_no
    FROM (
        SELECT w.IndexID AS ord, 0 AS k, w.SelfID AS ware_id, w.BarCode AS code, w.UnitID AS unit_id,
               0 AS unit_no
        FROM WareInfo AS w WHERE w.IndexID > 156 AND w.BarCode <> ''
        UNION ALL
        SELECT w.IndexID, 1 + m.UnitRowNumber, m.WareID, m.UnitBarCode, m.UnitID, m.UnitRowNumber
        FROM WareMultiUnit AS m JOIN WareInfo AS w ON w.SelfID = m.WareID
        WHERE m.UnitBarCode <> ''
        UNION ALL
        SELECT w.IndexID, 10 + e.k, w.SelfID, e.code, w.UnitID, 0
        FROM WareInfo AS w
        CROSS JOIN LATERAL (VALUES
            (1, demo_ean13('20' || lpad((w.IndexID - 156)::text, 10, '0'))),
            (2, CASE WHEN (w.IndexID - 156) % 20 = 4 THEN 'TM' || lpad((w.IndexID - 156)::text, 8, '0') END))
            AS e (k, code)
        WHERE w.IndexID > 156 AND (w.IndexID - 156) % 10 = 4 AND e.code IS NOT NULL
        UNION ALL
        SELECT w.IndexID, 20, w.SelfID, demo_ean13('20' || lpad('4', 10, '0')), w.UnitID, 0
        FROM WareInfo AS w WHERE w.IndexID = 156 + 14
    ) AS c
    ORDER BY c.ord, c.k;

    -- Colours and sizes of the 服装鞋帽 wares: colours n % 8 + 1 and (n + 3) % 8 + 1, three
    -- consecutive sizes from S..XXL (shoes, class 0000500004: from 36码..40码) starting at n % 3.
    INSERT INTO WareInfoColorSize (WareID, CSType, CSTypeID, "order")
    SELECT w.SelfID, cs.cs_type, cs.id, cs.ord
    FROM WareInfo AS w
    CROSS JOIN LATERAL (VALUES
        (0, demo_id((w.IndexID - 156) % 8 + 1), 1),
        (0, demo_id((w.IndexID - 156 + 3) % 8 + 1), 2),
        (1, demo_id((w.IndexID - 156) % 3 + 1 + CASE WHEN w.SelfID LIKE '0000500004%' THEN 5 ELSE 0 END), 1),
        (1, demo_id((w.IndexID - 156) % 3 + 2 + CASE WHEN w.SelfID LIKE '0000500004%' THEN 5 ELSE 0 END), 2),
        (1, demo_id((w.IndexID - 156) % 3 + 3 + CASE WHEN w.SelfID LIKE '0000500004%' THEN 5 ELSE 0 END), 3))
        AS cs (cs_type, id, ord)
    WHERE w.IndexID > 156 AND w.SelfID LIKE '00005%'
    ORDER BY w.IndexID, cs.cs_type, cs.ord;

    -- Clothing wares with n % 4 = 3 have a code per colour and size (21, n, colour, size).
    INSERT INTO WareInfoBarCode (WareID, BarCode, UnitID, UnitNo, ColorID, SizeID)
    SELECT w.SelfID,
           demo_ean13('21' || lpad((w.IndexID - 156)::text, 7, '0') || c."order"::text || s."order"::text || '0'),
           w.UnitID, 0, c.CSTypeID, s.CSTypeID
    FROM WareInfo AS w
    JOIN WareInfoColorSize AS c ON c.WareID = w.SelfID AND c.CSType = 0
    JOIN WareInfoColorSize AS s ON s.WareID = w.SelfID AND s.CSType = 1
    WHERE w.IndexID > 156 AND w.SelfID LIKE '00005%' AND (w.IndexID - 156) % 4 = 3
    ORDER BY w.IndexID, c."order", s."order";

    ---- Prices per branch company and stock (read under user option 192): company 00002 has its
    -- own prices (10 % up) for wares with n % 25 = 1, and its stock 中转仓 (00003) others (5 % up) for
    -- those with n % 50 = 1, for every unit of the ware.
    INSERT INTO WareMultiPrice (CompanyID, StockID, WareID, UnitRowNumber, PrepPrice1, PrepPrice2,
                                PrepPrice3, PrepPrice4, PrepPrice5, PrepPrice6, IntoPrice, InLimitPrice,
                                MinPrice, StandardPrice, PPrice, AtonementPrice, MemberPrice1,
                                MemberPrice2, MemberPrice3, ShopPrice, AllotPrice, FobPrice)
    SELECT v.company, v.stock, p.WareID, p.UnitRowNumber, round(p.PrepPrice1 * v.f, 2),
           round(p.PrepPrice2 * v.f, 2), round(p.PrepPrice3 * v.f, 2), round(p.PrepPrice4 * v.f, 2),
           round(p.PrepPrice5 * v.f, 2), round(p.PrepPrice6 * v.f, 2), p.IntoPrice,
           round(p.InLimitPrice * v.f, 2), round(p.MinPrice * v.f, 2), round(p.StandardPrice * v.f, 2),
           round(p.PPrice * v.f, 2), round(p.AtonementPrice * v.f, 2), round(p.MemberPrice1 * v.f, 2),
           round(p.MemberPrice2 * v.f, 2), round(p.MemberPrice3 * v.f, 2), round(p.ShopPrice * v.f, 2),
           round(p.AllotPrice * v.f, 2), round(p.FobPrice * v.f, 2)
    FROM WareInfo AS w
    CROSS JOIN (VALUES ('00002', '', 1.1, 25), ('00002', '00003', 1.05, 50)) AS v (company, stock, f, m)
    CROSS JOIN LATERAL ware_unit_prices('00001', '', w.SelfID) AS p
    WHERE w.IndexID > 156 AND (w.IndexID - 156) % v.m = 1
    ORDER BY w.IndexID, v.m, p.UnitRowNumber;

    ---- Members. 金卡 takes MemberPrice1 and the ware's VipMemberDis1 (90 % when the ware gives none);
    -- 银卡 MemberPrice2 and the band of the card's total (AutoDiscount); 普通卡 no price column, 100 %.
    -- Card 3's total is exactly where a band begins; card 6 names a type that does not exist.
    INSERT INTO MemberTypeInfo (MemberTypeID, TypeName, PriceFieldName, DiscountFieldName, AutoDiscount,
                                Discount)
    VALUES (1, '金卡', 'MemberPrice1', 'VipMemberDis1', 0, 90), (2, '银卡', 'MemberPrice2', '', 1, 98),
           (3, '普通卡', '', '', 0, 100);
    INSERT INTO MemberDiscountInfo (DiscountBegin, DiscountEnd, DiscountRate)
    VALUES (0, 1000, 98), (1000, 5000, 95), (5000, 1000000000, 90);
    INSERT INTO MemberCardInfo (CardID, CardNo, MemberName, MemberTypeID, NowSumTo)
    VALUES (1, 'VIP0001', '张伟', 1, 3200), (2, 'VIP0002', '李娜', 2, 800), (3, 'VIP0003', '王芳', 2, 1000),
           (4, 'VIP0004', '刘洋', 3, 150), (5, 'VIP0005', '陈静', 2, 6800), (6, 'VIP0006', '赵磊', 9, 50);

    ---- Trading partners: 批发客户 and 零售客户 hold customers, 供应商 suppliers. Among the
    -- records, IsClient is 4 for n % 11 = 0, else 5 for n % 13 = 0, else 0 (both sides) for
    -- n % 7 = 0, else 2 in 供应商 and 1 elsewhere.
    INSERT INTO ClientInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag, IsClient, ClientType)
    VALUES (1, '00001', '00000', 'K01', '批发客户', '批发客户', 'PFKH', 1, 1, 1, ''),
           (2, '00002', '00000', 'K02', '零售客户', '零售客户', 'LSKH', 2, 2, 1, ''),
           (3, '00003', '00000', 'K03', '供应商',   '供应商',   'GYS',  3, 3, 2, '');

    INSERT INTO ClientInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            Deleted, OrderNo, UpdateFlag, IsClient, ClientType, AreaID, Address,
                            LinkMan, LinkManDuty, MovePhone, LinkManMovePhone, Telephone,
                            ApplyPriceMode)
    SELECT 3 + n, demo_id(c + 1) || demo_id(seq), demo_id(c + 1),
           CASE WHEN c = 2 THEN 'GY' ELSE 'KH' END || lpad(n::text, 5, '0'),
           firms[i / 10 % 12 + 1] || trades[i / 120 % 6 + 1],
           cities[i % 10 + 1] || firms[i / 10 % 12 + 1] || trades[i / 120 % 6 + 1]
               || forms[i / 720 % 3 + 1] || CASE WHEN i >= 2160 THEN (i / 2160 + 1)::text ELSE '' END,
           cities_py[i % 10 + 1] || firms_py[i / 10 % 12 + 1] || trades_py[i / 120 % 6 + 1]
               || forms_py[i / 720 % 3 + 1] || CASE WHEN i >= 2160 THEN (i / 2160 + 1)::text ELSE '' END,
           (n % 50 = 29)::int, seq, 3 + n,
           CASE WHEN n % 11 = 0 THEN 4 WHEN n % 13 = 0 THEN 5 WHEN n % 7 = 0 THEN 0
                WHEN c = 2 THEN 2 ELSE 1 END,
           CASE WHEN c = 2 THEN '供应商' WHEN n % 5 = 0 THEN '重点客户' ELSE '普通客户' END,
           provinces[n % 9 + 1],
           cities[i % 10 + 1] || '市' || roads[n % 6 + 1] || (n % 200 + 1)::text || '号',
           surnames[n * 7 % 10 + 1] || given[n * 3 % 8 + 1], duties[n % 4 + 1],
           '13' || lpad((n * 7919 * 13 % 1000000000)::text, 9, '0'),
           '15' || lpad((n * 104729 % 1000000000)::text, 9, '0'),
           '0' || (21 + n % 9)::text || '-' || lpad((n * 7919 % 100000000)::text, 8, '0'),
           (n % 3)::int
    FROM (
        SELECT n, n - 1 AS i, ((n - 1) % 3)::int AS c, (n - 1) / 3 + 1 AS seq
        FROM generate_series(1::bigint, client_count) AS n
    ) AS k;

    -- Balances: partners with n % 6 = 5 have none; the others a row for company 00001, and
    -- those with n % 4 = 0 one for 00002 too. Opening values are half the current ones.
    INSERT INTO ClientDetailInfo (ClientID, CompanyID, InitReceiveSumTo, InitPayableSumTo,
                                  InitPreReceiveSumTo, InitPrePayableSumTo, ReceiveSumTo,
                                  PayableSumTo, PreReceiveSumTo, PrePayableSumTo)
    SELECT SelfID, company, round(recv / 2, 2), round(pay / 2, 2), round(prerecv / 2, 2),
           round(prepay / 2, 2), recv, pay, prerecv, prepay
    FROM (
        SELECT c.SelfID, co.company, c.IndexID,
               (c.IndexID - 3)::bigint * 7919 % 50000 / 10.0 / co.part AS recv,
               CASE WHEN c.IsClient IN (0, 2) THEN (c.IndexID - 3)::bigint * 104729 % 30000 / 10.0 / co.part
                    ELSE 0 END AS pay,
               CASE WHEN (c.IndexID - 3) % 4 = 1 THEN ((c.IndexID - 3) * 31 % 2000)::numeric / co.part
                    ELSE 0 END AS prerecv,
               CASE WHEN (c.IndexID - 3) % 4 = 2 THEN ((c.IndexID - 3) * 17 % 1500)::numeric / co.part
                    ELSE 0 END AS prepay
        FROM ClientInfo AS c
        CROSS JOIN (VALUES ('00001', 1), ('00002', 2)) AS co (company, part)
        WHERE c.IndexID > 3 AND (c.IndexID - 3) % 6 <> 5
          AND (co.company = '00001' OR (c.IndexID - 3) % 4 = 0)
    ) AS b
    ORDER BY IndexID, company;

    ---- Staff: 12 in 销售部 (class 00001, department 00001), 8 in 仓储部 (00002). Staff 11 and
    -- 12 work for company 00002, staff 10 belongs to partner 0000100001, staff 20 has left.
    INSERT INTO PersonInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag)
    VALUES (1, '00001', '00000', 'BM01', '销售部', '销售部', 'XSB', 1, 1),
           (2, '00002', '00000', 'BM02', '仓储部', '仓储部', 'CCB', 2, 2);

    INSERT INTO PersonInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag, WorkDate, CompanyID, ClientID, BranchID, Sex,
                            Learning, Birthday, Telephone, MovePhone, EMail, Address, Abdicate)
    SELECT 2 + n, dept || demo_id(seq), dept, 'YG' || lpad(n::text, 3, '0'),
           surnames[i % 10 + 1] || given[g + 1],
           surnames[i % 10 + 1] || given[g + 1],
           surnames_py[i % 10 + 1] || given_py[g + 1],
           seq, 2 + n, timestamp '2012-03-01' + n * 97 * interval '1 day',
           CASE WHEN n IN (11, 12) THEN '00002' ELSE '00001' END,
           CASE WHEN n = 10 THEN '0000100001' ELSE '' END, dept,
           CASE WHEN g % 2 = 0 THEN '男' ELSE '女' END, learnings[n % 4 + 1],
           timestamp '1975-05-01' + n * 331 * interval '1 day',
           '021-5888' || lpad(n::text, 4, '0'),
           '139' || lpad((n * 7919 * 7 % 100000000)::text, 8, '0'),
           'yg' || lpad(n::text, 3, '0') || '@demo.example.com',
           '上海市' || roads[n % 6 + 1] || (n * 7 % 300 + 1)::text || '号', (n = 20)::int
    FROM (
        SELECT n, n - 1 AS i, (((n - 1) * 3 + (n - 1) / 10) % 8)::int AS g,
               CASE WHEN n <= 12 THEN '00001' ELSE '00002' END AS dept,
               CASE WHEN n <= 12 THEN n ELSE n - 12 END AS seq
        FROM generate_series(1, 20) AS n
    ) AS s;

    ---- Stocks: classes 仓库 (00001) and 门店 (00002), and the top-level stock 中转仓 (00003).
    INSERT INTO StockInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                           OrderNo, UpdateFlag, StockType, ForRetail, Address, Manager)
    SELECT v.n, v.self_id, v.parent_id, v.code, v.name, v.name, v.py, v.ord, v.n, v.stock_type,
           v.stock_type, v.address, coalesce(p.LongName, '')
    FROM (VALUES (1, '00001',      '00000', 'CK01',   '仓库',   'CK',  1, 0, '', 0),
                 (2, '0000100001', '00001', 'CK0101', '总仓',   'ZC',  1, 0, '上海市浦东新区金桥路88号', 15),
                 (3, '0000100002', '00001', 'CK0102', '退货仓', 'THC', 2, 0, '上海市浦东新区金桥路90号', 16),
                 (4, '00002',      '00000', 'CK02',   '门店',   'MD',  2, 1, '', 0),
                 (5, '0000200001', '00002', 'CK0201', '门店一', 'MDY', 1, 1, '上海市徐汇区漕溪北路18号', 17),
                 (6, '0000200002', '00002', 'CK0202', '门店二', 'MDE', 2, 1, '上海市静安区南京西路266号', 18),
                 (7, '00003',      '00000', 'CK03',   '中转仓', 'ZZC', 3, 0, '杭州市余杭区仓前街道8号', 19))
             AS v (n, self_id, parent_id, code, name, py, ord, stock_type, address, manager)
    LEFT JOIN PersonInfo AS p ON p.IndexID = v.manager;

    INSERT INTO PositionInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                              OrderNo, UpdateFlag, StockID)
    SELECT v.n, demo_id(v.n), '00000', v.code, v.name, v.stock_name || v.name, v.py, v.n, v.n,
           v.stock_id
    FROM (VALUES (1, 'A-01', 'A区1号架', 'ZCAQ1HJ', '总仓', '0000100001'),
                 (2, 'A-02', 'A区2号架', 'ZCAQ2HJ', '总仓', '0000100001'),
                 (3, 'B-01', 'B区1号架', 'ZCBQ1HJ', '总仓', '0000100001'),
                 (4, 'B-02', 'B区2号架', 'ZCBQ2HJ', '总仓', '0000100001'),
                 (5, 'H-01', '1号货架',  'MDY1HHJ', '门店一', '0000200001'),
                 (6, 'H-02', '2号货架',  'MDY2HHJ', '门店一', '0000200001'))
             AS v (n, code, name, py, stock_name, stock_id);

    ---- Areas: four regions and their provinces.
    INSERT INTO AreaInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                          OrderNo, UpdateFlag)
    SELECT v.n, v.self_id, v.parent_id, v.code, v.name, v.name, v.py, v.ord, v.n
    FROM (VALUES ( 1, '00001',      '00000', 'HD',   '华东', 'HD', 1),
                 ( 2, '00002',      '00000', 'HN',   '华南', 'HN', 2),
                 ( 3, '00003',      '00000', 'HB',   '华北', 'HB', 3),
                 ( 4, '00004',      '00000', 'XN',   '西南', 'XN', 4),
                 ( 5, '0000100001', '00001', 'HD01', '上海', 'SH', 1),
                 ( 6, '0000100002', '00001', 'HD02', '江苏', 'JS', 2),
                 ( 7, '0000100003', '00001', 'HD03', '浙江', 'ZJ', 3),
                 ( 8, '0000200001', '00002', 'HN01', '广东', 'GD', 1),
                 ( 9, '0000200002', '00002', 'HN02', '福建', 'FJ', 2),
                 (10, '0000300001', '00003', 'HB01', '北京', 'BJ', 1),
                 (11, '0000300002', '00003', 'HB02', '天津', 'TJ', 2),
                 (12, '0000400001', '00004', 'XN01', '四川', 'SC', 1),
                 (13, '0000400002', '00004', 'XN02', '重庆', 'CQ', 2))
             AS v (n, self_id, parent_id, code, name, py, ord);

    ---- Departments and the branch companies.
    INSERT INTO BranchInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                            OrderNo, UpdateFlag)
    SELECT v.n, demo_id(v.n), '00000', 'BM' || lpad(v.n::text, 2, '0'), v.name, v.name, v.py,
           v.n, v.n
    FROM (VALUES (1, '销售部', 'XSB'), (2, '仓储部', 'CCB'), (3, '财务部', 'CWB'), (4, '行政部', 'XZB'))
             AS v (n, name, py);

    INSERT INTO CompanyInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                             OrderNo, UpdateFlag, Address)
    VALUES (1, '00001', '00000', 'GS01', '演示商贸', '演示商贸有限公司', 'YSSMYXGS', 1, 1,
            '上海市浦东新区世纪大道100号'),
           (2, '00002', '00000', 'GS02', '杭州分公司', '演示商贸杭州分公司', 'YSSMHZFGS', 2, 2,
            '杭州市西湖区文三路200号');

    ---- Accounts. torvik_demo2 also has a cash-coupon account (0000100003 代金券), which is
    -- the only difference between the two account databases.
    INSERT INTO AccountInfo (IndexID, SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                             OrderNo, UpdateFlag, ForRetail)
    SELECT v.n, v.self_id, v.parent_id, v.code, v.name, v.name, v.py, v.ord, v.n, v.retail
    FROM (VALUES ( 1, '00001',           '00000',      '1000',   '现金银行', 'XJYH', 1, 0),
                 ( 2, '0000100001',      '00001',      '1001',   '现金',     'XJ',   1, 1),
                 ( 3, '0000100002',      '00001',      '1002',   '银行存款', 'YHCK', 2, 0),
                 ( 4, '000010000200001', '0000100002', '100201', '工商银行', 'GSYH', 1, 0),
                 ( 5, '000010000200002', '0000100002', '100202', '建设银行', 'JSYH', 2, 0),
                 ( 6, '000010000200003', '0000100002', '100203', '招商银行', 'ZSYH', 3, 0),
                 ( 7, '00002',           '00000',      '1100',   '往来款项', 'WLKX', 2, 0),
                 ( 8, '0000200001',      '00002',      '2203',   '预收账款', 'YSZK', 1, 0),
                 ( 9, '0000200002',      '00002',      '1123',   '预付账款', 'YFZK', 2, 0),
                 (10, '0000200003',      '00002',      '1122',   '应收账款', 'YSZK', 3, 0),
                 (11, '0000200004',      '00002',      '2202',   '应付账款', 'YFZK', 4, 0),
                 (12, '00003',           '00000',      '6600',   '费用',     'FY',   3, 0),
                 (13, '0000300001',      '00003',      '6601',   '办公费',   'BGF',  1, 0),
                 (14, '0000300002',      '00003',      '6602',   '差旅费',   'CLF',  2, 0),
                 (15, '0000300003',      '00003',      '6603',   '运输费',   'YSF',  3, 0),
                 (16, '0000300004',      '00003',      '6604',   '工资',     'GZ',   4, 0),
                 (17, '00004',           '00000',      '6300',   '其他收入', 'QTSR', 4, 0),
                 (18, '0000100003',      '00001',      '1003',   '代金券',   'DJQ',  3, 0),
                 (19, '00005',           '00000',      '1405',   '库存商品', 'KCSP', 5, 0),
                 (20, '00006',           '00000',      '6111',   '销售优惠', 'XSYH', 6, 0))
             AS v (n, self_id, parent_id, code, name, py, ord, retail)
    WHERE v.n <> 18 OR current_database() = 'torvik_demo2';

    -- Balances: every account record for company 00001; cash and 工商银行 for 00002 too.
    INSERT INTO AccountDetailInfo (AccountID, SelfID, SumTo00)
    SELECT a.SelfID, co.company, round((a.IndexID * 7919 % 100000) / 10.0 / co.part, 2)
    FROM AccountInfo AS a
    CROSS JOIN (VALUES ('00001', 1), ('00002', 2)) AS co (company, part)
    WHERE NOT EXISTS (SELECT 1 FROM AccountInfo AS c WHERE c.ParentID = a.SelfID)
      AND (co.company = '00001' OR a.SelfID IN ('0000100001', '000010000200001'))
    ORDER BY a.IndexID, co.company;

    -- The special accounts. ACCOUNT_CASHCOUPON_ID exists only in torvik_demo2.
    INSERT INTO AccountOpposite (LongName, AccountID)
    SELECT v.key, v.account
    FROM (VALUES (1,  'ACCOUNT_CASH_MONEY_ID',      '0000100001'),
                 (2,  'ACCOUNT_CASH_BANK_ID',       '0000100002'),
                 (3,  'ACCOUNT_PREPARE_RECEIVE_ID', '0000200001'),
                 (4,  'ACCOUNT_PREPARE_PAYOUT_ID',  '0000200002'),
                 (5,  'ACCOUNT_EXPENSE_SUM_ID',     '00003'),
                 (6,  'ACCOUNT_CASHCOUPON_ID',      '0000100003'),
                 (7,  'ACCOUNT_STOCK_GOODS_ID',     '00005'),
                 (8,  'ACCOUNT_PREFERENTIAL_ID',    '00006'),
                 (9,  'ACCOUNT_SHOULD_RECEIVE_ID',  '0000200003'),
                 (10, 'ACCOUNT_PAYOUT_ARREAR_ID',   '0000200004'),
                 (11, 'ACCOUNT_ROOT_INCOME_ID',     '00004'),
                 (12, 'ACCOUNT_ROOT_OUTLAY_ID',     '00003'))
             AS v (n, key, account)
    WHERE v.n <> 6 OR current_database() = 'torvik_demo2'
    ORDER BY v.n;

    ---- Bill types: four classes and one record per bill type (119 is deleted). The table has no
    ---- IndexID, CodeName, Bopomofo, OrderNo or UpdateFlag; nodeindex orders siblings. Numbers look
    ---- like XS202610010001: the head in quotes, the date, the sequence (receipts: SK2610001).
    INSERT INTO BillTypeInfo (SelfID, ParentID, ShortName, LongName, Deleted, nodeindex, BillType,
                              numberhead, snformat, snmax)
    SELECT v.self_id, CASE WHEN length(v.self_id) = 5 THEN '00000' ELSE left(v.self_id, 5) END,
           v.name, v.name, (v.bill_type = 119)::int, v.ord, v.bill_type,
           v.head, CASE WHEN v.bill_type = 0 THEN ''
                        WHEN v.bill_type = 171 THEN '''SK''yymm[000]'
                        ELSE '''' || v.head || '''yyyymmdd[0000]' END,
           CASE WHEN v.bill_type = 0 THEN 0 ELSE 4 END
    FROM (VALUES ( 1, '00001',      0,   '销售类',       'XSL',   '',   1),
                 ( 2, '0000100001', 114, '销售订单',     'XSDD',  'XD', 1),
                 ( 3, '0000100002', 115, '销售单',       'XSD',   'XS', 2),
                 ( 4, '0000100003', 116, '销售退货单',   'XSTHD', 'XT', 3),
                 ( 5, '0000100004', 117, '零售单',       'LSD',   'LS', 4),
                 ( 6, '0000100005', 118, '零售退货单',   'LSTHD', 'LT', 5),
                 ( 7, '0000100006', 121, '销售单(二)',   'XSDE',  'XE', 6),
                 ( 8, '00002',      0,   '进货类',       'JHL',   '',   2),
                 ( 9, '0000200001', 111, '进货订单',     'JHDD',  'JD', 1),
                 (10, '0000200002', 112, '进货单',       'JHD',   'JH', 2),
                 (11, '0000200003', 113, '进货退货单',   'JHTHD', 'JT', 3),
                 (12, '0000200004', 119, '进货换货单',   'JHHHD', 'JG', 4),
                 (13, '0000200005', 122, '暂估进货单',   'ZGJHD', 'ZG', 5),
                 (14, '00003',      0,   '库存类',       'KCL',   '',   3),
                 (15, '0000300001', 131, '入库单',       'RKD',   'RK', 1),
                 (16, '0000300002', 132, '出库单',       'CKD',   'CK', 2),
                 (17, '0000300003', 133, '报损单',       'BSD',   'BS', 3),
                 (18, '0000300004', 134, '报溢单',       'BYD',   'BY', 4),
                 (19, '0000300005', 135, '拆装单',       'CZD',   'CZ', 5),
                 (20, '0000300006', 136, '调拨单',       'DBD',   'DB', 6),
                 (21, '0000300007', 233, '盘点单',       'PDD',   'PD', 7),
                 (22, '00004',      0,   '钱流类',       'QLL',   '',   4),
                 (23, '0000400001', 171, '收款单',       'SKD',   'SK', 1),
                 (24, '0000400002', 172, '付款单',       'FKD',   'FK', 2),
                 (25, '0000400003', 173, '现金费用单',   'XJFYD', 'XF', 3),
                 (26, '0000400004', 174, '费用单',       'FYD',   'FY', 4),
                 (27, '0000400005', 175, '收入单',       'SRD',   'SR', 5),
                 (28, '0000400006', 176, '资金调拨单',   'ZJDBD', 'ZD', 6))
             AS v (n, self_id, bill_type, name, py, head, ord);

    ---- Stock. Ware n (live, n % 7 <> 0) has n % 3 + 1 rows for company 00001 in the stocks
    -- stocks[(n + k - 1) % 5 + 1], k = 1.., with quantity (n * 37 + k * 11) % 90 + 1 at the
    -- buying price; wares with n % 100 = 11 instead have +5 and -5 in two stocks (0 in all).
    -- Wares with n % 10 = 3 also have a row for company 00002 in 中转仓 (00003). Food (食品饮料)
    -- rows carry a batch.
    INSERT INTO StockWare (StockID, PositionID, CompanyID, WareID, Quantity, SumTo, Price,
                           ProviderID, BatchNo, ProduceDate, UsefulDate)
    SELECT r.stock_id,
           CASE r.stock_id WHEN '0000100001' THEN demo_id((r.n + r.k) % 4 + 1)
                           WHEN '0000200001' THEN demo_id(r.n % 2 + 5) ELSE '' END,
           r.company, r.ware_id, r.qty, r.qty * r.price, r.price,
           '00003' || demo_id((r.n + r.k) % supplier_count + 1),
           CASE WHEN r.food THEN 'PC' || to_char(r.produced, 'YYYYMMDD') || r.k::text ELSE '' END,
           CASE WHEN r.food THEN r.produced END,
           CASE WHEN r.food THEN r.produced + r.life_days * interval '1 day' END
    FROM (
        SELECT w.n, k, w.SelfID AS ware_id, w.IntoPrice AS price,
               w.SelfID LIKE '00003%' AS food, w.USEFULLIFEDAY AS life_days,
               timestamp '2026-06-01' + (w.n % 90) * interval '1 day' AS produced,
               CASE WHEN k = 4 THEN '00003' ELSE stocks[(w.n + k - 1) % 5 + 1] END AS stock_id,
               CASE WHEN k = 4 THEN '00002' ELSE '00001' END AS company,
               CASE WHEN k = 4 THEN w.n % 20 + 1
                    WHEN w.n % 100 = 11 THEN CASE k WHEN 1 THEN 5 ELSE -5 END
                    ELSE (w.n * 37 + k * 11) % 90 + 1 END AS qty
        FROM (SELECT IndexID - 156 AS n, SelfID, IntoPrice, USEFULLIFEDAY
              FROM WareInfo WHERE IndexID > 156 AND Deleted = 0) AS w
        CROSS JOIN LATERAL generate_series(1, 4) AS k
        WHERE w.n % 7 <> 0
          AND (k <= CASE WHEN w.n % 100 = 11 THEN 2 ELSE w.n % 3 + 1 END
               OR (k = 4 AND w.n % 10 = 3))
    ) AS r
    ORDER BY r.n, r.k;

    -- Colour-size stock of the 服装鞋帽 rows: the row's quantity spread over its 2 x 3 cells.
    INSERT INTO StockWareColorSize (IndexID, ColorID, SizeID, Quantity)
    SELECT sw.IndexID, c.CSTypeID, s.CSTypeID, cell.qty
    FROM StockWare AS sw
    JOIN WareInfoColorSize AS c ON c.WareID = sw.WareID AND c.CSType = 0
    JOIN WareInfoColorSize AS s ON s.WareID = sw.WareID AND s.CSType = 1
    CROSS JOIN LATERAL (
        SELECT trunc(sw.Quantity / 6)
               + CASE WHEN (c."order" - 1) * 3 + s."order" - 1 < abs(sw.Quantity)::integer % 6
                      THEN sign(sw.Quantity) ELSE 0 END AS qty
    ) AS cell
    WHERE sw.WareID LIKE '00005%' AND cell.qty <> 0
    ORDER BY sw.IndexID, c."order", s."order";

    -- Serial numbers of the wares with StrictSerial = 1: up to three per stock row.
    INSERT INTO StockSerialTable (CompanyID, WareID, StockID, PositionID, SerialNo, InDate)
    SELECT sw.CompanyID, sw.WareID, sw.StockID, sw.PositionID,
           'SN' || lpad((w.IndexID - 156)::text, 6, '0') || sw.IndexID::text || '-' || g::text,
           timestamp '2026-09-01' + (sw.IndexID % 30) * interval '1 day'
    FROM StockWare AS sw
    JOIN WareInfo AS w ON w.SelfID = sw.WareID AND w.StrictSerial = 1
    CROSS JOIN LATERAL generate_series(1, least(sw.Quantity, 3)::integer) AS g
    ORDER BY sw.IndexID, g;

    PERFORM demo_fill_bills(scale, bill_scale);

    ---- Pictures: the first ware of leaf class 000010000100001 has pictures 0, 2 and 5; the
    -- second only picture 1 (no main picture); three more wares have a main picture.
    INSERT INTO BasicImage (BasicType, BasicID, IndexID, ImageName, ImageData)
    SELECT 308, v.ware_id, v.no, '图片' || (v.no + 1)::text, decode(jpegs[v.pic], 'base64')
    FROM (VALUES ('00001000010000100001', 0, 1), ('00001000010000100001', 2, 2),
                 ('00001000010000100001', 5, 3), ('00001000010000100002', 1, 4),
                 ('00001000010000200001', 0, 2), ('00001000010000300001', 0, 3),
                 ('00001000020000100001', 0, 4))
             AS v (ware_id, no, pic)
    WHERE EXISTS (SELECT 1 FROM WareInfo AS w WHERE w.SelfID = v.ware_id);

    ---- Rights. 0000100002 may not see the stock 退货仓, the ware class 绿茶 (000030000100002)
    -- and the ware 00001000010000200002, nor the account 建设银行; its ClientInfo row allows
    -- and so changes nothing. 0000200001 may not see the ware class 办公文具 (00006).
    INSERT INTO BasicInfoRight (PersonID, TableName, SelfID, CanQuery)
    VALUES ('0000100002', 'StockInfo',   '0000100002',           0),
           ('0000100002', 'WareInfo',    '000030000100002',      0),
           ('0000100002', 'WareInfo',    '00001000010000200002', 0),
           ('0000100002', 'AccountInfo', '000010000200002',      0),
           ('0000100002', 'ClientInfo',  '00001',                1),
           ('0000200001', 'WareInfo',    '00006',                0);

    ---- Class sizes, and the next IndexID after the rows given here.
    FOREACH t IN ARRAY ARRAY['wareinfo', 'clientinfo', 'personinfo', 'stockinfo', 'areainfo',
                             'branchinfo', 'companyinfo', 'positioninfo', 'unitinfo', 'colorinfo',
                             'sizeinfo', 'colorgroupinfo', 'sizegroupinfo', 'accountinfo'] LOOP
        -- Fresh statistics first: with those of the emptied table the planner counts the classes
        -- once per row (hours for the 100,000 wares of scale 334).
        EXECUTE format('ANALYZE %I', t);
        EXECUTE format('UPDATE %1$I AS p SET NodeSum = c.n
                        FROM (SELECT ParentID, count(*) AS n FROM %1$I GROUP BY ParentID) AS c
                        WHERE c.ParentID = p.SelfID', t);
        EXECUTE format('SELECT setval(pg_get_serial_sequence(%1$L, ''indexid''),
                                      coalesce(max(IndexID), 0) + 1, false) FROM %1$I', t);
    END LOOP;
    UPDATE BillTypeInfo AS p SET NodeSum = c.n
    FROM (SELECT ParentID, count(*) AS n FROM BillTypeInfo GROUP BY ParentID) AS c
    WHERE c.ParentID = p.SelfID;
    UPDATE BillTypeInfo SET nodecount = NodeSum;

    FOREACH t IN ARRAY ARRAY['wareinfo', 'clientinfo', 'personinfo', 'stockinfo', 'areainfo',
                             'branchinfo', 'companyinfo', 'positioninfo', 'unitinfo', 'colorinfo',
                             'sizeinfo', 'colorgroupinfo', 'sizegroupinfo', 'accountinfo',
                             'billtypeinfo', 'clientdetailinfo', 'accountdetailinfo',
                             'accountopposite', 'basicimage', 'colorgroupdetail', 'sizegroupdetail',
                             'wareinfocolorsize', 'waremultiunit', 'wareinfobarcode', 'stockware',
                             'stockwarecolorsize', 'stockserialtable', 'basicinforight',
                             'billnumbersequence', 'billmasterall', 'billmasterorder', 'billdetailretail',
                             'billdetailorder', 'billdetaildraft', 'billdetailsell', 'billdetailbuy',
                             'billdetailelse', 'billdetailaccount', 'billdetailcheck',
                             'billdetailretailcolorsize', 'billdetailordercolorsize',
                             'billdetaildraftcolorsize', 'billdetailsellcolorsize',
                             'billdetailbuycolorsize', 'billdetailelsecolorsize',
                             'billdetailcheckcolorsize', 'billserialorder', 'billserialdraft',
                             'billserialcheck', 'billserialretail', 'billserialtable',
                             'stockwarechange', 'waremultiprice', 'membertypeinfo', 'membercardinfo',
                             'memberdiscountinfo'] LOOP
        EXECUTE format('ANALYZE %I', t);
        table_name := t;
        EXECUTE format('SELECT count(*) FROM %I', t) INTO row_count;
        RETURN NEXT;
    END LOOP;
END
$fill$;
