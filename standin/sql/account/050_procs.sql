-- Account database of the stand-in: the stored procedures the server runs.
--
-- A procedure is a function called as SELECT * FROM p_name(param => ?, ...): the parameters are
-- named like the procedure's parameters without "@", and the one result row holds the return
-- code (return_value) and the values of the in-out parameters. Every parameter has a default.

-- Stores picture `indexid` of a record. Returns 0; -1 when basicid is empty; -4 when the record
-- already has a picture of that number (nothing is written: a picture is never replaced).
CREATE FUNCTION P_InsertBasicImage(
    operatorid text DEFAULT '', companyid text DEFAULT '', indexid integer DEFAULT 0,
    basictype integer DEFAULT 308, basicid text DEFAULT '', imagename text DEFAULT '',
    imagedata bytea DEFAULT NULL)
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
BEGIN
    IF coalesce(p_insertbasicimage.basicid, '') = '' THEN
        PERFORM tsql_out('return_value', '-1');
        RETURN;
    END IF;
    INSERT INTO BasicImage (BasicType, BasicID, IndexID, ImageName, ImageData)
    VALUES (coalesce(p_insertbasicimage.basictype, 308), p_insertbasicimage.basicid,
            coalesce(p_insertbasicimage.indexid, 0), coalesce(p_insertbasicimage.imagename, ''),
            p_insertbasicimage.imagedata)
    ON CONFLICT ON CONSTRAINT basicimage_key DO NOTHING;
    PERFORM tsql_out('return_value', CASE WHEN FOUND THEN '0' ELSE '-4' END);
END
$$;

-- Inserts (mode 'I') or updates (mode 'U') a colour or size record of table `tbl` (ColorInfo or
-- SizeInfo). A new record is a top-level record with the next free five-digit SelfID. Result
-- codes: 0 done, with the record's SelfID in new_id; -1 unknown mode, no such record to update,
-- or no free id; -4 another live record already has this CodeName or LongName; -9 the code name
-- is the text ERR9 (lets callers try the message of an unexpected code).
CREATE FUNCTION save_color_size(
    tbl text, p_mode text, p_selfid text, p_codename text, p_longname text, p_memo text,
    p_bopomofo text, p_colorvalue integer)
RETURNS TABLE (code integer, new_id text)
LANGUAGE plpgsql AS $$
DECLARE
    m         text := upper(btrim(coalesce(p_mode, '')));
    id        text := coalesce(p_selfid, '');
    c_name    text := coalesce(p_codename, '');
    l_name    text := coalesce(p_longname, '');
    is_color  boolean := lower(tbl) = 'colorinfo';
    found_row boolean;
    last_id   text;
    flag      integer;
BEGIN
    new_id := id;
    IF c_name = 'ERR9' THEN
        code := -9;
        RETURN NEXT;
        RETURN;
    END IF;
    IF m NOT IN ('I', 'U') THEN
        code := -1;
        RETURN NEXT;
        RETURN;
    END IF;
    -- One writer at a time: the next free id and the duplicate test must hold until commit.
    EXECUTE format('LOCK TABLE %I IN SHARE ROW EXCLUSIVE MODE', lower(tbl));
    IF m = 'U' THEN
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE SelfID = $1 AND Deleted = 0)', lower(tbl))
            INTO found_row USING id;
        IF NOT found_row THEN
            code := -1;
            RETURN NEXT;
            RETURN;
        END IF;
    END IF;
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE Deleted = 0 AND SelfID <> $1
                        AND ((CodeName = $2 AND $2 <> '''') OR (LongName = $3 AND $3 <> '''')))',
                   lower(tbl))
        INTO found_row USING CASE WHEN m = 'U' THEN id ELSE '' END, c_name, l_name;
    IF found_row THEN
        code := -4;
        RETURN NEXT;
        RETURN;
    END IF;
    EXECUTE format('SELECT coalesce(max(UpdateFlag), 0) + 1 FROM %I', lower(tbl)) INTO flag;
    IF m = 'I' THEN
        EXECUTE format('SELECT max(SelfID) FROM %I WHERE SelfID ~ ''^[0-9]{5}$''', lower(tbl))
            INTO last_id;
        IF coalesce(last_id, '00000') = '99999' THEN
            code := -1;
            RETURN NEXT;
            RETURN;
        END IF;
        id := lpad((coalesce(last_id, '00000')::integer + 1)::text, 5, '0');
        EXECUTE format('INSERT INTO %I (SelfID, ParentID, CodeName, ShortName, LongName, Bopomofo,
                                        Memo, OrderNo, UpdateFlag%s)
                        VALUES ($1, ''00000'', $2, $3, $3, $4, $5, $6, $7%s)',
                       lower(tbl), CASE WHEN is_color THEN ', ColorValue' ELSE '' END,
                       CASE WHEN is_color THEN ', $8' ELSE '' END)
            USING id, c_name, l_name, coalesce(p_bopomofo, ''), coalesce(p_memo, ''),
                  id::integer, flag, coalesce(p_colorvalue, 0);
    ELSE
        EXECUTE format('UPDATE %I SET CodeName = $2, ShortName = $3, LongName = $3, Bopomofo = $4,
                               Memo = $5, UpdateFlag = $6%s
                        WHERE SelfID = $1',
                       lower(tbl), CASE WHEN is_color THEN ', ColorValue = $7' ELSE '' END)
            USING id, c_name, l_name, coalesce(p_bopomofo, ''), coalesce(p_memo, ''), flag,
                  coalesce(p_colorvalue, 0);
    END IF;
    code := 0;
    new_id := id;
    RETURN NEXT;
END
$$;

-- Colour records: see save_color_size for the result codes. newselfid (in-out) comes back as
-- the SelfID of the inserted or updated record.
CREATE FUNCTION P_InsertColorInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I',
    selfid text DEFAULT '', codename text DEFAULT '', longname text DEFAULT '',
    memo text DEFAULT '', bopomofo text DEFAULT '', colorvalue integer DEFAULT 0,
    currrow integer DEFAULT 0, zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '',
    zw_custom3 text DEFAULT '', zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '',
    newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM save_color_size('ColorInfo', mode, selfid, codename, longname, memo, bopomofo,
                                         colorvalue);
    PERFORM tsql_out('return_value', s.code::text), tsql_out('newselfid', s.new_id);
END
$$;

-- Size records: as P_InsertColorInfo, without a colour value.
CREATE FUNCTION P_InsertSizeInfo(
    operatorid text DEFAULT '', companyid text DEFAULT '', mode text DEFAULT 'I',
    selfid text DEFAULT '', codename text DEFAULT '', longname text DEFAULT '',
    memo text DEFAULT '', bopomofo text DEFAULT '', currrow integer DEFAULT 0,
    zw_custom1 text DEFAULT '', zw_custom2 text DEFAULT '', zw_custom3 text DEFAULT '',
    zw_custom4 text DEFAULT '', zw_custom5 text DEFAULT '', newselfid text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    s record;
BEGIN
    SELECT * INTO s FROM save_color_size('SizeInfo', mode, selfid, codename, longname, memo, bopomofo, 0);
    PERFORM tsql_out('return_value', s.code::text), tsql_out('newselfid', s.new_id);
END
$$;
