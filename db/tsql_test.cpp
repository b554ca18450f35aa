/*
 * Pins down what PrepareSql makes of a T-SQL batch under each dialect: the text to send, the
 * parameter names in the order of their placeholders, or the refusal it throws. Batches that must
 * pass go through Pg and are compared character for character, so a change in the translator's
 * spacing or quoting fails here as well. Batches that must be refused go through RefusalOf, which
 * turns the exception into text, and a table row names a part of that text. Some tables run under
 * both dialects, for rules that hold whatever the database; others run under PostgreSQL alone, for
 * T-SQL that only the translation turns down.
 */
#include "db/tsql.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/paged_query.h"

namespace torvik::db {
namespace {

using ::testing::HasSubstr;

// An SqlRefused is left to escape, so a row that should translate but is refused ends its test at
// once and the rows after it do not run.
PreparedSql Pg(std::string_view tsql) {
  return PrepareSql(tsql, SqlDialect::PostgreSql);
}

// What every refusal says, whatever the database: the construct and where it stands.
std::string RefusalOf(std::string_view tsql, SqlDialect dialect) {
  // Only SqlRefused counts as a refusal. Another exception type escapes and fails the test instead
  // of passing for one.
  try {
    PrepareSql(tsql, dialect);
  } catch (const SqlRefused& e) {
    return e.what();
  }
  // No expected refusal in the tables is a part of this text, so a batch that is wrongly accepted
  // fails its HasSubstr and shows up as "<accepted>".
  return "<accepted>";
}

// The expected texts also fix the printed form: single blanks, blanks around "=", bare names as
// written, and bracketed or # names lower-cased inside double quotes. PostgreSQL folds bare names
// to lower case but keeps quoted ones, so [Order] has to become "order" to meet a column that was
// created without quotes.
TEST(TsqlToPostgres, Translations) {
  struct Case {
    const char* name;
    const char* tsql;
    // In the procedure call batch, @p2 is passed only as OUTPUT without a value, so the call
    // leaves it out, and its result is fetched as tsql_take('msg'), by the name of the parameter
    // and not of the variable. WAITFOR times become seconds: '0:1:2' is 60 + 2 = 62.000, and
    // '23:59:59.997' is 82800 + 3540 + 59.997 = 86399.997.
    const char* pg;
    // One lower-cased name for each "?", repeats kept, because values are bound by position: ":Id"
    // and ":id" give {"id", "id"}. The order is that of the translated text, not of the source. In
    // the procedure call batch :p1 stands first, in the DECLARE, yet the names are {"p0", "p1"},
    // since the call's first argument takes :p0.
    std::vector<std::string> names;
  } cases[] = {
      {"placeholders and names",
       "SELECT A.SelfID, A.[Order] FROM WareInfo A WHERE A.SelfID = :Id AND B = :id",
       "SELECT A.SelfID, A.\"order\" FROM WareInfo A WHERE A.SelfID = ? AND B = ?",
       {"id", "id"}},
      {"TOP at the end of its SELECT",
       "SELECT TOP 1 subvalue FROM SystemOption WHERE subname = :n",
       "SELECT subvalue FROM SystemOption WHERE subname = ? LIMIT 1",
       {"n"}},
      {"TOP in derived tables",
       "SELECT A.X FROM T A INNER JOIN (SELECT TOP 27 ot.ID FROM (SELECT TOP 60 A.ID FROM T A ORDER BY A.ID) "
       "ot "
       "ORDER BY ot.ID DESC) jt ON A.ID=jt.ID ORDER BY A.ID",
       "SELECT A.X FROM T A INNER JOIN (SELECT ot.ID FROM (SELECT A.ID FROM T A ORDER BY A.ID LIMIT 60) ot "
       "ORDER "
       "BY ot.ID DESC LIMIT 27) jt ON A.ID = jt.ID ORDER BY A.ID",
       {}},
      {"TOP (:n) and DISTINCT",
       "SELECT DISTINCT TOP (:n) A.ID FROM T A WHERE A.X IN (SELECT TOP 1 Y FROM U)",
       "SELECT DISTINCT A.ID FROM T A WHERE A.X IN (SELECT Y FROM U LIMIT 1) LIMIT ?",
       {"n"}},
      {"LIKE ignores case",
       "SELECT 1 FROM T WHERE A LIKE :a AND B NOT LIKE 'x%'",
       "SELECT 1 FROM T WHERE A ILIKE ? AND B NOT ILIKE 'x%'",
       {"a"}},
      {"functions and national text",
       "SELECT ISNULL(SUM(A.Qty), 0) Qty, COUNT(1) TotalNum, N'中文' + A.Name AS n FROM F_WareInfoEx(:Op) A",
       "SELECT ISNULL(SUM(A.Qty), 0) Qty, COUNT(1) TotalNum, '中文' + A.Name AS n FROM F_WareInfoEx(?) A",
       {"op"}},
      {"schema-qualified function",
       "SELECT dbo.F_GetAccountOpposite(:Key) AS LongName",
       "SELECT dbo.F_GetAccountOpposite(?) AS LongName",
       {"key"}},
      {"CAST maps the type",
       "SELECT CAST(:v AS nvarchar(20)), CAST(A.X AS [int]) FROM T A",
       "SELECT CAST(? AS varchar(20)), CAST(A.X AS integer) FROM T A",
       {"v"}},
      {"@@SPID", "SELECT @@SPID AS pid", "SELECT pg_backend_pid() AS pid", {}},
      {"comments and blanks go", "SELECT /* :x */ 1 -- :y\n , 'a:b' ", "SELECT 1, 'a:b'", {}},
      {"INSERT VALUES into a table with a column list",
       "INSERT INTO ColorGroupDetail (GroupID, [Order]) VALUES (:g, 5)",
       "INSERT INTO ColorGroupDetail (GroupID, \"order\") VALUES (?, 5)",
       {"g"}},
      {"UPDATE and DELETE",
       "UPDATE T SET A = :a WHERE B = 1; DELETE FROM T WHERE B = :b",
       "UPDATE T SET A = ? WHERE B = 1; DELETE FROM T WHERE B = ?",
       {"a", "b"}},
      {"work table",
       "CREATE TABLE #T_AB (ID int IDENTITY(1,1) NOT NULL,[SelfID] [VARCHAR](25),[NodeSum] [int],[Qty] "
       "[numeric] (28, 8), Name nvarchar(max) NULL, At datetime, Flag bit DEFAULT 0)",
       "CREATE TEMPORARY TABLE \"#t_ab\" (ID integer GENERATED ALWAYS AS IDENTITY (START WITH 1 INCREMENT BY "
       "1) "
       "NOT NULL, \"selfid\" varchar(25), \"nodesum\" integer, \"qty\" numeric(28,8), Name text NULL, At "
       "timestamp(3), Flag boolean DEFAULT 0)",
       {}},
      {"renumbering a work table",
       "ALTER TABLE #T_AB DROP COLUMN ID; ALTER TABLE #T_AB ADD ID int IDENTITY(1,1) NOT NULL",
       "ALTER TABLE \"#t_ab\" DROP COLUMN ID; ALTER TABLE \"#t_ab\" ADD COLUMN ID integer GENERATED ALWAYS "
       "AS "
       "IDENTITY (START WITH 1 INCREMENT BY 1) NOT NULL",
       {}},
      {"filling a work table from a procedure",
       "INSERT INTO #T_AB ([SelfID],[Qty]) EXEC P_QueryRows @OperatorID = :op, @Mode = N'全', @N = -1",
       "INSERT INTO \"#t_ab\" (\"selfid\", \"qty\") SELECT * FROM P_QueryRows(operatorid => ?, mode => '全', "
       "n => "
       "- 1)",
       {"op"}},
      {"work table read and dropped",
       "SELECT * FROM #T_AB WHERE ID BETWEEN :low AND :high ORDER BY ID DESC; DROP TABLE #T_AB",
       "SELECT * FROM \"#t_ab\" WHERE ID BETWEEN ? AND ? ORDER BY ID DESC; DROP TABLE \"#t_ab\"",
       {"low", "high"}},
      {"procedure rows", "EXEC dbo.P_Rows", "SELECT * FROM dbo.P_Rows()", {}},
      {"arguments by position, then by name",
       "INSERT INTO #T_AB ([A]) EXEC P_Report;1 :op, N'L', -2, @Mode = :mode",
       "INSERT INTO \"#t_ab\" (\"a\") SELECT * FROM P_Report(?, 'L', - 2, mode => ?)",
       {"op", "mode"}},
      {"procedure number 1 is the procedure",
       "INSERT INTO #T_AB ([A]) EXEC P_Prices;1 @Mode = :mode; DROP TABLE #T_AB",
       "INSERT INTO \"#t_ab\" (\"a\") SELECT * FROM P_Prices(mode => ?); DROP TABLE \"#t_ab\"",
       {"mode"}},
      {"procedure call batch",
       "SET NOCOUNT ON; DECLARE @RETURN_VALUE int, @p1 nvarchar(100) = :p1, @p2 int; EXEC @RETURN_VALUE = "
       "P_Save @OperatorID = :p0, @NewID = @p1 OUTPUT, @Msg = @p2 OUTPUT, @Mode = N'I'; SELECT @RETURN_VALUE "
       "AS "
       "RETURN_VALUE, @p1 AS [NewID], @p2 AS [Msg]",
       "SELECT * FROM P_Save(operatorid => ?, newid => CAST(? AS varchar(100)), mode => 'I'); SELECT "
       "CAST(tsql_take('return_value') AS "
       "integer) AS RETURN_VALUE, CAST(tsql_take('newid') AS varchar(100)) AS \"newid\", "
       "CAST(tsql_take('msg') AS "
       "integer) AS \"msg\"",
       {"p0", "p1"}},
      {"procedure call without parameters",
       "DECLARE @RETURN_VALUE int; EXEC @RETURN_VALUE = P_Nothing; SELECT @RETURN_VALUE AS RETURN_VALUE",
       "SELECT * FROM P_Nothing(); SELECT CAST(tsql_take('return_value') AS integer) AS RETURN_VALUE",
       {}},
      {"SET NOCOUNT alone", "SET NOCOUNT ON; SELECT 1", "SELECT 1", {}},
      {"WAITFOR", "WAITFOR DELAY '00:00:01.5'", "DO $$BEGIN PERFORM pg_sleep(1.500); END$$", {}},
      {"WAITFOR, longest",
       "WAITFOR DELAY '23:59:59.997'",
       "DO $$BEGIN PERFORM pg_sleep(86399.997); END$$",
       {}},
      {"WAITFOR, one-digit parts", "WAITFOR DELAY '0:1:2'", "DO $$BEGIN PERFORM pg_sleep(62.000); END$$", {}},
  };
  for (const auto& c : cases) {
    // The expectations below do not stop the loop, so one run can report several rows, and the
    // trace tells which row each failure belongs to.
    SCOPED_TRACE(c.name);
    const auto p = Pg(c.tsql);
    EXPECT_EQ(p.text, c.pg);
    EXPECT_EQ(p.names, c.names);
  }
}

// Ties the translator to the statements the paging code builds, so that neither side can change
// its form without the other.
TEST(TsqlToPostgres, PagingStatementsTranslate) {
  PageSelect s;
  s.select = "SELECT A.IndexID,A.LongName";
  s.from = " FROM F_WareInfoEx(:OperatorID) A";
  s.where = "WHERE A.SelfID LIKE :Parent";
  s.idFields = {"A.IndexID"};
  s.orderFields = {"A.ParentID", "A.OrderNo DESC"};
  // The arguments are page 1 counted from 0, 30 rows a page and 57 rows in total. The innermost
  // SELECT takes the first (1 + 1) * 30 = 60 rows, of which 57 exist. Read backwards, the first 57
  // - 30 = 27 of them are rows 31 to 57, the short last page.
  const auto page = Pg(PageStatement(s, 1, 30, 57).sql);
  // The innermost SELECT carries the order fields beside the ID because the level above must sort
  // by them in reverse: ParentID turns to DESC, and OrderNo DESC turns to ASC. The outer ORDER BY
  // is needed again, since joining to jt promises no order.
  EXPECT_EQ(
      page.text,
      "SELECT A.IndexID, A.LongName FROM F_WareInfoEx(?) A INNER JOIN (SELECT ot.IndexID FROM (SELECT "
      "A.IndexID, A.ParentID, A.OrderNo FROM F_WareInfoEx(?) A WHERE A.SelfID ILIKE ? ORDER BY A.ParentID, "
      "A.OrderNo DESC LIMIT 60) ot ORDER BY ot.ParentID DESC, ot.OrderNo ASC LIMIT 27) jt ON "
      "A.IndexID = jt.IndexID WHERE A.SelfID ILIKE ? ORDER BY A.ParentID, A.OrderNo DESC");
  // The FROM and WHERE parts each stand twice in the page statement, so each name is bound twice.
  // Both FROM clauses come before the first WHERE, which gives this order.
  EXPECT_EQ(page.names, (std::vector<std::string>{"operatorid", "operatorid", "parent", "parent"}));
  // The order fields must stay out of the totals: a derived table with ORDER BY and no TOP is
  // refused by the SQL Server rules whatever the database.
  EXPECT_EQ(Pg(TotalsStatement(s, {"B.Qty Qty"})).text,
            "SELECT ISNULL(SUM(Qty), 0) Qty, COUNT(1) TotalNum FROM (SELECT ISNULL(SUM(B.Qty), 0) Qty FROM "
            "F_WareInfoEx(?) A WHERE A.SelfID ILIKE ?) A");
}

// For SQL Server only the named parameters change. The :x in a comment and the ':c' in a literal
// are no parameters, so b is the only name. The line break after "-- c" has to survive too, or the
// comment would swallow the AND that follows it.
TEST(TsqlToPostgres, SqlServerGetsTheTextAsWritten) {
  const char* tsql = "SELECT TOP 1 A.[Order], N'中' FROM T A /* :x */ WHERE A.B LIKE :b -- c\n AND C = ':c'";
  const auto p = PrepareSql(tsql, SqlDialect::SqlServer);
  EXPECT_EQ(p.text, "SELECT TOP 1 A.[Order], N'中' FROM T A /* :x */ WHERE A.B LIKE ? -- c\n AND C = ':c'");
  EXPECT_EQ(p.names, (std::vector<std::string>{"b"}));
}

// The first table holds what is refused under both dialects, the second what is refused only when
// the batch has to be translated. Refusing an unknown construct matters because passing it on
// unchanged could give an error, or another meaning, in PostgreSQL.
TEST(TsqlToPostgres, RefusesPostgreSqlAndUnknownTsql) {
  struct Case {
    const char* tsql;
    const char* says;  // part of the refusal
  } cases[] = {
      // PostgreSQL in product text, refused whatever the database.
      {"SELECT a::int FROM t", "\"::\""},
      {"SELECT a || b FROM t", "\"||\""},
      {"SELECT * FROM t WHERE a = $1", "\"$\""},
      {"SELECT * FROM t WHERE a = ?", "positional placeholder"},
      {"SELECT \"Order\" FROM t", "double-quoted name"},
      {"SELECT E'a\\n'", "escape string"},
      {"SELECT 'open", "unterminated string"},
      {"SELECT [open", "unterminated [name]"},
      {"SELECT 1 /* open", "unterminated comment"},
      {"SELECT (1", "unbalanced \"(\""},
      {"SELECT 1)", "unbalanced \")\""},
  };
  // Under SQL Server the text goes out as written, so these refusals have to come from the steps
  // both dialects share. A check moved into the translation would fail the SqlServer half of this
  // loop.
  for (const auto& c : cases)
    for (const auto dialect : {SqlDialect::SqlServer, SqlDialect::PostgreSql})
      EXPECT_THAT(RefusalOf(c.tsql, dialect), HasSubstr(c.says)) << c.tsql;

  // Several rows probe one limit each. The WAITFOR rows go just past a bound: hour 24, minute 60,
  // a fourth fraction digit, a missing part. "SELECT a FROM t;1" shows that ";1" is a procedure
  // number only after a procedure's name; elsewhere the semicolon ends the statement and "1"
  // begins a new one. The last row gives an output value another name than its parameter's, under
  // which the value could not be fetched.
  const Case pgOnly[] = {
      {"SELECT * FROM t LIMIT 5", "PostgreSQL syntax LIMIT"},
      {"SELECT * FROM t WHERE a ILIKE 'x'", "PostgreSQL syntax ILIKE"},
      {"INSERT INTO t (a) VALUES (1) RETURNING a", "PostgreSQL syntax RETURNING"},
      {"SELECT 1 FROM t WHERE f = true", "PostgreSQL syntax TRUE"},
      {"SELECT 1 FROM t WHERE f = FALSE", "PostgreSQL syntax FALSE"},
      {"SELECT now()", "function NOW"},
      {"SELECT CONVERT(varchar(10), d, 120) FROM t", "function CONVERT"},
      {"SELECT DATEADD(day, 1, d) FROM t", "function DATEADD"},
      {"WITH x AS (SELECT 1 a) SELECT a FROM x", "statement WITH"},
      {"SELECT a FROM t WITH (NOLOCK)", "WITH is not known"},
      {"SELECT a INTO #x FROM t", "SELECT ... INTO"},
      {"MERGE t USING u ON 1 = 1", "statement MERGE"},
      {"TRUNCATE TABLE t", "statement TRUNCATE"},
      {"BEGIN TRANSACTION", "statement BEGIN"},
      {"DECLARE @x int; SELECT @x", "procedure-call batch"},
      {"DECLARE @x int; EXEC @x = P_X; SELECT @x AS RETURN_VALUE", "declares @RETURN_VALUE"},
      {"SELECT @x", "variable @x"},
      {"SELECT TOP 10 PERCENT a FROM t", "PERCENT"},
      {"SELECT TOP 1 a FROM t UNION SELECT b FROM u", "TOP in a SELECT joined by UNION"},
      {"DELETE TOP (5) FROM t", "DELETE FROM table"},
      {"UPDATE TOP (5) t SET a = 1", "TOP outside SELECT"},
      {"DELETE t FROM t JOIN u ON 1 = 1", "DELETE FROM table"},
      {"UPDATE A SET x = 1 FROM t A", "UPDATE ... FROM"},
      {"CREATE TABLE T (a int)", "CREATE TABLE #name"},
      {"CREATE TABLE #t (a sql_variant)", "type SQL_VARIANT"},
      {"CREATE TABLE #t (a int PRIMARY KEY)", "column option PRIMARY"},
      {"DROP TABLE t", "DROP TABLE [IF EXISTS] #name"},
      {"SELECT * FROM ##g", "global temporary tables"},
      {"SELECT a ^ b FROM t", "operator ^"},
      {"EXEC P_X @A = 1, 2", "every one is"},
      {"EXEC P_X 1 2", "separated by commas"},
      {"EXEC P_X @A = :a OUTPUT", "OUTPUT arguments"},
      {"EXEC P_X;2 @A = :a", "procedure number 1"},
      {"SELECT a FROM t;1", "must begin with a keyword"},
      {"SET ANSI_NULLS ON", "SET NOCOUNT"},
      {"WAITFOR DELAY '0111111111111111110:00:01'", "less than 24 hours"},  // once an overflow
      {"WAITFOR DELAY '24:00:00'", "less than 24 hours"},
      {"WAITFOR DELAY '00:60:00'", "less than 24 hours"},
      {"WAITFOR DELAY '-1:00:00'", "less than 24 hours"},
      {"WAITFOR DELAY '00:00:01.1234'", "less than 24 hours"},
      {"WAITFOR DELAY '00:00:01x'", "less than 24 hours"},
      {"WAITFOR DELAY '00:00'", "less than 24 hours"},
      {"DECLARE @RETURN_VALUE int, @p1 int; EXEC @RETURN_VALUE = P_X @A = @p1 OUTPUT; SELECT @RETURN_VALUE "
       "AS "
       "RETURN_VALUE, @p1 AS [Other]",
       "under its parameter's name"},
  };
  for (const auto& c : pgOnly) {
    EXPECT_THAT(RefusalOf(c.tsql, SqlDialect::PostgreSql), HasSubstr(c.says)) << c.tsql;
  }
  // SQL Server gets T-SQL the translation does not know as written.
  EXPECT_EQ(RefusalOf("SELECT a FROM t WITH (NOLOCK)", SqlDialect::SqlServer), "<accepted>");
}

// Exercises CheckSqlServerRules through PrepareSql: first batches that break one rule each, then
// close neighbours that must pass, so that a rule can become neither looser nor stricter
// unnoticed.
TEST(SqlServerRules, RefusedWhateverTheDatabase) {
  std::string manyParams = "SELECT 1 WHERE 1 IN (";
  // Counts from 0 up to and including 2100, which makes :p0 to :p2100, 2101 placeholders and so
  // one more than the limit. The rule counts placeholders and not distinct names, so a repeated
  // name would count each time.
  for (int i = 0; i <= 2100; ++i) manyParams += (i ? ", :p" : ":p") + std::to_string(i);
  manyParams += ")";
  struct Case {
    const char* name;
    std::string tsql;
    const char* says;
  } cases[] = {
      {"# table created beside bound parameters",
       "CREATE TABLE #T (ID int IDENTITY(1,1) NOT NULL, A int); INSERT INTO #T (A) EXEC P_X @A = :a",
       "# table must be created by a batch without bound parameters"},
      {"# table made by SELECT INTO with parameters", "SELECT a INTO #T FROM t WHERE b = :b",
       "# table must be created"},
      {"too many parameters", manyParams, "binds 2101 parameters; SQL Server takes at most 2100"},
      {"TOP with a bare parameter", "SELECT TOP :n a FROM t", "TOP with a parameter needs parentheses"},
      {"ORDER BY in a derived table", "SELECT a FROM (SELECT a FROM t ORDER BY a) x",
       "ORDER BY in a sub-query or derived table without TOP"},
      {"ORDER BY in a sub-query", "SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY b)",
       "ORDER BY in a sub-query"},
      {"Chinese literal without N", "SELECT a FROM t WHERE b = '中文'", "must be written N'...'"},
  };
  // Under PostgreSQL these rows also prove that the rules run before the translation. SELECT ...
  // INTO #T is unknown to the translator, which would refuse it in other words, as the table above
  // shows for a batch without parameters.
  for (const auto& c : cases)
    for (const auto dialect : {SqlDialect::SqlServer, SqlDialect::PostgreSql})
      EXPECT_THAT(RefusalOf(c.tsql, dialect), HasSubstr(c.says)) << c.name;

  // What the rules allow.
  const char* allowed[] = {
      "CREATE TABLE #T (ID int IDENTITY(1,1) NOT NULL, A int)",         // alone, no parameters
      "INSERT INTO #T (A) EXEC P_X @A = :a",                            // filled by a later batch
      "SELECT a FROM (SELECT TOP 5 a FROM t ORDER BY a) x ORDER BY a",  // TOP orders its rows
      "SELECT ROW_NUMBER() OVER (ORDER BY a) n FROM t",                 // a window's order
      "SELECT a FROM t WHERE b = N'中文' AND c = 'ascii'",              // N'...' for Chinese
      "SELECT TOP (:n) a FROM t",                                       // TOP (:n)
  };
  // Accepted under PostgreSQL means that the translator knows the batch too. The window's ORDER BY
  // passes because the sub-query check starts only at a "(" followed by SELECT, and the outer
  // ORDER BY passes because it stands in no parentheses.
  for (const auto* tsql : allowed) {
    EXPECT_EQ(RefusalOf(tsql, SqlDialect::SqlServer), "<accepted>") << tsql;
    EXPECT_EQ(RefusalOf(tsql, SqlDialect::PostgreSql), "<accepted>") << tsql;
  }
  std::string exactly = "SELECT 1 WHERE 1 IN (";
  // Stops at :p2099, exactly 2100 placeholders: the limit itself is allowed.
  for (int i = 0; i < 2100; ++i) exactly += (i ? ", :p" : ":p") + std::to_string(i);
  // The closing parenthesis is added here; without it the batch would be refused as unbalanced and
  // the limit never tested.
  EXPECT_EQ(RefusalOf(exactly + ")", SqlDialect::SqlServer), "<accepted>");
}

TEST(SqlDialectName, Parsed) {
  EXPECT_EQ(SqlDialectFromName("SQLServer"), SqlDialect::SqlServer);
  EXPECT_EQ(SqlDialectFromName("postgresql"), SqlDialect::PostgreSql);
  // An unknown name throws instead of falling back to a dialect, which would send batches in the
  // wrong form.
  EXPECT_THROW(SqlDialectFromName("mysql"), std::invalid_argument);
}

}  // namespace
}  // namespace torvik::db
