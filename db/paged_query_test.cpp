/*
 * Checks the text the database layer sends or connects with, comparing strings in memory; no case
 * opens a connection. The paging cases build a PageSelect and inspect the totals and page
 * statements made from it, in full where the whole shape matters and by fragment where one number
 * or clause does. The procedure case chains ProcCallBatch into PrepareSql, the same path
 * TStoredProc::ExecProc takes through Run. The remaining cases cover column-name parsing, the
 * edition lookups TSqlPool::Init relies on, and the address and connection string GetConnection
 * uses.
 */
#include "db/paged_query.h"

#include <gtest/gtest.h>

#include <climits>

#include "db/editions.h"
#include "db/sql_pool.h"

namespace torvik::db {
namespace {

// Spacing matters here: from brings its own leading blank while where has none, and the expected
// statements show exactly one blank at each joint. groupFields stays empty, so no GROUP BY is
// expected.
PageSelect WareList() {
  PageSelect s;
  s.select = "SELECT A.IndexID,A.SelfID,A.LongName";
  s.from = " FROM WareInfo A";
  s.where = "WHERE A.Deleted = 0 AND A.ParentID = :parentid";
  s.idFields = {"A.IndexID"};
  s.orderFields = {"A.ParentID", "A.OrderNo DESC"};
  return s;
}

TEST(PagingSql, TotalsStatementInTsql) {
  const auto s = WareList();
  // Each entry is an expression followed by its alias: the inner SELECT sums the expression, the
  // outer one sums the alias again. The empty third entry must add neither a column nor a stray
  // comma.
  EXPECT_EQ(
      TotalsStatement(s, {"B.Quantity Quantity", "A.prepprice4*B.Quantity RetailSumTo", ""}),
      "SELECT ISNULL(SUM(Quantity),0) Quantity,ISNULL(SUM(RetailSumTo),0) RetailSumTo,COUNT(1) TotalNum FROM "
      "(SELECT ISNULL(SUM(B.Quantity),0) Quantity,ISNULL(SUM(A.prepprice4*B.Quantity),0) RetailSumTo FROM "
      "WareInfo A WHERE A.Deleted = 0 AND A.ParentID = :parentid) A");
  // Without sums the derived table still needs a named column, so it selects the constant 1 and
  // the outer COUNT(1) counts its rows.
  EXPECT_EQ(
      TotalsStatement(s, {}),
      "SELECT COUNT(1) TotalNum FROM (SELECT 1 TotalNum FROM WareInfo A WHERE A.Deleted = 0 AND A.ParentID = "
      ":parentid) A");
}

TEST(PagingSql, PageStatementInTsql) {
  // Pages count from zero. Page 1 of size 30 over 57 rows reads the first (1 + 1) * 30 = 60 rows
  // in order, then takes 57 - 30 = 27 from the far end by reversing that order.
  const auto plan = PageStatement(WareList(), 1, 30, 57);
  // The order columns travel with the id, stripped of DESC, because the reversed sort outside can
  // only refer to columns the derived table exposes.
  EXPECT_EQ(plan.idSqlA, "A.IndexID,A.ParentID,A.OrderNo");
  EXPECT_EQ(plan.idSqlB, "ot.IndexID");
  EXPECT_EQ(plan.joinSql, "A.IndexID=jt.IndexID");
  EXPECT_EQ(plan.orderSqlA, "A.ParentID,A.OrderNo DESC");
  // Each direction is flipped, and a field without one counts as ascending. The joined statement
  // repeats the original ORDER BY, since the ids were picked in reverse.
  EXPECT_EQ(plan.orderSqlB, "ot.ParentID DESC,ot.OrderNo ASC");
  EXPECT_EQ(
      plan.sql,
      "SELECT A.IndexID,A.SelfID,A.LongName FROM WareInfo A INNER JOIN (SELECT TOP 27 ot.IndexID FROM "
      "(SELECT "
      "TOP 60 A.IndexID,A.ParentID,A.OrderNo FROM WareInfo A WHERE A.Deleted = 0 AND A.ParentID = :parentid "
      "ORDER BY A.ParentID,A.OrderNo DESC) ot ORDER BY ot.ParentID DESC,ot.OrderNo ASC) jt ON "
      "A.IndexID=jt.IndexID WHERE A.Deleted = 0 AND A.ParentID = :parentid ORDER BY A.ParentID,A.OrderNo "
      "DESC");
}

// The outer TOP is the rows left on the page, held between 0 and the page size; the inner one
// ignores the row count. Page 2 of 57 rows would give 57 - 60 = -3, which SQL Server rejects as a
// TOP, so 0 is expected.
TEST(PagingSql, PageWindow) {
  struct Case {
    int page, size, rows;
    const char* outerTop;
    const char* innerTop;
  } cases[] = {
      {0, 30, 57, "TOP 30 ot.", "TOP 30 A."}, {1, 30, 57, "TOP 27 ot.", "TOP 60 A."},
      {2, 30, 57, "TOP 0 ot.", "TOP 90 A."},  {0, 30, 0, "TOP 0 ot.", "TOP 30 A."},
      {0, 30, 30, "TOP 30 ot.", "TOP 30 A."}, {1, 30, 60, "TOP 30 ot.", "TOP 60 A."},
  };
  for (const auto& c : cases) {
    const auto sql = PageStatement(WareList(), c.page, c.size, c.rows).sql;
    EXPECT_NE(sql.find(c.outerTop), std::string::npos) << c.page << "/" << c.rows << ": " << sql;
    EXPECT_NE(sql.find(c.innerTop), std::string::npos) << c.page << "/" << c.rows;
  }
}

// BillID is both id and first order field; listing it twice would give the derived table a
// duplicate column name, which SQL Server refuses. BillDate joins the GROUP BY because T-SQL lets
// a grouped query select or sort a plain column only if it is grouped.
TEST(PagingSql, IdFieldInTheOrderAppearsOnceAndGroupClauseGrows) {
  PageSelect s;
  s.select = "SELECT A.BillID,SUM(B.Qty) Qty";
  s.from = " FROM BillMaster A JOIN BillDetail B ON B.BillID = A.BillID";
  s.idFields = {"A.BillID"};
  s.orderFields = {"A.BillID DESC", "A.BillDate"};
  s.groupFields = {"A.BillID"};
  const auto plan = PageStatement(s, 0, 10, 5);
  EXPECT_EQ(plan.idSqlA, "A.BillID,A.BillDate");
  EXPECT_NE(plan.sql.find("GROUP BY A.BillID,A.BillDate"), std::string::npos) << plan.sql;
  // The totals keep the caller's grouping alone: adding BillDate could split a group and raise the
  // count.
  EXPECT_EQ(TotalsStatement(s, {}).find("A.BillDate"), std::string::npos);
  EXPECT_NE(TotalsStatement(s, {}).find("GROUP BY A.BillID)"), std::string::npos);
}

TEST(PagingSql, PageNumbersNearIntMaxDoNotOverflow) {
  // (page + 1) * size in 32 bits would wrap to a negative TOP.
  const auto sql = PageStatement(WareList(), INT_MAX, 30, 57).sql;
  // (2147483647 + 1) * 30 = 64424509440, so the product needs 64 bits.
  EXPECT_NE(sql.find("SELECT TOP 64424509440 A."), std::string::npos) << sql;
  EXPECT_NE(sql.find("SELECT TOP 0 ot."), std::string::npos) << sql;
}

TEST(ProcedureCall, BatchInTsql) {
  // Covers the three directions, plus a name without "@", which must yield the same "@Mode = "
  // form. Placeholders are numbered by position in this list, so the pure output @Msg uses up
  // index 2 but has no :p2 to bind.
  const std::vector<ProcParam> params = {{"@BillID", ProcParam::Dir::In, ""},
                                         {"@NewID", ProcParam::Dir::InOut, "int"},
                                         {"@Msg", ProcParam::Dir::Out, "nvarchar(200)"},
                                         {"Mode", ProcParam::Dir::In, ""}};
  const auto tsql = ProcCallBatch("P_Save", params);
  EXPECT_EQ(
      tsql,
      "SET NOCOUNT ON; DECLARE @RETURN_VALUE int, @p1 int = :p1, @p2 nvarchar(200); EXEC @RETURN_VALUE = "
      "P_Save @BillID = :p0, @NewID = @p1 OUTPUT, @Msg = @p2 OUTPUT, @Mode = :p3; SELECT @RETURN_VALUE "
      "AS RETURN_VALUE, @p1 AS [NewID], @p2 AS [Msg]");
  const auto sqlServer = PrepareSql(tsql, SqlDialect::SqlServer);
  // Names follow their appearance in the text, not the parameter list: p1 is read in the DECLARE,
  // ahead of p0 in the EXEC. Values are bound to the "?" marks in this order.
  EXPECT_EQ(sqlServer.names, (std::vector<std::string>{"p1", "p0", "p3"}));
  // The stand-in's procedure is a function answering the result code and out values.
  const auto pg = PrepareSql(tsql, SqlDialect::PostgreSql);
  EXPECT_EQ(
      pg.text,
      "SELECT * FROM P_Save(billid => ?, newid => CAST(? AS integer), mode => ?); SELECT "
      "CAST(tsql_take('return_value') AS "
      "integer) AS RETURN_VALUE, CAST(tsql_take('newid') AS integer) AS \"newid\", CAST(tsql_take('msg') AS "
      "varchar(200)) AS \"msg\"");
  // The PostgreSQL text has no DECLARE, so p1 moves back behind p0; the same batch therefore needs
  // a different binding order per dialect.
  EXPECT_EQ(pg.names, (std::vector<std::string>{"p0", "p1", "p3"}));
}

TEST(PagingSql, ColumnNamesOfDefinitions) {
  // The comma inside numeric(18,4) must not start a new column.
  EXPECT_EQ(ColumnNamesOf("Name nvarchar(50), Qty numeric(18,4),Price money"),
            (std::vector<std::string>{"Name", "Qty", "Price"}));
  // A leading comma yields no empty name, and brackets stay part of the name.
  EXPECT_EQ(ColumnNamesOf(",[SelfID] [VARCHAR](25),[Quantity] [numeric] (28, 8)"),
            (std::vector<std::string>{"[SelfID]", "[Quantity]"}));
}

TEST(Editions, CatalogueTablesAndClientCodes) {
  // SE and CX map to other letters, ST and CY, for both tables and client code. An unknown or
  // empty code falls back to the AccountList tables, yet its client code comes back unchanged.
  struct Case {
    const char* code;
    const char* first;
    const char* second;
    const char* client;
  } cases[] = {
      {"VK", "AccountVK", "AccountVK2", "VK"},     {"SE", "AccountST", "AccountST2", "ST"},
      {"CX", "AccountCY", "AccountCY2", "CY"},     {"PF", "AccountPF", "AccountPF2", "PF"},
      {"ZZ", "AccountList", "AccountList2", "ZZ"}, {"", "AccountList", "AccountList2", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditionOf(c.code).firstCatalogue, c.first) << c.code;
    EXPECT_EQ(EditionOf(c.code).secondCatalogue, c.second) << c.code;
    EXPECT_EQ(ClientVersionOf(c.code), c.client) << c.code;
  }
}

TEST(DbAddress, SplitAndConnectionString) {
  struct Case {
    const char* url;
    const char* host;
    // A missing or unparsable port leaves the 1433 that DbAddress starts with.
    int port;
  } cases[] = {{"10.0.0.5,1500", "10.0.0.5", 1500},
               {"10.0.0.5", "10.0.0.5", 1433},
               {"10.0.0.5,abc", "10.0.0.5", 1433}};
  for (const auto& c : cases) {
    EXPECT_EQ(SplitDBUrl(c.url).host, c.host);
    EXPECT_EQ(SplitDBUrl(c.url).port, c.port) << c.url;
  }
}

TEST(DbAddress, ConnectionStringPerDriverFamily) {
  // Left untouched on purpose of the comparison: its expected string pins the default driver name
  // and dialect.
  DbConfig freetds;
  DbConfig ms18;
  ms18.driver = "ODBC Driver 18 for SQL Server";
  DbConfig ms17;
  ms17.driver = "ODBC Driver 17 for SQL Server";
  ms17.encrypt = "no";
  ms17.trustServerCertificate = true;
  // The path holds no "freetds"; DriverFamilyOf recognises it by "tdsodbc".
  DbConfig byPath;
  byPath.driver = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
  DbConfig pg;
  pg.driver = "PostgreSQL Unicode";
  // The dialect decides the family before the driver name is looked at.
  pg.dialect = SqlDialect::PostgreSql;
  // A value is braced if it holds one of ; { } = or has blanks at its ends, and a closing brace
  // inside is doubled: p;w}d becomes {p;w}}d}. The driver name is braced regardless.
  struct Case {
    const char* name;
    const DbConfig& config;
    const char* password;
    const char* expected;
  } cases[] = {
      {"FreeTDS: host and port apart", freetds, "secret",
       "DRIVER={FreeTDS};SERVER=db;PORT=1500;DATABASE=账套;UID=sa;PWD=secret;TDS_Version=7.4;ClientCharset="
       "UTF-8;"
       "APP=Torvik;"},
      {"FreeTDS: ; and } braced, } doubled", freetds, "p;w}d",
       "DRIVER={FreeTDS};SERVER=db;PORT=1500;DATABASE=账套;UID=sa;PWD={p;w}}d};TDS_Version=7.4;ClientCharset="
       "UTF-8;"
       "APP=Torvik;"},
      {"FreeTDS by its library", byPath, "a=b",
       "DRIVER={/usr/lib/x86_64-linux-gnu/odbc/"
       "libtdsodbc.so};SERVER=db;PORT=1500;DATABASE=账套;UID=sa;PWD={a=b};"
       "TDS_Version=7.4;ClientCharset=UTF-8;APP=Torvik;"},
      {"Driver 18: host,port, encrypted and checked by default", ms18, "x}=;y",
       "DRIVER={ODBC Driver 18 for SQL Server};Server=db,1500;Database=账套;UID=sa;PWD={x}}=;y};Encrypt=yes;"
       "TrustServerCertificate=no;APP=Torvik;"},
      {"Driver 17 as configured", ms17, " lead",
       "DRIVER={ODBC Driver 17 for SQL Server};Server=db,1500;Database=账套;UID=sa;PWD={ lead};Encrypt=no;"
       "TrustServerCertificate=yes;APP=Torvik;"},
      {"the stand-in", pg, "",
       "DRIVER={PostgreSQL Unicode};SERVER=db;PORT=1500;DATABASE=账套;UID=sa;PWD=;BoolsAsChar=0;"
       "TextAsLongVarchar=0;MaxVarcharSize=8190;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildConnectionString(c.config, {"db", 1500}, "账套", "sa", c.password), c.expected) << c.name;
  EXPECT_EQ(DriverFamilyOf(freetds), DriverFamily::FreeTds);
  EXPECT_EQ(DriverFamilyOf(ms18), DriverFamily::Microsoft);
  EXPECT_EQ(DriverFamilyOf(pg), DriverFamily::PostgreSql);
}

}  // namespace
}  // namespace torvik::db
