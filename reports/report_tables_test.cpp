// The texts the paged reports hand to the work-table paging: statements, work tables, foot sums, row
// filters, groupings and account keys.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "basic/basic_types.h"
#include "core/log.h"
#include "db/paged_query.h"
#include "reports/account_detail.h"
#include "reports/expend_sql.h"
#include "reports/money_report.h"
#include "reports/proc_report.h"
#include "reports/sale_report.h"
#include "testkit/capture_log.h"

namespace torvik {
namespace {

// Arguments show up as :a0, :a1 and so on by their place in the list; their request names do not
// reach the statement. The constant takes a placeholder too, so whoever binds the values must
// count it. An empty list ends after :CompanyID without a trailing comma.
TEST(ReportStatement, BindsEveryArgumentByPositionAfterTheOperatorAndCompany) {
  constexpr std::array args{ReportArg::Text("ClientID"), ReportArg::Int("filter", 3),
                            ReportArg::ConstantInt(0)};
  EXPECT_EQ(ReportStatement("P_Report", args), "EXEC P_Report;1 :OperatorID, :CompanyID, :a0, :a1, :a2");
  EXPECT_EQ(ReportStatement("P_Report", {}), "EXEC P_Report;1 :OperatorID, :CompanyID");
}

// The default of 30 applies when the key is missing. A size of 1000 is still taken as given, while
// 1001, 0 and -5 come out as db::kMaxPageSize, so a zero or negative size does not fall back to
// 30. The key matches in another letter case, and a number sent as text ("7") counts.
TEST(ReportPageSize, PhonesGetAtMostOneCappedPage) {
  struct Case {
    const char* data;
    int size;
  };
  const Case cases[] = {
      {R"({})", 30},
      {R"({"pagesize": 5})", 5},
      {R"({"PageSize": "7"})", 7},
      {R"({"pagesize": 1000})", 1000},
      {R"({"pagesize": 1001})", db::kMaxPageSize},
      {R"({"pagesize": 0})", db::kMaxPageSize},
      {R"({"pagesize": -5})", db::kMaxPageSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(ReportPageSize(ParamTree::Parse(c.data)), c.size);
  }
}

// Sale and purchase agree for modes 0 to 5 and part at 6, where sales are grouped by client and
// purchases by area. Sales reach the area at 7, where purchases name no records. Modes 8 and -1
// lie outside the table and give nullopt, not an error.
TEST(SortReport, GroupingsNameTheRecordsOfTheirColumn) {
  struct Case {
    int dataMode;
    std::optional<int> sale, purchase;
  };
  const Case cases[] = {
      {0, kBasicWare, kBasicWare},      {1, kBasicClient, kBasicClient},     {2, kBasicStock, kBasicStock},
      {3, kBasicPerson, kBasicPerson},  {4, kBasicPosition, kBasicPosition}, {5, kBasicBranch, kBasicBranch},
      {6, kBasicClient, kBasicArea},    {7, kBasicArea, std::nullopt},       {8, std::nullopt, std::nullopt},
      {-1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataMode);
    EXPECT_EQ(SortReportGrouping(SortReport::Sale, c.dataMode), c.sale);
    EXPECT_EQ(SortReportGrouping(SortReport::Purchase, c.dataMode), c.purchase);
  }
}

// The sale table has [Position] and [ReferQuantity], which the purchase table lacks. The order is
// compared too: a column moved within the definitions fails here even if the set of names stays
// the same.
TEST(SortReport, WorkTablesKeepTheProceduresColumnOrder) {
  const auto names = [](SortReport report, int dataMode) {
    return db::ColumnNamesOf(SortReportColumns(report, dataMode));
  };
  const std::vector<std::string> sale{"[SelfID]",        "[NodeSum]",       "[ParentID]",  "[Position]",
                                      "[Quantity]",      "[ReferQuantity]", "[CostSumTo]", "[SumTo]",
                                      "[DiscountSumTo]", "[TaxAction]",     "[TaxSumTo]",  "[CS_ColorID]",
                                      "[CS_SizeID]",     "[CS_Quantity]"};
  const std::vector<std::string> purchase{"[SelfID]",    "[NodeSum]",    "[ParentID]",      "[Quantity]",
                                          "[CostSumTo]", "[SumTo]",      "[DiscountSumTo]", "[TaxAction]",
                                          "[TaxSumTo]",  "[CS_ColorID]", "[CS_SizeID]",     "[CS_Quantity]"};
  // Mode 9 has no grouping, yet it still gets the full column list; 7 is the one mode here that
  // changes the purchase table.
  for (int dataMode : {0, 6, 7, 9}) {
    SCOPED_TRACE(dataMode);
    EXPECT_EQ(names(SortReport::Sale, dataMode), sale);
    auto expected = purchase;
    // Nine of the twelve names stay; the cut takes off [CS_ColorID], [CS_SizeID] and
    // [CS_Quantity], which stand last.
    if (dataMode == 7) expected.resize(9);  // no colour-size cells
    EXPECT_EQ(names(SortReport::Purchase, dataMode), expected);
  }
}

TEST(SortReport, FootSumsPlainColumnsOrWeighsColourSizeCells) {
  EXPECT_EQ(SortReportFoot(1),
            ", SUM(Quantity) Quantity, SUM(CostSumTo) CostSumTo, SUM(SumTo) SumTo, SUM(DiscountSumTo) "
            "DiscountSumTo, SUM(TaxAction) TaxAction, SUM(TaxSumTo) TaxSumTo");
  const std::string weighted =
      ", SUM(CS_Quantity) Quantity , SUM(CASE WHEN Quantity = 0 THEN 0 ELSE CostSumTo / Quantity * "
      "CS_Quantity "
      "END) CostSumTo, SUM(CASE WHEN Quantity = 0 THEN 0 ELSE SumTo / Quantity * CS_Quantity END) SumTo, "
      "SUM(CASE WHEN Quantity = 0 THEN 0 ELSE DiscountSumTo / Quantity * CS_Quantity END) DiscountSumTo, "
      "SUM(CASE WHEN Quantity = 0 THEN 0 ELSE TaxAction / Quantity * CS_Quantity END) TaxAction, SUM(CASE "
      "WHEN "
      "Quantity = 0 THEN 0 ELSE TaxSumTo / Quantity * CS_Quantity END) TaxSumTo";
  // Mode 1 alone gets plain sums; 0, 2 and -1 stand for the other values, which share the weighted
  // text.
  for (int gridMode : {0, 2, -1}) EXPECT_EQ(SortReportFoot(gridMode), weighted) << gridMode;
}

// Receive-and-pay codes go in pairs over four columns: the odd code keeps rows with an amount, the
// even one after it rows at zero. FareFilter knows just 1 and 2. The empty text means no
// condition.
TEST(RowFilters, EachCodeKeepsItsRowsAndOthersKeepAll) {
  struct Case {
    int code;
    const char* receivePay;
    const char* fare;
  };
  const Case cases[] = {
      {0, "", ""},
      {1, "(ReceiveSumTo <> 0)", "(OldAbolish = 'T')"},
      {2, "(ReceiveSumTo = 0)", "(OldAbolish <> 'T')"},
      {3, "(PreReceiveSumTo <> 0)", ""},
      {4, "(PreReceiveSumTo = 0)", ""},
      {5, "(PayableSumTo <> 0)", ""},
      {6, "(PayableSumTo = 0)", ""},
      {7, "(PrePayableSumTo <> 0)", ""},
      {8, "(PrePayableSumTo = 0)", ""},
      {9, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ReceivePayFilter(c.code), c.receivePay);
    EXPECT_EQ(FareFilter(c.code), c.fare);
  }
}

// Codes 0 to 3 are the known account types; 4 and -1 check both ends of that range and give
// nullopt, so a caller must handle the missing key.
TEST(AccountDetail, AccountTypesNameSpecialAccountKeys) {
  EXPECT_EQ(AccountDetailKey(0), "ACCOUNT_SHOULD_RECEIVE_ID");
  EXPECT_EQ(AccountDetailKey(1), "ACCOUNT_PAYOUT_ARREAR_ID");
  EXPECT_EQ(AccountDetailKey(2), "ACCOUNT_PREPARE_RECEIVE_ID");
  EXPECT_EQ(AccountDetailKey(3), "ACCOUNT_PREPARE_PAYOUT_ID");
  EXPECT_EQ(AccountDetailKey(4), std::nullopt);
  EXPECT_EQ(AccountDetailKey(-1), std::nullopt);
  EXPECT_EQ(AccountQueryErrorMessage(-3), "查询错误，错误代码：-3");
}

TEST(ExpendSqlPolicy, OnlyPassHandsTextsOnAndRefusalsAreLoggedWithoutTheText) {
  struct Case {
    const char* setting;
    ExpendSqlPolicy policy;
  };
  // Letter case and surrounding blanks are ignored, but the word must match whole: "passthrough"
  // stays with Filter, as does the empty setting. An unknown value thus ends in the stricter
  // policy.
  const Case cases[] = {{"filter", ExpendSqlPolicy::Filter},
                        {"pass", ExpendSqlPolicy::Pass},
                        {" PASS ", ExpendSqlPolicy::Pass},
                        {"", ExpendSqlPolicy::Filter},
                        {"passthrough", ExpendSqlPolicy::Filter}};
  for (const auto& c : cases) {
    LocalSettings settings;
    settings.Set("ExpendSqlPolicy", c.setting);
    EXPECT_EQ(ExpendSqlPolicyOf(settings), c.policy) << c.setting;
  }
  EXPECT_EQ(ExpendSqlPolicyOf(LocalSettings()), ExpendSqlPolicy::Filter);

  TLog log;
  testkit::CapturedLog captured(log);
  const std::string hostile = "1 = 1; DROP TABLE WareInfo";
  // Pass lets even this text through and writes no log line; the count of one line below depends
  // on that.
  EXPECT_EQ(RefuseExpendSqlUnder(ExpendSqlPolicy::Pass, log, "getBasicList", hostile), std::nullopt);
  EXPECT_EQ(RefuseExpendSqlUnder(ExpendSqlPolicy::Filter, log, "getBasicList", "A.X = 1"), std::nullopt);
  const auto refused = RefuseExpendSqlUnder(ExpendSqlPolicy::Filter, log, "getBasicList", hostile);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, RefuseExpendSql(hostile));
  const auto lines = captured.Texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("expendsql refused: " + *refused), std::string::npos) << lines[0];
  // The reason is part of the logged line, so it must not quote the refused text either.
  EXPECT_EQ(lines[0].find("DROP"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace torvik
