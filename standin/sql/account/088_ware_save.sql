-- Account database of the stand-in: saving wares. P_InsertWareInfo writes the ware itself (through
-- basic_save, with its result codes and -5 for a barcode another ware has); the procedures after
-- it write the base unit's prices and formulas, the further attributes, the extra units and the
-- barcode list. They raise an error for what a ware cannot hold (a unit that does not exist, a unit
-- row twice, a rate that is not positive).
--
-- Test hook: each later step calls test_fail_point (test support) with its step name and the ware's
-- code, so a test can make exactly that step fail.

-- The ware's code, for the fail points.
CREATE FUNCTION ware_code(ware_id text) RETURNS text
LANGUAGE sql STABLE AS $$
    SELECT CodeName FROM WareInfo WHERE SelfID = ware_id
$$;

-- Writes the columns named by `fields` (lower case) into the live ware `ware_id`, with a new
-- UpdateFlag; false when there is no such ware.
CREATE FUNCTION ware_update(ware_id text, fields jsonb) RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
    cols text;
BEGIN
    fields := fields || jsonb_build_object('updateflag', (SELECT coalesce(max(UpdateFlag), 0) + 1 FROM WareInfo));
    SELECT string_agg(quote_ident(k), ', ') INTO cols FROM jsonb_object_keys(fields) AS k;
    EXECUTE format('UPDATE wareinfo SET (%1$s) = (SELECT %1$s FROM jsonb_populate_record(NULL::wareinfo, $1))
                    WHERE SelfID = $2 AND Deleted = 0', cols)
        USING fields, ware_id;
    RETURN FOUND;
END
$$;

-- The name of live unit `unit_id`; raises an error for a unit that does not exist.
CREATE FUNCTION ware_unit_name(unit_id text) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
    name text;
BEGIN
    SELECT LongName INTO name FROM UnitInfo WHERE SelfID = unit_id AND Deleted = 0;
    IF NOT FOUND THEN
        RAISE EXCEPTION '计量单位[%]不存在', unit_id;
    END IF;
    RETURN name;
END
$$;

CREATE FUNCTION P_InsertWareInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', parentid text DEFAULT '',
    dbname text DEFAULT 'WareInfo', codename text DEFAULT '', longname text DEFAULT '',
    shortname text DEFAULT '', memo text DEFAULT '', bopomofo text DEFAULT '', currrow integer DEFAULT 0,
    zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
    zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '',
    standard text DEFAULT '', waretype text DEFAULT '', producingarea text DEFAULT '', barcode text DEFAULT '',
    lifetype integer DEFAULT 0, lifeday integer DEFAULT 0, costingmode integer DEFAULT 0,
    strictserial integer DEFAULT 0, wareprop integer DEFAULT 0, unitid text DEFAULT '',
    englishname text DEFAULT '', truecode text DEFAULT '', cartype text DEFAULT '', warestyle text DEFAULT '',
    clientid text DEFAULT '', positionid text DEFAULT '', unitidrefer text DEFAULT '',
    unitnamerefer text DEFAULT '', exchangecode text DEFAULT '',
    unitrate1 double precision DEFAULT 0, buydiscount double precision DEFAULT 0,
    salediscount double precision DEFAULT 0, deductrate double precision DEFAULT 0,
    inputqtymode integer DEFAULT 0, barcodemode integer DEFAULT 0, colorcount integer DEFAULT 0,
    sizecount integer DEFAULT 0, newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
#variable_conflict use_variable
DECLARE
    m        text := upper(btrim(coalesce(mode, '')));
    self_id  text := CASE WHEN m = 'U' THEN coalesce(parentid, '') ELSE '' END;
    code     text := coalesce(barcode, '');
    old_code text;
    s        record;
BEGIN
    LOCK TABLE WareInfo IN SHARE ROW EXCLUSIVE MODE;
    IF code <> '' AND (EXISTS (SELECT 1 FROM WareInfo AS w WHERE w.BarCode = code AND w.Deleted = 0
                                                            AND w.SelfID <> self_id)
                       OR EXISTS (SELECT 1 FROM WareInfoBarCode AS b WHERE b.BarCode = code
                                                                      AND b.WareID <> self_id)) THEN
        PERFORM basic_save_answer(-5, self_id);
        RETURN;
    END IF;
    SELECT w.BarCode INTO old_code FROM WareInfo AS w WHERE w.SelfID = self_id;
    SELECT * INTO s FROM basic_save('WareInfo', mode, parentid,
        basic_fields(codename, longname, shortname, memo, bopomofo)
        || zw_custom_fields(zw_custom1, zw_custom2, zw_custom3, zw_custom4, zw_custom5)
        || jsonb_build_object(
            'standard', standard, 'waretype', waretype, 'producingarea', producingarea, 'barcode', code,
            'usefullifetype', lifetype, 'usefullifeday', lifeday, 'costingmode', costingmode,
            'strictserial', strictserial, 'wareprop', wareprop, 'unitid', coalesce(unitid, ''),
            'unitname0', CASE WHEN coalesce(unitid, '') = '' THEN '' ELSE ware_unit_name(unitid) END,
            'englishname', englishname, 'truecode', truecode, 'cartype', cartype, 'warestyle', warestyle,
            'clientid', clientid, 'positionid', positionid, 'unitidrefer', unitidrefer,
            'unitnamerefer', unitnamerefer, 'exchangecode', exchangecode)
        || jsonb_build_object(
            'unitrate1', unitrate1, 'buydiscount', buydiscount, 'salediscount', salediscount,
            'deductrate', deductrate, 'inputqtymode', inputqtymode, 'barcodemode', barcodemode,
            'colorcount', colorcount, 'sizecount', sizecount),
        currrow);
    IF s.code = 0 AND old_code IS DISTINCT FROM code THEN
        DELETE FROM WareInfoBarCode AS b
        WHERE b.WareID = s.new_id AND b.BarCode = old_code AND b.UnitNo = 0 AND b.ColorID = '' AND b.SizeID = '';
    END IF;
    PERFORM basic_save_answer(s.code, s.new_id);
END
$$;

-- The base unit's barcode and prices, and how twelve of the prices follow from others. -1 for a
-- ware that does not exist.
CREATE FUNCTION P_UpdateWareInfoAppend(
    operatorid text DEFAULT '', companyid text DEFAULT '', wareid text DEFAULT '',
    unitrownumber integer DEFAULT 0, unitbarcode text DEFAULT '',
    prepprice1 double precision DEFAULT 0, prepprice2 double precision DEFAULT 0,
    prepprice3 double precision DEFAULT 0, prepprice4 double precision DEFAULT 0,
    prepprice5 double precision DEFAULT 0, prepprice6 double precision DEFAULT 0,
    inlimitprice double precision DEFAULT 0, minprice double precision DEFAULT 0,
    standardprice double precision DEFAULT 0, memberprice1 double precision DEFAULT 0,
    memberprice2 double precision DEFAULT 0, memberprice3 double precision DEFAULT 0,
    shopprice double precision DEFAULT 0, allotprice double precision DEFAULT 0,
    salebounty double precision DEFAULT 0, fobprice double precision DEFAULT 0,
    pprice double precision DEFAULT 0, atonementprice double precision DEFAULT 0,
    prepprice1formula integer DEFAULT 0, prepprice1symbol integer DEFAULT 0, prepprice1add double precision DEFAULT 0,
    prepprice2formula integer DEFAULT 0, prepprice2symbol integer DEFAULT 0, prepprice2add double precision DEFAULT 0,
    prepprice3formula integer DEFAULT 0, prepprice3symbol integer DEFAULT 0, prepprice3add double precision DEFAULT 0,
    prepprice4formula integer DEFAULT 0, prepprice4symbol integer DEFAULT 0, prepprice4add double precision DEFAULT 0,
    prepprice5formula integer DEFAULT 0, prepprice5symbol integer DEFAULT 0, prepprice5add double precision DEFAULT 0,
    prepprice6formula integer DEFAULT 0, prepprice6symbol integer DEFAULT 0, prepprice6add double precision DEFAULT 0,
    minpriceformula integer DEFAULT 0, minpricesymbol integer DEFAULT 0, minpriceadd double precision DEFAULT 0,
    shoppriceformula integer DEFAULT 0, shoppricesymbol integer DEFAULT 0, shoppriceadd double precision DEFAULT 0,
    allotpriceformula integer DEFAULT 0, allotpricesymbol integer DEFAULT 0, allotpriceadd double precision DEFAULT 0,
    memberprice1formula integer DEFAULT 0, memberprice1symbol integer DEFAULT 0,
    memberprice1add double precision DEFAULT 0,
    memberprice2formula integer DEFAULT 0, memberprice2symbol integer DEFAULT 0,
    memberprice2add double precision DEFAULT 0,
    memberprice3formula integer DEFAULT 0, memberprice3symbol integer DEFAULT 0,
    memberprice3add double precision DEFAULT 0)
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
#variable_conflict use_variable
DECLARE
    old_code text;
    done     boolean;
BEGIN
    PERFORM test_fail_point('P_UpdateWareInfoAppend', ware_code(wareid));
    SELECT w.UnitBarCode INTO old_code FROM WareInfo AS w WHERE w.SelfID = wareid;
    done := ware_update(wareid,
        jsonb_build_object(
            'unitbarcode', coalesce(unitbarcode, ''), 'prepprice1', prepprice1, 'prepprice2', prepprice2,
            'prepprice3', prepprice3, 'prepprice4', prepprice4, 'prepprice5', prepprice5,
            'prepprice6', prepprice6, 'inlimitprice', inlimitprice, 'minprice', minprice,
            'standardprice', standardprice, 'memberprice1', memberprice1, 'memberprice2', memberprice2,
            'memberprice3', memberprice3, 'shopprice', shopprice, 'allotprice', allotprice,
            'salebounty', salebounty, 'fobprice', fobprice, 'pprice', pprice,
            'atonementprice', atonementprice)
        || jsonb_build_object(
            'prepprice1formula', prepprice1formula, 'prepprice1symbol', prepprice1symbol,
            'prepprice1add', prepprice1add, 'prepprice2formula', prepprice2formula,
            'prepprice2symbol', prepprice2symbol, 'prepprice2add', prepprice2add,
            'prepprice3formula', prepprice3formula, 'prepprice3symbol', prepprice3symbol,
            'prepprice3add', prepprice3add, 'prepprice4formula', prepprice4formula,
            'prepprice4symbol', prepprice4symbol, 'prepprice4add', prepprice4add,
            'prepprice5formula', prepprice5formula, 'prepprice5symbol', prepprice5symbol,
            'prepprice5add', prepprice5add, 'prepprice6formula', prepprice6formula,
            'prepprice6symbol', prepprice6symbol, 'prepprice6add', prepprice6add)
        || jsonb_build_object(
            'minpriceformula', minpriceformula, 'minpricesymbol', minpricesymbol, 'minpriceadd', minpriceadd,
            'shoppriceformula', shoppriceformula, 'shoppricesymbol', shoppricesymbol,
            'shoppriceadd', shoppriceadd, 'allotpriceformula', allotpriceformula,
            'allotpricesymbol', allotpricesymbol, 'allotpriceadd', allotpriceadd,
            'memberprice1formula', memberprice1formula, 'memberprice1symbol', memberprice1symbol,
            'memberprice1add', memberprice1add, 'memberprice2formula', memberprice2formula,
            'memberprice2symbol', memberprice2symbol, 'memberprice2add', memberprice2add,
            'memberprice3formula', memberprice3formula, 'memberprice3symbol', memberprice3symbol,
            'memberprice3add', memberprice3add));
    IF done AND old_code IS DISTINCT FROM coalesce(unitbarcode, '') THEN
        DELETE FROM WareInfoBarCode AS b
        WHERE b.WareID = wareid AND b.BarCode = old_code AND b.UnitNo = 0 AND b.ColorID = '' AND b.SizeID = ''
          AND b.BarCode <> (SELECT w.BarCode FROM WareInfo AS w WHERE w.SelfID = wareid);
    END IF;
    PERFORM tsql_out('return_value', CASE WHEN done THEN '0' ELSE '-1' END);
END
$$;

-- The ware's further attributes. -1 for a ware that does not exist.
CREATE FUNCTION P_UpdateWareInfoAppendOther(
    operatorid text DEFAULT '', companyid text DEFAULT '', wareid text DEFAULT '', brandname text DEFAULT '',
    vipmemberdis1 double precision DEFAULT 0, vipmemberdis2 double precision DEFAULT 0,
    vipmemberdis3 double precision DEFAULT 0, warningup double precision DEFAULT 0,
    warningdown double precision DEFAULT 0, standstockqty double precision DEFAULT 0,
    ocodename text DEFAULT '', levels text DEFAULT '', waresourcecode text DEFAULT '',
    pricegradecode text DEFAULT '', fobdiscountcode text DEFAULT '', fobcurrency text DEFAULT '',
    revenuecode text DEFAULT '', revenuerate text DEFAULT '', bookname text DEFAULT '', pageno text DEFAULT '',
    bodysize text DEFAULT '', stuff text DEFAULT '', subattrib05 text DEFAULT '',
    cometaxrate double precision DEFAULT 0, outtaxrate double precision DEFAULT 0,
    repairdate double precision DEFAULT 0, vipinterval double precision DEFAULT 0,
    isintegral double precision DEFAULT 0, uppricerate double precision DEFAULT 0,
    warebulk double precision DEFAULT 0, weight double precision DEFAULT 0,
    suitqty double precision DEFAULT 0, advancewarnday double precision DEFAULT 0,
    minorderqty double precision DEFAULT 0, beforeorderday double precision DEFAULT 0,
    limitbillqty double precision DEFAULT 0, limitdayqty double precision DEFAULT 0,
    faretype integer DEFAULT 0, isnonesale integer DEFAULT 0, percentagetype integer DEFAULT 0,
    ismustsupply integer DEFAULT 0, isnoneorder integer DEFAULT 0, ispackingorder integer DEFAULT 0,
    discountmode integer DEFAULT 0, limitdaycount integer DEFAULT 0)
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
#variable_conflict use_variable
DECLARE
    done boolean;
BEGIN
    PERFORM test_fail_point('P_UpdateWareInfoAppendOther', ware_code(wareid));
    done := ware_update(wareid,
        jsonb_build_object(
            'brandname', brandname, 'vipmemberdis1', vipmemberdis1, 'vipmemberdis2', vipmemberdis2,
            'vipmemberdis3', vipmemberdis3, 'warningup', warningup, 'warningdown', warningdown,
            'standstockqty', standstockqty, 'ocodename', ocodename, 'levels', levels,
            'waresourcecode', waresourcecode, 'pricegradecode', pricegradecode,
            'fobdiscountcode', fobdiscountcode, 'fobcurrency', fobcurrency, 'revenuecode', revenuecode,
            'revenuerate', revenuerate, 'bookname', bookname, 'pageno', pageno, 'bodysize', bodysize,
            'stuff', stuff, 'subattrib05', subattrib05)
        || jsonb_build_object(
            'cometaxrate', cometaxrate, 'outtaxrate', outtaxrate, 'repairdate', repairdate,
            'vipinterval', vipinterval, 'isintegral', isintegral, 'uppricerate', uppricerate,
            'warebulk', warebulk, 'weight', weight, 'suitqty', suitqty, 'advancewarnday', advancewarnday,
            'minorderqty', minorderqty, 'beforeorderday', beforeorderday, 'limitbillqty', limitbillqty,
            'limitdayqty', limitdayqty, 'faretype', faretype, 'isnonesale', isnonesale,
            'percentagetype', percentagetype, 'ismustsupply', ismustsupply, 'isnoneorder', isnoneorder,
            'ispackingorder', ispackingorder, 'discountmode', discountmode, 'limitdaycount', limitdaycount));
    PERFORM tsql_out('return_value', CASE WHEN done THEN '0' ELSE '-1' END);
END
$$;

-- The ware's extra units. Mode 'D' removes them all; mode 'I' adds unit row @UnitRowNumber (1 and
-- up), which must not exist yet, of an existing unit and a positive rate. The first three rows are
-- repeated in WareInfo (UnitName1..3, UnitRate1..3) for lists. The work runs in a transaction of
-- its own, nested in the caller's.
CREATE FUNCTION P_UpdateWareMultiUnit(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I', wareid text DEFAULT '',
    unitid text DEFAULT '', unitbarcode text DEFAULT '', unitrownumber integer DEFAULT 0,
    unitrate double precision DEFAULT 0,
    prepprice1 double precision DEFAULT 0, prepprice2 double precision DEFAULT 0,
    prepprice3 double precision DEFAULT 0, prepprice4 double precision DEFAULT 0,
    prepprice5 double precision DEFAULT 0, prepprice6 double precision DEFAULT 0,
    inlimitprice double precision DEFAULT 0, minprice double precision DEFAULT 0,
    standardprice double precision DEFAULT 0, pprice double precision DEFAULT 0,
    atonementprice double precision DEFAULT 0, memberprice1 double precision DEFAULT 0,
    memberprice2 double precision DEFAULT 0, memberprice3 double precision DEFAULT 0,
    shopprice double precision DEFAULT 0, allotprice double precision DEFAULT 0,
    fobprice double precision DEFAULT 0)
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
#variable_conflict use_variable
DECLARE
    m         text := upper(btrim(coalesce(mode, '')));
    unit_name text;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM WareInfo AS w WHERE w.SelfID = wareid AND w.Deleted = 0) THEN
        PERFORM tsql_out('return_value', '-1');
        RETURN;
    END IF;
    BEGIN
        IF m = 'D' THEN
            PERFORM test_fail_point('P_UpdateWareMultiUnit D', ware_code(wareid));
            DELETE FROM WareMultiUnit AS u WHERE u.WareID = wareid;
            PERFORM ware_update(wareid, jsonb_build_object('unitname1', '', 'unitrate1', 0, 'unitname2', '',
                                                           'unitrate2', 0, 'unitname3', '', 'unitrate3', 0));
        ELSIF m = 'I' THEN
            PERFORM test_fail_point('P_UpdateWareMultiUnit I' || unitrownumber, ware_code(wareid));
            unit_name := ware_unit_name(unitid);
            IF coalesce(unitrate, 0) <= 0 THEN
                RAISE EXCEPTION '商品单位的换算率必须大于0';
            END IF;
            IF coalesce(unitrownumber, 0) <= 0 THEN
                RAISE EXCEPTION '商品单位的行号必须大于0';
            END IF;
            IF EXISTS (SELECT 1 FROM WareMultiUnit AS u WHERE u.WareID = wareid AND u.UnitRowNumber = unitrownumber) THEN
                RAISE EXCEPTION '商品单位行号[%]重复', unitrownumber;
            END IF;
            INSERT INTO WareMultiUnit (WareID, UnitRowNumber, UnitID, UnitRate, UnitBarCode, PrepPrice1,
                                       PrepPrice2, PrepPrice3, PrepPrice4, PrepPrice5, PrepPrice6,
                                       InLimitPrice, MinPrice, StandardPrice, PPrice, AtonementPrice,
                                       MemberPrice1, MemberPrice2, MemberPrice3, ShopPrice, AllotPrice, FobPrice)
            VALUES (wareid, unitrownumber, unitid, unitrate, coalesce(unitbarcode, ''), prepprice1, prepprice2,
                    prepprice3, prepprice4, prepprice5, prepprice6, inlimitprice, minprice, standardprice,
                    pprice, atonementprice, memberprice1, memberprice2, memberprice3, shopprice, allotprice,
                    fobprice);
            IF unitrownumber <= 3 THEN
                PERFORM ware_update(wareid, jsonb_build_object('unitname' || unitrownumber, unit_name,
                                                               'unitrate' || unitrownumber, unitrate));
            END IF;
        ELSE
            PERFORM tsql_out('return_value', '-1');
            RETURN;
        END IF;
    EXCEPTION WHEN OTHERS THEN
        -- Its own work is undone; the error goes on to the caller.
        RAISE;
    END;
    PERFORM tsql_out('return_value', '0');
END
$$;

-- Whether a colour or size may leave a ware: @CSSql is a condition on a bill line or stock row (A)
-- and its colour-size row (B). -1 with where it is used in @ErrorMsg, 0 when it is used nowhere.
CREATE FUNCTION P_CheckWareCSUsed(
    operatorid text DEFAULT '', companyid text DEFAULT '', cssql text DEFAULT '', errormsg text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    r    record;
    used boolean;
BEGIN
    FOR r IN SELECT * FROM (VALUES (1, 'billdetailretail', '零售单'), (2, 'billdetailorder', '订单'),
                                   (3, 'billdetaildraft', '草稿单据'), (4, 'billdetailsell', '销售单据'),
                                   (5, 'billdetailbuy', '进货单据'), (6, 'billdetailelse', '库存单据'),
                                   (7, 'billdetailcheck', '盘点单')) AS v (n, tbl, what)
             ORDER BY n LOOP
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I AS A JOIN %I AS B ON B.DetailID = A.BillDetailID
                                       WHERE %s)', r.tbl, r.tbl || 'colorsize', cssql)
            INTO used;
        IF used THEN
            PERFORM tsql_out('return_value', '-1'), tsql_out('errormsg', r.what);
            RETURN;
        END IF;
    END LOOP;
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM StockWare AS A JOIN StockWareColorSize AS B ON B.IndexID = A.IndexID
                                   WHERE B.Quantity <> 0 AND (%s))', cssql)
        INTO used;
    IF used THEN
        PERFORM tsql_out('return_value', '-1'), tsql_out('errormsg', '库存');
        RETURN;
    END IF;
    PERFORM tsql_out('return_value', '0'), tsql_out('errormsg', '');
END
$$;

-- Brings the barcode list in line with the ware: the rows of @OldWareID move to @NewWareID, the
-- codes of the extra units are written anew, and the main code gets its row.
CREATE FUNCTION P_UpdateOneWareBarCode(
    operatorid text DEFAULT '', companyid text DEFAULT '', oldwareid text DEFAULT '', newwareid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM test_fail_point('P_UpdateOneWareBarCode', ware_code(newwareid));
    IF oldwareid <> newwareid THEN
        UPDATE WareInfoBarCode SET WareID = newwareid WHERE WareID = oldwareid;
    END IF;
    DELETE FROM WareInfoBarCode
    WHERE WareID = newwareid AND UnitNo > 0 AND ColorID = '' AND SizeID = '';
    INSERT INTO WareInfoBarCode (WareID, BarCode, UnitID, UnitNo)
    SELECT w.SelfID, c.code, w.UnitID, 0
    FROM WareInfo AS w
    CROSS JOIN LATERAL (SELECT DISTINCT code FROM (VALUES (w.BarCode), (w.UnitBarCode)) AS v (code)) AS c
    WHERE w.SelfID = newwareid AND c.code <> ''
      AND NOT EXISTS (SELECT 1 FROM WareInfoBarCode AS b
                      WHERE b.WareID = w.SelfID AND b.BarCode = c.code AND b.UnitNo = 0
                        AND b.ColorID = '' AND b.SizeID = '');
    INSERT INTO WareInfoBarCode (WareID, BarCode, UnitID, UnitNo)
    SELECT u.WareID, u.UnitBarCode, u.UnitID, u.UnitRowNumber
    FROM WareMultiUnit AS u
    WHERE u.WareID = newwareid AND u.UnitBarCode <> ''
    ORDER BY u.UnitRowNumber;
    PERFORM tsql_out('return_value', '0');
END
$$;
