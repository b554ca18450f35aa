-- Account database of the stand-in: the number sequence of each bill type and the procedure that
-- serves it.

-- The last sequence value handed out per bill type (no row: 0).
CREATE TABLE BillNumberSequence (
    BillType  integer NOT NULL UNIQUE,
    LastValue integer NOT NULL DEFAULT 0
);

-- P_GetBillNumber(@OperatorID, @CompanyID, @nWork, @nBillType, @szDate, @szNumberIn, @szNumber OUTPUT)
--   work 1: checks @szNumberIn against the numbers of the type's stored bills (either master table):
--           answers it back with 0 when no bill has it, and the empty text with -1 when one has (or it
--           is empty);
--   work 2: answers the last used value of the type's sequence (decimal text) with 0;
--   work 4: advances the sequence by one and answers the new value with 0; concurrent advances each
--           get their own value (the row is locked by the update);
--   any other work, or a bill type below 1: the empty text with -1.
CREATE FUNCTION bill_number_work(work integer, bill_type integer, number_in text)
RETURNS TABLE (code integer, answer text)
LANGUAGE plpgsql AS $$
DECLARE
    taken     boolean;
    seq_value integer;
BEGIN
    IF coalesce(bill_type, 0) < 1 THEN
        RETURN QUERY SELECT -1, ''::text;
        RETURN;
    END IF;
    CASE work
    WHEN 1 THEN
        SELECT EXISTS (SELECT 1 FROM BillMasterAll AS m WHERE m.BillType = bill_type
                                                      AND m.Number = number_in)
            OR EXISTS (SELECT 1 FROM BillMasterOrder AS m WHERE m.BillType = bill_type
                                                        AND m.Number = number_in)
          INTO taken;
        IF taken OR coalesce(number_in, '') = '' THEN
            RETURN QUERY SELECT -1, ''::text;
        ELSE
            RETURN QUERY SELECT 0, number_in;
        END IF;
    WHEN 2 THEN
        SELECT s.LastValue INTO seq_value FROM BillNumberSequence AS s WHERE s.BillType = bill_type;
        RETURN QUERY SELECT 0, coalesce(seq_value, 0)::text;
    WHEN 4 THEN
        INSERT INTO BillNumberSequence AS s (BillType, LastValue) VALUES (bill_type, 1)
        ON CONFLICT (BillType) DO UPDATE SET LastValue = s.LastValue + 1
        RETURNING s.LastValue INTO seq_value;
        RETURN QUERY SELECT 0, seq_value::text;
    ELSE
        RETURN QUERY SELECT -1, ''::text;
    END CASE;
END
$$;

CREATE FUNCTION P_GetBillNumber(
    operatorid text DEFAULT '', companyid text DEFAULT '', nwork integer DEFAULT 0,
    nbilltype integer DEFAULT 0, szdate text DEFAULT '', sznumberin text DEFAULT '',
    sznumber text DEFAULT '')
RETURNS SETOF integer
LANGUAGE plpgsql AS $$
DECLARE
    w record;
BEGIN
    SELECT * INTO w FROM bill_number_work(nwork, nbilltype, sznumberin);
    PERFORM tsql_out('return_value', w.code::text), tsql_out('sznumber', w.answer);
END
$$;
