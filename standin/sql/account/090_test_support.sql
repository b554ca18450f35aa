-- Account database of the stand-in: procedures that exist for the server's own tests of the
-- statement pool (calls with out values, procedures producing rows). The inventory database has no
-- such procedures; nothing but tests calls them.

-- Rows 1..count with n * factor: a procedure that produces rows and gives no result code.
CREATE FUNCTION P_TestNumbers(count integer DEFAULT 0, factor integer DEFAULT 1)
RETURNS TABLE (n integer, qty numeric(18,4))
LANGUAGE sql STABLE AS $$
    SELECT g, (g * factor)::numeric(18,4) FROM generate_series(1, count) AS g
$$;

-- Result code a * 2; the in-out text comes back with "!" appended.
CREATE FUNCTION P_TestEcho(a integer DEFAULT 0, b text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM tsql_out('return_value', (a * 2)::text), tsql_out('b', coalesce(b, '') || '!');
END
$$;

-- Rows 1..count, and result code `code`: a procedure that produces rows and answers a code.
CREATE FUNCTION P_TestRowsAndCode(count integer DEFAULT 0, code integer DEFAULT 0)
RETURNS TABLE (n integer)
LANGUAGE plpgsql AS $$
BEGIN
    RETURN QUERY SELECT g FROM generate_series(1, count) AS g;
    PERFORM tsql_out('return_value', code::text);
END
$$;

-- How many work tables ("#T_..." temporary tables) the calling connection holds.
CREATE FUNCTION F_TestWorkTables()
RETURNS integer
LANGUAGE sql STABLE AS $$
    SELECT count(*)::integer FROM pg_class
    WHERE relnamespace = pg_my_temp_schema() AND relkind = 'r' AND relname LIKE '#t\_%'
$$;

-- Rows that tests of transactions write and read back, each test under a tag of its own.
CREATE TABLE TestWrites (
    Tag varchar(100) NOT NULL DEFAULT '',
    N   integer DEFAULT 0
);

-- Writes (tag, n) inside a transaction of its own, nested in the caller's as a procedure's
-- BEGIN TRANSACTION / COMMIT nests on SQL Server (here a subtransaction). With n < 0 its own work
-- fails and is undone within it, and it answers -1; otherwise 0.
CREATE FUNCTION P_TestNestedWrite(tag text DEFAULT '', n integer DEFAULT 0)
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
BEGIN
    BEGIN
        INSERT INTO TestWrites (Tag, N) VALUES (P_TestNestedWrite.tag, P_TestNestedWrite.n);
        IF P_TestNestedWrite.n < 0 THEN
            RAISE EXCEPTION 'nested write refused';
        END IF;
        PERFORM tsql_out('return_value', '0');
    EXCEPTION WHEN raise_exception THEN
        PERFORM tsql_out('return_value', '-1');
    END;
END
$$;

-- Fail points: a row (Step, Code) makes that step of a save fail for the record with that code, so a
-- test can break a save at any step and see what is left. Steps are the names the saving procedures
-- pass to test_fail_point, plus 'WareInfoColorSize' (a ware's colour-size rows written) and
-- 'ClientInfo LinkMan' (a partner's contact columns written).
CREATE TABLE TestFailPoints (
    Step varchar(100) NOT NULL DEFAULT '',
    Code varchar(100) NOT NULL DEFAULT ''
);

CREATE FUNCTION test_fail_point(step text, code text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM TestFailPoints AS f
               WHERE f.Step = test_fail_point.step AND f.Code = test_fail_point.code) THEN
        RAISE EXCEPTION 'injected failure: % of %', step, code;
    END IF;
END
$$;

CREATE FUNCTION test_fail_ware_color_size() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM test_fail_point('WareInfoColorSize', ware_code(NEW.WareID));
    RETURN NEW;
END
$$;
CREATE TRIGGER wareinfocolorsize_fail_point BEFORE INSERT ON WareInfoColorSize
    FOR EACH ROW EXECUTE FUNCTION test_fail_ware_color_size();

CREATE FUNCTION test_fail_client_linkman() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF NEW.LinkManDuty IS DISTINCT FROM OLD.LinkManDuty
       OR NEW.LinkManMovePhone IS DISTINCT FROM OLD.LinkManMovePhone THEN
        PERFORM test_fail_point('ClientInfo LinkMan', NEW.CodeName);
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER clientinfo_fail_point BEFORE UPDATE ON ClientInfo
    FOR EACH ROW EXECUTE FUNCTION test_fail_client_linkman();
