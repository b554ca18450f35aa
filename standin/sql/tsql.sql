-- T-SQL functions and operators that PostgreSQL lacks, under their T-SQL names, so that the
-- server's T-SQL runs on the stand-in as written (the translation step in db/ leaves them alone).
-- Loaded into master and every account database before their own files.

-- ISNULL(a, b): a, or b when a is NULL.
CREATE FUNCTION isnull(anycompatible, anycompatible) RETURNS anycompatible
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS 'SELECT COALESCE($1, $2)';

-- LEN(text): the length without trailing blanks.
CREATE FUNCTION len(text) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$SELECT length(rtrim($1, ' '))$$;

-- GETDATE(): the server's local date and time, to the millisecond.
CREATE FUNCTION getdate() RETURNS timestamp(3)
LANGUAGE sql STABLE PARALLEL SAFE AS 'SELECT localtimestamp(3)';

-- ROUND(float, n): PostgreSQL rounds only numeric to n places.
CREATE FUNCTION round(double precision, integer) RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT round($1::numeric, $2)::double precision';

-- text + text concatenates; NULL + 'x' is NULL, as with CONCAT_NULL_YIELDS_NULL ON.
CREATE FUNCTION tsql_concat(text, text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS 'SELECT $1 || $2';
CREATE OPERATOR + (LEFTARG = text, RIGHTARG = text, FUNCTION = tsql_concat);

-- A procedure's result code and out values. SQL Server answers them after the rows a procedure
-- produces; the stand-in's procedure is a function that returns its rows and leaves the code and
-- each out value with tsql_out, and the statement after the call (written by the translation)
-- reads each once with tsql_take, which clears it, so no value is left for the next call.
CREATE FUNCTION tsql_out(name text, value text) RETURNS void
LANGUAGE sql AS $$
    SELECT set_config('tsql.' || lower(name), CASE WHEN value IS NULL THEN '' ELSE 'v:' || value END, false)
$$;

CREATE FUNCTION tsql_take(name text) RETURNS text
LANGUAGE plpgsql AS $$
DECLARE
    kept text := current_setting('tsql.' || lower(name), true);
BEGIN
    PERFORM set_config('tsql.' || lower(name), '', false);
    RETURN CASE WHEN kept LIKE 'v:%' THEN substr(kept, 3) END;
END
$$;
