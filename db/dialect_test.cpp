/*
 * Pins the exact SQL text built for both dialects, along with the edition lookup and the handling
 * of database addresses. The paging tests share WareList as input and compare whole statements or
 * search them for fragments, so even a changed space can fail them. The tests compare values and
 * open no connection, so they fix the form of the SQL and do not show that a server accepts it.
 */
#include "db/dialect.h"

#include <gtest/gtest.h>

#include "db/editions.h"
#include "db/paged_query.h"
#include "db/sql_pool.h"

namespace torvik::db {
namespace {

const SqlDialect kTsql(DialectKind::SqlServer);
const SqlDialect kPg(DialectKind::PostgreSql);

// The ID field is not among the order fields, so the inner select has to carry three columns. One
// order field has no direction and the other has DESC, which gives the reversal both cases to
// turn.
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
  // Sums are computed in the inner select under their aliases and summed again by alias outside,
  // where prefixes such as B. would no longer resolve.
  EXPECT_EQ(
      TotalsStatement(kTsql, s, {"B.Quantity Quantity", "A.prepprice4*B.Quantity RetailSumTo", ""}),
      "SELECT ISNULL(SUM(Quantity),0) Quantity,ISNULL(SUM(RetailSumTo),0) RetailSumTo,COUNT(1) TotalNum FROM "
      "(SELECT ISNULL(SUM(B.Quantity),0) Quantity,ISNULL(SUM(A.prepprice4*B.Quantity),0) RetailSumTo FROM "
      "WareInfo A WHERE A.Deleted = 0 AND A.ParentID = :parentid) A");
  // With no sums the inner select still needs a column, so it yields a constant 1 for the outer
  // COUNT.
  EXPECT_EQ(
      TotalsStatement(kTsql, s, {}),
      "SELECT COUNT(1) TotalNum FROM (SELECT 1 TotalNum FROM WareInfo A WHERE A.Deleted = 0 AND A.ParentID = "
      ":parentid) A");
  EXPECT_EQ(
      TotalsStatement(kPg, s, {"B.Quantity Quantity"}),
      "SELECT COALESCE(SUM(Quantity),0) Quantity,COUNT(1) TotalNum FROM (SELECT COALESCE(SUM(B.Quantity),0) "
      "Quantity FROM WareInfo A WHERE A.Deleted = 0 AND A.ParentID = :parentid) A");
}

TEST(PagingSql, PageStatementInTsql) {
  // Pages count from 0, so this is the second page of 30 out of 57 rows. The innermost select asks
  // for the first 60 and finds 57; the middle one reverses the order and takes 57 - 30 = 27, which
  // are rows 31 to 57. The outer join fetches the full columns for those IDs and restores the
  // forward order.
  const auto plan = PageStatement(kTsql, WareList(), 1, 30, 57);
  EXPECT_EQ(plan.idSqlA, "A.IndexID,A.ParentID,A.OrderNo");
  EXPECT_EQ(plan.idSqlB, "ot.IndexID");
  EXPECT_EQ(plan.joinSql, "A.IndexID=jt.IndexID");
  EXPECT_EQ(plan.orderSqlA, "A.ParentID,A.OrderNo DESC");
  // A field without a direction is ascending, so its reverse must spell out DESC.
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

TEST(PagingSql, PageWindow) {
  // The inner count is (page + 1) * size; the outer one is what is left for the page, held between
  // 0 and size. Page 2 of 57 rows leaves 57 - 60, which becomes 0, and page 1 of 60 rows leaves
  // exactly 30.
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
    const auto sql = PageStatement(kTsql, WareList(), c.page, c.size, c.rows).sql;
    // The endings "ot." and "A." tie a count to its select, so the right number at the wrong level
    // does not pass.
    EXPECT_NE(sql.find(c.outerTop), std::string::npos) << c.page << "/" << c.rows << ": " << sql;
    EXPECT_NE(sql.find(c.innerTop), std::string::npos) << c.page << "/" << c.rows;
  }
}

TEST(PagingSql, IdFieldInTheOrderAppearsOnceAndGroupClauseGrows) {
  PageSelect s;
  s.select = "SELECT A.BillID,SUM(B.Qty) Qty";
  s.from = " FROM BillMaster A JOIN BillDetail B ON B.BillID = A.BillID";
  s.idFields = {"A.BillID"};
  // BillDate is sorted on but not grouped. A grouped select can list it plainly just when GROUP BY
  // names it, so the page statement has to add it.
  s.orderFields = {"A.BillID DESC", "A.BillDate"};
  s.groupFields = {"A.BillID"};
  const auto plan = PageStatement(kTsql, s, 0, 10, 5);
  EXPECT_EQ(plan.idSqlA, "A.BillID,A.BillDate");
  EXPECT_NE(plan.sql.find("GROUP BY A.BillID,A.BillDate"), std::string::npos) << plan.sql;
  // The totals need no sort columns, so their grouping stays as given. Using the same s after
  // PageStatement also shows that the added field was not left in it.
  EXPECT_EQ(TotalsStatement(kTsql, s, {}).find("A.BillDate"), std::string::npos);
  EXPECT_NE(TotalsStatement(kTsql, s, {}).find("GROUP BY A.BillID)"), std::string::npos);
}

TEST(PagingSql, PostgreSqlUsesLimit) {
  const auto sql = PageStatement(kPg, WareList(), 0, 30, 57).sql;
  EXPECT_EQ(sql,
            "SELECT A.IndexID,A.SelfID,A.LongName FROM WareInfo A INNER JOIN (SELECT ot.IndexID FROM (SELECT "
            "A.IndexID,A.ParentID,A.OrderNo FROM WareInfo A WHERE A.Deleted = 0 AND A.ParentID = :parentid "
            "ORDER BY "
            "A.ParentID,A.OrderNo DESC LIMIT 30) ot ORDER BY ot.ParentID DESC,ot.OrderNo ASC LIMIT 30) jt ON "
            "A.IndexID=jt.IndexID WHERE A.Deleted = 0 AND A.ParentID = :parentid ORDER BY "
            "A.ParentID,A.OrderNo DESC");
}

TEST(Dialect, WorkTablesAndProcedureCalls) {
  EXPECT_EQ(kTsql.WorkTableName("AB12"), "#T_AB12");
  EXPECT_EQ(kPg.WorkTableName("AB12"), "T_AB12");
  EXPECT_EQ(kTsql.CreateWorkTable("#T_X", "Name nvarchar(50), Qty numeric(18,4)"),
            "CREATE TABLE #T_X (ID int IDENTITY(1,1) NOT NULL, Name nvarchar(50), Qty numeric(18,4))");
  EXPECT_EQ(kTsql.Quote("order"), "[order]");
  EXPECT_EQ(kPg.Quote("Order"), "\"order\"");

  // An In parameter stands on both sides of the returned ones, so that text order and parameter
  // order differ on SQL Server.
  const std::vector<ProcParam> params = {{"@BillID", ProcParam::Dir::In, ""},
                                         {"@NewID", ProcParam::Dir::InOut, "int"},
                                         {"@Msg", ProcParam::Dir::Out, "nvarchar(200)"},
                                         {"@Mode", ProcParam::Dir::In, ""}};
  const auto tsql = kTsql.ProcCall("P_Save", params);
  EXPECT_EQ(
      tsql.sql,
      "DECLARE @RETURN_VALUE int, @p1 int = ?, @p2 nvarchar(200); EXEC @RETURN_VALUE = P_Save @BillID = ?, "
      "@NewID = @p1 OUTPUT, @Msg = @p2 OUTPUT, @Mode = ?; SELECT @RETURN_VALUE AS RETURN_VALUE, @p1 AS "
      "[NewID], @p2 AS [Msg]");
  // The placeholder of NewID sits in the DECLARE, ahead of those for BillID and Mode; Msg at index
  // 2 supplies no value.
  EXPECT_EQ(tsql.order, (std::vector<std::size_t>{1, 0, 3}));
  const auto pg = kPg.ProcCall("P_Save", params);
  EXPECT_EQ(pg.sql, "SELECT * FROM P_Save(billid => ?, newid => ?, mode => ?)");
  EXPECT_EQ(pg.order, (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(kTsql.ProcRows("P_Query", {{"@A", ProcParam::Dir::In, ""}, {"@B", ProcParam::Dir::In, ""}}),
            "EXEC P_Query @A = ?, @B = ?");
}

TEST(Dialect, ColumnNamesOfDefinitions) {
  EXPECT_EQ(ColumnNamesOf("Name nvarchar(50), Qty numeric(18,4),Price money"),
            (std::vector<std::string>{"Name", "Qty", "Price"}));
}

TEST(Editions, CatalogueTablesAndClientCodes) {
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
  // SE and CX are second codes of their rows, so phones get ST and CY. ZZ is not listed: it gets
  // the default tables but keeps its own code.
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
    int port;
  } cases[] = {{"10.0.0.5,1500", "10.0.0.5", 1500},
               {"10.0.0.5", "10.0.0.5", 1433},
               {"10.0.0.5,abc", "10.0.0.5", 1433}};
  // A missing or non-numeric port falls back to 1433, SQL Server's default.
  for (const auto& c : cases) {
    EXPECT_EQ(SplitDBUrl(c.url).host, c.host);
    EXPECT_EQ(SplitDBUrl(c.url).port, c.port) << c.url;
  }
  DbConfig config;
  // A semicolon would end the value in a connection string, so the password is wrapped in braces
  // and a closing brace inside it is doubled.
  EXPECT_EQ(BuildConnectionString(config, {"db", 1500}, "账套", "sa", "p;w}d"),
            "DRIVER={FreeTDS};SERVER=db;PORT=1500;DATABASE=账套;UID=sa;PWD={p;w}}d};TDS_Version=7.4;"
            "ClientCharset=UTF-8;APP=Torvik;");
}

}  // namespace
}  // namespace torvik::db
