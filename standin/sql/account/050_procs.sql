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
