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
