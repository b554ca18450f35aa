// The phone's reports end to end: a server logged in to the stand-in cloud answers them on
// torvik_demo. Each test asks as a company of its own ("T<pid>C") about records of its own (ids
// beginning "T<pid>-"), so what other tests and processes write does not change its figures; the
// rows it writes go when it ends. Figures over the demo's own bills are checked against the same
// selection written in the stand-in's SQL.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testkit/phone_server.h"
#include "testkit/standin.h"

namespace torvik {
namespace {

using testkit::Num;
using testkit::PhoneCaller;
using testkit::PhoneServer;

constexpr const char* kDB = testkit::kDemoDB;

// The process id keeps test processes running at once apart: process 4711 gets "T4711-". Tests of
// one process share it, so the rows of one test must be gone before the next inserts the same ids.
// The closing dash matters where the prefix is sent as a parentid or ClientID to match by its
// beginning: without it "T47" would also take in the records of "T471".
std::string Prefix() {
  return "T" + std::to_string(::getpid()) + "-";
}
// Ends in a letter for the same reason the prefix ends in a dash: companies are matched by their
// beginning, as the LIKE '00001%' below shows, and "T47C" is not the beginning of "T471C".
std::string Company() {
  return "T" + std::to_string(::getpid()) + "C";
}
std::string Id(const std::string& name) {
  return Prefix() + name;
}

// A null detail gives an empty set, so an empty report can be compared like a full one. The set
// forgets order and duplicates, so a caller that cares about the number of rows checks the foot's
// totalnum as well. The member has to be text in the rows given.
std::set<std::string> Values(const Json& rows, const std::string& member) {
  std::set<std::string> values;
  if (rows.is_array())
    for (const auto& row : rows) values.insert(row[member].get<std::string>());
  return values;
}

// Two servers live as long as the suite, while the rows belong to one test. SetUp inserts the
// records, the test adds bills through PostedBill or a saveBill call and asks with Call or Result,
// and TearDown then clears by company what the server wrote. The rows_ member is destroyed only
// after TearDown, because gtest builds a new fixture object for each test.
class ReportTest : public ::testing::Test {
 protected:
  // Starts both servers once for the whole suite. They differ in one setting: passing_ has
  // ExpendSqlPolicy set to "pass", and the expendsql test sends it the text that server_ refuses.
  static void SetUpTestSuite() {
    server_ = std::make_unique<PhoneServer>("VK");
    passing_ = std::make_unique<PhoneServer>(
        "VK", std::vector<std::pair<std::string, std::string>>{{"ExpendSqlPolicy", "pass"}});
  }
  // Ends the servers here instead of leaving the static pointers to be destroyed at program exit,
  // when other static objects they may use could already be gone.
  static void TearDownTestSuite() {
    server_.reset();
    passing_.reset();
  }

  // The test's records: two partners in an area, a staff member, a stock, three wares (stopped, so
  // that the ware lists other tests count at the same time leave them out), a colour and two sizes.
  void SetUp() override {
    Insert("AreaInfo", {{"SelfID", Id("Z1")}, {"CodeName", Id("Z1")}, {"LongName", "测试地区"}});
    // Both partners lie in the one area, so a grouping by area gives a single row named Z1
    // whichever partner the bill was for.
    for (const auto& k : {"K1", "K2"})
      Insert("ClientInfo", {{"SelfID", Id(k)},
                            {"CodeName", Id(k)},
                            {"LongName", std::string("测试客户") + k},
                            {"AreaID", Id("Z1")}});
    Insert("PersonInfo", {{"SelfID", Id("E1")}, {"CodeName", Id("E1")}, {"LongName", "测试职员"}});
    Insert("StockInfo", {{"SelfID", Id("S1")}, {"CodeName", Id("S1")}, {"LongName", "测试仓库"}});
    for (const auto& w : {"W1", "W2", "W3"})
      Insert("WareInfo", {{"SelfID", Id(w)},
                          {"CodeName", Id(w)},
                          {"LongName", std::string("测试商品") + w},
                          {"UnitName0", "个"},
                          {"Standard", "标准"},
                          {"IntoPrice", 5.0},
                          {"IsStop", std::int64_t{1}}});
    Insert("ColorInfo", {{"SelfID", Id("L1")}, {"CodeName", Id("L1")}, {"LongName", "测试红"}});
    Insert("SizeInfo", {{"SelfID", Id("M1")}, {"CodeName", Id("M1")}, {"LongName", "测试S"}});
    Insert("SizeInfo", {{"SelfID", Id("M2")}, {"CodeName", Id("M2")}, {"LongName", "测试L"}});
  }

  // What a save from the phone writes besides the rows the test inserted: all of it the company's.
  void TearDown() override {
    // The order inside the loop matters: the colour-size rows are found through the BillIDs of
    // their line table, so they have to go while those lines still exist. With the lines deleted
    // first, the sub-select would find nothing and the cells would stay behind. BillDetailAccount
    // skips the cell step.
    for (const char* table : {"BillDetailSell", "BillDetailDraft", "BillDetailBuy", "BillDetailAccount"}) {
      if (std::string(table) != "BillDetailAccount")
        Sql(std::string("DELETE FROM ") + table + "ColorSize WHERE BillID IN (SELECT BillID FROM " + table +
            " WHERE CompanyID = ?)");
      Sql(std::string("DELETE FROM ") + table + " WHERE CompanyID = ?");
    }
    for (const char* table : {"StockWareChange", "StockWare", "ClientDetailInfo", "BillMasterAll"})
      Sql(std::string("DELETE FROM ") + table + " WHERE CompanyID = ?");
  }
  // Binds the test's company as the only parameter, so the statement must hold exactly one
  // question mark.
  static void Sql(const std::string& pgSql) { testkit::StandinSql(kDB, pgSql, {Company()}); }

  // A posted bill of the test's company: its master and its goods lines (quantity, amount) in the
  // posted table of its family, with colour-size cells per line.
  struct Cell {
    // The quantity carries the sign of its line, and the cells of a line are meant to add up to
    // it: -1 and -3 for a line of -4. Nothing here checks that.
    std::string colour, size;
    double quantity;
  };
  // Quantities and amounts are signed as the tables store them, seen from the stock: a sale of 3
  // for 30 is {-3, -30}, a return of 1 is {1, 10}, a purchase of 5 is {5, 25}. Both numbers need
  // the same sign for the derived price to come out positive.
  struct GoodsLine {
    std::string ware;
    double quantity;
    double sumTo;
    std::vector<Cell> cells = {};
  };
  // Writes the master first, then the lines, then their cells, since each level stores the id
  // given to the one above. With no lines only the master is written, as the tests of types 171
  // and 172 use it. A purchase has to name BillDetailBuy, or its lines land among the sales. No
  // stock or partner balance is touched, so a test that reads balances inserts its own.
  int PostedBill(int billType, const std::string& client, const std::string& date,
                 const std::vector<GoodsLine>& lines, const std::string& lineTable = "BillDetailSell") {
    // The last argument names the key column whose new value Insert gives back. The number is
    // built from the bill type alone, such as "T4711-N115", so two bills of one type in a test
    // carry the same number and must be told apart by BillID.
    const int id = static_cast<int>(rows_.Insert("BillMasterAll",
                                                 {{"BillType", std::int64_t{billType}},
                                                  {"Draft", std::int64_t{2}},
                                                  {"CompanyID", Company()},
                                                  {"ClientID", client},
                                                  {"StockID", Id("S1")},
                                                  {"PersonID", Id("E1")},
                                                  {"Number", Id("N") + std::to_string(billType)},
                                                  {"date", date}},
                                                 "BillID"));
    for (const auto& l : lines) {
      // The price is derived from the line: -30 / -3 = 10, with 0 for a quantity of 0 to avoid the
      // division. The discounted and taxed amounts equal SumTo, so a foot shows the same figure in
      // both. The cost is 5 apiece, so a line of -3 costs -15. Orientation 1002 lies within the
      // 1001 to 1003 that the demo query below selects.
      const auto detail = rows_.Insert(lineTable,
                                       {{"BillID", std::int64_t{id}},
                                        {"BillType", std::int64_t{billType}},
                                        {"CompanyID", Company()},
                                        {"date", date},
                                        {"ClientID", client},
                                        {"PersonID", Id("E1")},
                                        {"StockID", Id("S1")},
                                        {"WareID", l.ware},
                                        {"Quantity", l.quantity},
                                        {"Price", l.quantity == 0 ? 0.0 : l.sumTo / l.quantity},
                                        {"SumTo", l.sumTo},
                                        {"DiscountSumTo", l.sumTo},
                                        {"TaxSumTo", l.sumTo},
                                        {"CostSumTo", l.quantity * 5},
                                        {"Orientation", std::int64_t{1002}}},
                                       "BillDetailID");
      // The cells go to the table named after the line table, so a purchase line's cells end up in
      // BillDetailBuyColorSize. DetailID ties them to the line just written.
      for (const auto& c : l.cells)
        rows_.Insert(lineTable + "ColorSize", {{"BillID", std::int64_t{id}},
                                               {"DetailID", detail},
                                               {"ColorID", c.colour},
                                               {"SizeID", c.size},
                                               {"Quantity", c.quantity}});
    }
    return id;
  }

  // For records whose key the test sets itself, so no generated id is asked for.
  void Insert(const std::string& table, const db::SqlParams& columns) { rows_.Insert(table, columns); }

  static PhoneCaller Caller() { return {.database = kDB, .companyid = Company()}; }
  // Hands back the whole reply without judging its code, which is what the tests of refusals need.
  // It always asks server_; a test that wants the other policy calls passing_ directly.
  static Json Call(const std::string& method, const Json& data, const PhoneCaller& caller = Caller()) {
    return server_->Call(method, data, caller);
  }
  // The result of a successful call.
  static Json Result(const std::string& method, const Json& data, const PhoneCaller& caller = Caller()) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. After a failed call the test therefore goes on with whatever result the
    // reply holds, and later checks may fail as a consequence; the first message shows the request
    // and the reply.
    const auto reply = Call(method, data, caller);
    EXPECT_EQ(reply["error_code"], 0) << method << " " << data.dump() << " -> " << reply.dump();
    return reply["result"];
  }
  // An empty answer counts as 0. Other text must begin with a number, or std::stod throws and the
  // test fails.
  static double Number(const std::string& pgSql, const std::vector<db::SqlValue>& params = {}) {
    const auto text = testkit::StandinText(kDB, pgSql, params);
    return text.empty() ? 0 : std::stod(text);
  }

  // Built anew for each test together with the fixture, so what it keeps of inserted rows never
  // mixes two tests.
  testkit::StandinRows rows_{kDB};
  static std::unique_ptr<PhoneServer> server_;
  static std::unique_ptr<PhoneServer> passing_;
};
std::unique_ptr<PhoneServer> ReportTest::server_;
std::unique_ptr<PhoneServer> ReportTest::passing_;

// ---- Sale and purchase reports.

TEST_F(ReportTest, SaleReportByWareSumsSalesAsSoldWithTheWaresNames) {
  // Sales are stored negative and reported positive. For December W1 gives 3 - 1 = 2 pieces and 30
  // - 10 = 20, W2 gives 4 and 48, so the foot has 6 and 68. Were the January bill counted, W1
  // would show 9.
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W1"), -3, -30}, {Id("W2"), -4, -48}});
  PostedBill(116, Id("K1"), "2026-12-02", {{Id("W1"), 1, 10}});    // a return
  PostedBill(115, Id("K2"), "2027-01-05", {{Id("W1"), -7, -70}});  // after the period

  // The parentid limits the report to the test's own three wares. No quantityfilter is sent, which
  // is why the unsold W3 stays in the rows.
  const auto result = Result(
      "getSaleReport", {{"parentid", Prefix()}, {"startdate", "2026-12-01"}, {"enddate", "2026-12-31"}});
  const auto& detail = result["detail"];
  ASSERT_TRUE(detail.is_array()) << result.dump();
  ASSERT_EQ(detail.size(), 3u);  // W3 sold nothing: a row of zeros
  const auto& w1 = detail[0];
  EXPECT_EQ(w1["id"], "1");
  EXPECT_EQ(w1["selfid"], Id("W1"));
  EXPECT_DOUBLE_EQ(Num(w1["quantity"]), 2);
  EXPECT_DOUBLE_EQ(Num(w1["sumto"]), 20);
  EXPECT_EQ(w1["codename"], Id("W1"));
  EXPECT_EQ(w1["longname"], "测试商品W1");
  EXPECT_EQ(w1["unitname"], "个");
  EXPECT_EQ(w1["standard"], "标准");
  // Colour and size members appear only when gridmode asks for them, as the next test does.
  EXPECT_FALSE(w1.contains("cs_colorname"));
  EXPECT_EQ(detail[1]["selfid"], Id("W2"));
  EXPECT_EQ(detail[2]["selfid"], Id("W3"));
  EXPECT_DOUBLE_EQ(Num(detail[2]["quantity"]), 0);

  // The row of zeros counts in totalnum, so it is 3 although only two wares sold.
  const auto& foot = result["foot"];
  EXPECT_DOUBLE_EQ(Num(foot["totalnum"]), 3);
  EXPECT_DOUBLE_EQ(Num(foot["quantity"]), 6);
  EXPECT_DOUBLE_EQ(Num(foot["sumto"]), 68);
  EXPECT_DOUBLE_EQ(Num(foot["taxsumto"]), 68);
  for (const auto* key : {"costsumto", "discountsumto", "taxaction"}) EXPECT_TRUE(foot.contains(key)) << key;
}

TEST_F(ReportTest, ColourSizeRowsNameTheirCellsAndTheFootWeighsThem) {
  PostedBill(115, Id("K1"), "2026-12-01",
             {{Id("W2"), -4, -48, {{Id("L1"), Id("M1"), -1}, {Id("L1"), Id("M2"), -3}}}});
  // Sold and taken back at another price: quantity 0, amount 10.
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W3"), -2, -30, {{Id("L1"), Id("M1"), -2}}}});
  // Takes back the two W3 pieces at 10 instead of the 15 they were sold for: -2 + 2 = 0 pieces,
  // but -30 + 20 leaves -10, reported as 10. The difference between the two feet below rests on
  // this pair.
  PostedBill(116, Id("K1"), "2026-12-02", {{Id("W3"), 2, 20, {{Id("L1"), Id("M1"), 2}}}});

  const Json period{{"parentid", Prefix()}, {"startdate", "2026-12-01"}, {"enddate", "2026-12-31"}};
  auto cells = period;
  // With gridmode 2 the report gives a row per ware, colour and size instead of one per ware. The
  // period is copied first so that the plain report below can ask the same without it.
  cells["gridmode"] = 2;
  const auto result = Result("getSaleReport", cells);
  const auto& detail = result["detail"];
  ASSERT_TRUE(detail.is_array()) << result.dump();
  std::set<std::string> named;
  // Rows of the other wares are passed over, and the comparison after the loop then requires W2 to
  // appear with both sizes and with no third one.
  for (const auto& row : detail) {
    if (row["selfid"] != Id("W2")) continue;
    EXPECT_EQ(row["cs_colorname"], "测试红");
    named.insert(row["cs_sizename"].get<std::string>());
  }
  EXPECT_EQ(named, (std::set<std::string>{"测试S", "测试L"}));
  // W2's cells weigh its 48 by 1/4 and 3/4; W3's row has quantity 0 and adds nothing.
  EXPECT_DOUBLE_EQ(Num(result["foot"]["quantity"]), 4);
  EXPECT_NEAR(Num(result["foot"]["sumto"]), 48, 1e-6);

  const auto plain = Result("getSaleReport", period);
  EXPECT_NEAR(Num(plain["foot"]["sumto"]), 58, 1e-6);  // W3's 10 counts in the plain sums
  EXPECT_DOUBLE_EQ(Num(plain["foot"]["quantity"]), 4);
}

// The sale goes to K1 and the purchase comes from K2, so a report that read the other family's
// lines would name the wrong partner. The quantityfilter drops records without movement, which
// leaves exactly one row in each grouping.
TEST_F(ReportTest, GroupingsNameClientsAreasOrNothing) {
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W1"), -3, -30}});
  PostedBill(112, Id("K2"), "2026-12-01", {{Id("W1"), 5, 25}}, "BillDetailBuy");
  // The test's records that moved.
  const Json period{
      {"parentid", Prefix()}, {"quantityfilter", 1}, {"startdate", "2026-12-01"}, {"enddate", "2026-12-31"}};
  struct Case {
    const char* method;
    int dataMode;
    std::string selfid;
    const char* longname;  // nullptr: no names
  };
  // The same datamode number does not mean the same grouping in both reports: 6 gives the partner
  // in the sale report but the area in the purchase report, where the sale report uses 7 for the
  // area.
  const Case cases[] = {
      {"getSaleReport", 1, Id("K1"), "测试客户K1"}, {"getSaleReport", 6, Id("K1"), "测试客户K1"},
      {"getSaleReport", 7, Id("Z1"), "测试地区"},   {"getBuyReport", 1, Id("K2"), "测试客户K2"},
      {"getBuyReport", 6, Id("Z1"), "测试地区"},    {"getSaleReport", 3, Id("E1"), "测试职员"},
      {"getBuyReport", 2, Id("S1"), "测试仓库"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.dataMode));
    auto data = period;
    data["datamode"] = c.dataMode;
    const auto result = Result(c.method, data);
    ASSERT_TRUE(result["detail"].is_array()) << result.dump();
    ASSERT_EQ(result["detail"].size(), 1u);
    const auto& row = result["detail"][0];
    EXPECT_EQ(row["selfid"], c.selfid);
    EXPECT_EQ(row["longname"], c.longname);
    // The unit belongs to wares, so a row standing for a partner, area, staff member or stock must
    // not carry it.
    EXPECT_FALSE(row.contains("unitname"));
  }
}

// No paging members are sent in the first call. Its foot must cover the whole report and not just
// the thirty rows returned, so the quantity is compared with a sum over all matching lines.
TEST_F(ReportTest, PagesDefaultToTheFirstThirtyOfTheWholeReport) {
  // The demo's sales of company 00001 in October, one row per ware.
  const PhoneCaller demo{.database = kDB};
  const Json period{{"startdate", "2026-10-01"}, {"enddate", "2026-10-31"}};
  const auto first = Result("getSaleReport", period, demo);
  EXPECT_EQ(first["detail"].size(), 30u);
  EXPECT_GT(Num(first["foot"]["totalnum"]), 30);
  // The minus turns the stored sign of sales into the reported one. The upper bound is the day
  // after the period with "<", which takes in all of 31 October even if a date holds a time.
  EXPECT_DOUBLE_EQ(
      Num(first["foot"]["quantity"]),
      -Number("SELECT sum(Quantity) FROM BillDetailSell WHERE CompanyID LIKE '00001%' AND BillType IN "
              "(115, 116, 166, 152, 121, 120, 226, 227) AND Orientation BETWEEN 1001 AND 1003 AND "
              "WareID <> '' AND \"date\" >= '2026-10-01' AND \"date\" < '2026-11-01'"));

  // Pages are counted from 0: page 1 of 10 rows skips 1 * 10 = 10, so its first row has id "11"
  // and is the same ware as index 10 of the first answer. The ids run through the whole report and
  // do not start again on a page.
  auto second = period;
  second["pageid"] = 1;
  second["pagesize"] = 10;
  const auto page = Result("getSaleReport", second, demo);
  ASSERT_EQ(page["detail"].size(), 10u);
  EXPECT_EQ(page["detail"][0]["id"], "11");
  EXPECT_EQ(page["detail"][0]["selfid"], first["detail"][10]["selfid"]);
}

TEST_F(ReportTest, AnEmptyReportAnswersNullDetailAndZeroRows) {
  // No ware id begins with the parentid asked for, so even the rows of zeros are missing. The
  // detail is then null and not an empty array, while the foot is still there.
  for (const auto* method : {"getSaleReport", "getBuyReport"}) {
    const auto result = Result(method, {{"parentid", Id("none")}});
    EXPECT_TRUE(result["detail"].is_null()) << result.dump();
    EXPECT_DOUBLE_EQ(Num(result["foot"]["totalnum"]), 0);
  }
}

TEST_F(ReportTest, FiltersNarrowWhatTheReportSums) {
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W1"), -3, -30}, {Id("W2"), -4, -48}});
  PostedBill(115, Id("K2"), "2026-12-01", {{Id("W1"), -1, -10}});
  struct Case {
    Json data;
    double quantity;
  };
  // In all 3 + 4 + 1 = 8 pieces were sold. K1 has 3 + 4 = 7, W1 has 3 + 1 = 4, W2 has 4 and K2 has
  // 1. Columns may be written with or without "A.", and Quantity < 0 is true for sales because the
  // condition sees the stored sign. The last clientid is taken as plain text that no partner's id
  // matches, hence 0.
  const Case cases[] = {
      {{{"clientid", Id("K1")}}, 7},
      {{{"wareid", Id("W1")}}, 4},
      {{{"expendsql", "A.WareID = '" + Id("W2") + "'"}}, 4},
      {{{"expendsql", "ClientID IN ('" + Id("K2") + "') AND Quantity < 0"}}, 1},
      {{{"expendsql", "WareID LIKE '" + Prefix() + "W_'"}}, 8},
      {{{"clientid", "100%' OR '1'='1"}}, 0},
  };
  // The parentid and period are added to all the cases, so the figures rest on the two bills above
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    auto data = c.data;
    data["parentid"] = Prefix();
    data["startdate"] = "2026-12-01";
    data["enddate"] = "2026-12-31";
    const auto result = Result("getSaleReport", data);
    EXPECT_DOUBLE_EQ(Num(result["foot"]["quantity"]), c.quantity) << result.dump();
  }
}

TEST_F(ReportTest, ExpendSqlOutsideTheGrammarIsRefusedUnlessThePolicyPassesIt) {
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W1"), -3, -30}, {Id("W2"), -4, -48}});
  const std::string subSelect = "WareID IN (SELECT SelfID FROM WareInfo WHERE LongName = '测试商品W1')";
  // One text for each kind of refusal: a sub-select, a second statement, a quote left open, a
  // comment, and a character outside ASCII where an operator should stand.
  for (const auto& text : {subSelect, std::string("1 = 1; DELETE FROM WareInfo"), std::string("A.X = 'open"),
                           std::string("A.X = 1 -- comment"), std::string("A.X \xEF\xBC\x9D 1")}) {
    SCOPED_TRACE(text);
    const auto reply = Call("getSaleReport", {{"expendsql", text}});
    EXPECT_EQ(reply["error_code"], -102001) << reply.dump();
    EXPECT_NE(reply["msg"].get<std::string>().find("扩展条件"), std::string::npos) << reply.dump();
    EXPECT_TRUE(reply["result"].is_null());
  }
  // The log records that a condition was refused but must not repeat its text, so the words of the
  // second case may not turn up there.
  EXPECT_TRUE(server_->Log().Contains("expendsql refused"));
  EXPECT_FALSE(server_->Log().Contains("DELETE FROM WareInfo"));

  // The same sub-select that was refused above now runs and keeps W1 alone. The quantityfilter
  // leaves out wares without movement, so the detail lists just what the condition let through.
  const auto reply = passing_->Call("getSaleReport",
                                    {{"parentid", Prefix()},
                                     {"quantityfilter", 1},
                                     {"startdate", "2026-12-01"},
                                     {"enddate", "2026-12-31"},
                                     {"expendsql", subSelect}},
                                    Caller());
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(Values(reply["result"]["detail"], "selfid"), std::set<std::string>{Id("W1")});
}

TEST_F(ReportTest, BadReportInputIsRefusedWithTheReason) {
  struct Case {
    const char* method;
    Json data;
  };
  // Covers a number that is no number, a grouping that does not exist, a date that is no date, and
  // a grouping the sale report knows but the purchase report does not.
  const Case cases[] = {
      {"getSaleReport", {{"gridmode", "abc"}}},
      {"getSaleReport", {{"datamode", 99}}},
      {"getSaleReport", {{"startdate", "not a date"}}},
      {"getBuyReport", {{"datamode", 7}}},  // the stand-in's procedure has no such grouping
      {"getReceivePayReport", {{"filter", "x"}}},
      {"getFareReport", {{"BillType", "1.5x"}}},
  };
  // All cases share one error code, so only the message can tell the user what was wrong. The test
  // asks for some message but not for its wording.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.data.dump());
    const auto reply = Call(c.method, c.data);
    EXPECT_EQ(reply["error_code"], -102001) << reply.dump();
    EXPECT_FALSE(reply["msg"].get<std::string>().empty());
  }
  // An end before its start is an empty period.
  const auto result = Result("getSaleReport", {{"parentid", Prefix()},
                                               {"quantityfilter", 1},
                                               {"startdate", "2026-12-31"},
                                               {"enddate", "2026-12-01"}});
  EXPECT_TRUE(result["detail"].is_null());
}

TEST_F(ReportTest, ASalePostedFromThePhoneShowsInTheReports) {
  // 100 pieces worth 500 make an average cost of 5, from which the saved sale takes its cost: 3 *
  // 5 = 15. The bill itself sends no cost.
  rows_.Insert("StockWare",
               {{"CompanyID", Company()},
                {"StockID", Id("S1")},
                {"WareID", Id("W1")},
                {"Quantity", 100.0},
                {"SumTo", 500.0}},
               "IndexID");
  // The phone sends a sale with positive quantity and amounts; the minus of the stored rows is not
  // the caller's business. PostedBill, which writes the tables directly, has to set it itself.
  const Json line{{"wareid", Id("W1")}, {"stockid", Id("S1")}, {"quantity", 3},
                  {"price", 10},        {"sumto", 30},         {"discountsumto", 30},
                  {"taxsumto", 30},     {"orientation", 1002}, {"discount", 1}};
  // The billid of 0 asks for a new bill, and draft 2 is the same value PostedBill stores for a
  // posted one. The ASSERT after it ends the test early, since all that follows reads what this
  // save wrote.
  const auto saved = Call("saveBill", {{"billtype", 115},
                                       {"billid", 0},
                                       {"draft", 2},
                                       {"date", "2026-12-10"},
                                       {"clientid", Id("K1")},
                                       {"stockid", Id("S1")},
                                       {"personid", Id("E1")},
                                       {"detail", Json::array({line})}});
  ASSERT_EQ(saved["error_code"], 0) << saved.dump();

  const Json period{{"startdate", "2026-12-01"}, {"enddate", "2026-12-31"}};
  auto byWare = period;
  byWare["parentid"] = Prefix();
  byWare["quantityfilter"] = 1;
  const auto sales = Result("getSaleReport", byWare);
  ASSERT_EQ(sales["detail"].size(), 1u) << sales.dump();
  EXPECT_EQ(sales["detail"][0]["selfid"], Id("W1"));
  EXPECT_DOUBLE_EQ(Num(sales["detail"][0]["quantity"]), 3);
  EXPECT_DOUBLE_EQ(Num(sales["detail"][0]["sumto"]), 30);
  EXPECT_DOUBLE_EQ(Num(sales["detail"][0]["costsumto"]), 15);  // at the stock's average cost of 5

  // The dashboard answers a list with one entry per query, so its figures are read from entry 0
  // and not from a detail and foot.
  const auto dashboard =
      Result("getAnalyseReport",
             {{"querys",
               Json::array({{{"type", "sale"}, {"StartDate", "2026-12-01"}, {"EndDate", "2026-12-31"}}})}});
  EXPECT_EQ(dashboard[0]["TotalNum"], 1);
  EXPECT_DOUBLE_EQ(Num(dashboard[0]["SumTo"]), 30);

  // The account call names the start of its period begindate, so that member is added to the
  // copied period.
  auto ledger = period;
  ledger["clientid"] = Id("K1");
  ledger["begindate"] = "2026-12-01";
  const auto receivable = Result("queryAccountDetailClient", ledger);
  ASSERT_EQ(receivable["detail"].size(), 1u) << receivable.dump();
  EXPECT_EQ(receivable["detail"][0]["billid"], saved["result"]["billid"]);
  EXPECT_DOUBLE_EQ(Num(receivable["detail"][0]["sumtoa"]), 30);
  EXPECT_DOUBLE_EQ(Num(receivable["foot"]["sumto"]), 30);

  // This test inserts no ClientDetailInfo row, so the 30 can only come from the balance that
  // posting the bill wrote. TearDown removes that row by company.
  const auto balances = Result("getReceivePayReport", {{"ClientID", Id("K1")}});
  EXPECT_DOUBLE_EQ(Num(balances["foot"]["receivesumto"]), 30);
}

// ---- Partners' balances and the bill query report.

TEST_F(ReportTest, BalancesReportKeepsTheRowsItsFilterAsksFor) {
  // K1 owes 100 and has no advance, K2 owes nothing and has an advance of 5, so any filter on one
  // of the two amounts separates them.
  Insert("ClientDetailInfo", {{"ClientID", Id("K1")},
                              {"CompanyID", Company()},
                              {"ReceiveSumTo", 100.0},
                              {"InitReceiveSumTo", 40.0},
                              {"PreReceiveSumTo", 0.0}});
  Insert("ClientDetailInfo",
         {{"ClientID", Id("K2")}, {"CompanyID", Company()}, {"ReceiveSumTo", 0.0}, {"PreReceiveSumTo", 5.0}});
  struct Case {
    int filter;
    std::set<std::string> clients;
  };
  // Filter 1 keeps partners with a receivable and 2 those without, 3 keeps those with an advance
  // and 4 those without. With 0, 6 and 9 both of these partners stay.
  const Case cases[] = {
      {0, {Id("K1"), Id("K2")}}, {1, {Id("K1")}},           {2, {Id("K2")}},           {3, {Id("K2")}},
      {4, {Id("K1")}},           {9, {Id("K1"), Id("K2")}}, {6, {Id("K1"), Id("K2")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const auto result = Result("getReceivePayReport", {{"ClientID", Prefix()}, {"filter", c.filter}});
    EXPECT_EQ(Values(result["detail"], "selfid"), c.clients) << result.dump();
    EXPECT_DOUBLE_EQ(Num(result["foot"]["totalnum"]), static_cast<double>(c.clients.size()));
    if (c.clients.empty()) continue;
    EXPECT_EQ(result["detail"][0]["id"], "1");
  }
  // Without a filter both partners are listed, K1 first. The foot adds up the two: 100 + 0
  // receivable, 40 initial, 0 + 5 in advance. K2's initial amount was never set and adds nothing.
  const auto all = Result("getReceivePayReport", {{"ClientID", Prefix()}});
  const auto& k1 = all["detail"][0];
  EXPECT_EQ(k1["codename"], Id("K1"));
  EXPECT_EQ(k1["longname"], "测试客户K1");
  EXPECT_DOUBLE_EQ(Num(all["foot"]["receivesumto"]), 100);
  EXPECT_DOUBLE_EQ(Num(all["foot"]["initreceivesumto"]), 40);
  EXPECT_DOUBLE_EQ(Num(all["foot"]["prereceivesumto"]), 5);
}

TEST_F(ReportTest, AdvanceFiltersSplitTheDemoPartnersInTwo) {
  const PhoneCaller demo{.database = kDB};
  // One row per page is enough, because the count is read from the foot, which covers all rows and
  // not just the page.
  const auto count = [&](int filter) {
    // The demo's own partners: other tests add and remove partners of their own meanwhile.
    return Num(Result("getReceivePayReport", {{"ClientID", "000"}, {"filter", filter}, {"pagesize", 1}},
                      demo)["foot"]["totalnum"]);
  };
  // Filters 3 and 4 have to be exact opposites, and so do 1 and 2: together each pair gives every
  // partner once. The last two checks make sure the demo has partners on both sides of the advance
  // split, as the sum would also hold with one side empty.
  const double all = count(0);
  EXPECT_GT(all, 0);
  EXPECT_DOUBLE_EQ(count(3) + count(4), all);
  EXPECT_DOUBLE_EQ(count(1) + count(2), all);
  EXPECT_GT(count(3), 0);
  EXPECT_GT(count(4), 0);
}

TEST_F(ReportTest, BillQueryReportNamesItsRecordsAndFiltersRedInk) {
  // Bills without goods lines are enough here, since the report reads what is asked of it from the
  // masters. PostedBill sets neither the red mark nor the total, so both are written by the
  // updates that follow.
  const int kept = PostedBill(171, Id("K1"), "2026-12-03", {});
  const int red = PostedBill(171, Id("K2"), "2026-12-04", {});
  testkit::StandinSql(kDB, "UPDATE BillMasterAll SET OldAbolish = 'T' WHERE BillID = ?", {std::int64_t{red}});
  testkit::StandinSql(kDB, "UPDATE BillMasterAll SET TotalSumTo = 12.5 WHERE BillID = ?",
                      {std::int64_t{kept}});
  struct Case {
    int filter;
    std::set<std::string> clients;
  };
  // Filter 1 gives only the red bill, 2 only the one that is not red, 0 both.
  const Case cases[] = {{0, {Id("K1"), Id("K2")}}, {1, {Id("K2")}}, {2, {Id("K1")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const auto result = Result("getFareReport", {{"BillType", 171}, {"filter", c.filter}});
    EXPECT_EQ(Values(result["detail"], "clientid"), c.clients) << result.dump();
    EXPECT_DOUBLE_EQ(Num(result["foot"]["totalnum"]), static_cast<double>(c.clients.size()));
  }
  // With the red bill filtered out one row remains, so index 0 is the kept bill and the foot's sum
  // is its 12.5 alone.
  const auto result = Result("getFareReport", {{"BillType", 171}, {"filter", 2}});
  const auto& row = result["detail"][0];
  EXPECT_EQ(row["billid"], kept);
  EXPECT_EQ(row["date"], "2026-12-03");
  EXPECT_EQ(row["clientcode"], Id("K1"));
  EXPECT_EQ(row["clientname"], "测试客户K1");
  EXPECT_EQ(row["personname"], "测试职员");
  EXPECT_EQ(row["stockname"], "测试仓库");
  EXPECT_FALSE(row.contains("branchname"));  // the bill names no department
  EXPECT_DOUBLE_EQ(Num(result["foot"]["sumto"]), 12.5);
}

// ---- Account detail.

TEST_F(ReportTest, PartnerDetailListsEveryMovementWithTheClosingBalance) {
  // PostedBill leaves balances alone, so the test sets the partner's present receivable to match
  // its two bills: 30 + 48 = 78.
  Insert("ClientDetailInfo", {{"ClientID", Id("K1")}, {"CompanyID", Company()}, {"ReceiveSumTo", 78.0}});
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W1"), -3, -30}});
  PostedBill(115, Id("K1"), "2026-12-05", {{Id("W2"), -4, -48}});
  const auto result = Result("queryAccountDetailClient", {{"clientid", Id("K1")},
                                                          {"accounttype", 0},
                                                          {"begindate", "2026-12-01"},
                                                          {"enddate", "2026-12-31"},
                                                          {"pagesize", 1}});
  const auto& detail = result["detail"];
  ASSERT_TRUE(detail.is_array()) << result.dump();
  ASSERT_EQ(detail.size(), 2u);  // every row, not a page
  EXPECT_EQ(detail[0]["id"], "1");
  EXPECT_EQ(detail[1]["id"], "2");
  // Sales stored as -30 and -48 appear as positive increases of what the partner owes. The sumtoc
  // is the balance after the row, so the second one stands at 30 + 48 = 78.
  EXPECT_DOUBLE_EQ(Num(detail[0]["sumtoa"]), 30);
  EXPECT_DOUBLE_EQ(Num(detail[1]["sumtoa"]), 48);
  EXPECT_DOUBLE_EQ(Num(detail[1]["sumtoc"]), 78);
  // In the foot sumtoa adds up the movements and sumto is the closing balance. They agree here
  // only because the partner had no balance before the period.
  const auto& foot = result["foot"];
  EXPECT_DOUBLE_EQ(Num(foot["totalnum"]), 2);
  EXPECT_DOUBLE_EQ(Num(foot["sumtoa"]), 78);
  EXPECT_DOUBLE_EQ(Num(foot["sumto"]), 78);
  for (const auto* key : {"sumtob", "sumtoc", "quantity", "referquantity"})
    EXPECT_TRUE(foot.contains(key)) << key;

  // The balance at the end of the 3rd leaves out the later sale.
  const auto earlier =
      Result("queryAccountDetailClient",
             {{"clientid", Id("K1")}, {"begindate", "2026-12-01"}, {"enddate", "2026-12-03"}});
  EXPECT_EQ(earlier["detail"].size(), 1u);
  EXPECT_DOUBLE_EQ(Num(earlier["foot"]["sumto"]), 30);

  // An account type outside the table runs with no account.
  EXPECT_EQ(Call("queryAccountDetailClient", {{"clientid", Id("K1")}, {"accounttype", 7}})["error_code"], 0);
}

// The procedure's codes are not all errors to the phone: "no movement" becomes a success with null
// detail, a reversed period a refusal that quotes the code.
TEST_F(ReportTest, AccountDetailAnswersCodesAsTheProcedureGivesThem) {
  Insert("ClientDetailInfo", {{"ClientID", Id("K1")}, {"CompanyID", Company()}, {"ReceiveSumTo", 30.0}});
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W1"), -3, -30}});

  const auto rows = Result(
      "queryAccountDetail",
      {{"basictype", 304}, {"clientid", Id("K1")}, {"begindate", "2026-12-01"}, {"enddate", "2026-12-31"}});
  ASSERT_TRUE(rows["detail"].is_array()) << rows.dump();
  EXPECT_EQ(rows["detail"].size(), 1u);
  EXPECT_DOUBLE_EQ(Num(rows["detail"][0]["sumtoa"]), 30);
  EXPECT_DOUBLE_EQ(Num(rows["foot"]["sumto"]), 30);

  // No movement (-102): code 0, no rows, the balance.
  const auto none = Result(
      "queryAccountDetail",
      {{"basictype", 304}, {"clientid", Id("K1")}, {"begindate", "2027-01-01"}, {"enddate", "2027-01-31"}});
  EXPECT_TRUE(none["detail"].is_null()) << none.dump();
  // A period without movement still reports the balance carried into it: the December sale's 30.
  EXPECT_DOUBLE_EQ(Num(none["foot"]["sumto"]), 30);

  // An end before the start (-3).
  const auto reversed = Call(
      "queryAccountDetail",
      {{"basictype", 304}, {"clientid", Id("K1")}, {"begindate", "2026-12-31"}, {"enddate", "2026-12-01"}});
  // Unlike the sale report, which takes an end before its start as an empty period, the account
  // detail refuses it.
  EXPECT_EQ(reversed["error_code"], -102001);
  EXPECT_EQ(reversed["msg"], "查询错误，错误代码：-3");
  EXPECT_TRUE(reversed["result"].is_null());

  // A type without a tag (the company) passes an empty mode.
  EXPECT_EQ(Call("queryAccountDetail", {{"basictype", 303}})["error_code"], 0);
}

// ---- The dashboard.

TEST_F(ReportTest, DashboardSumsSalesPurchasesIncomeAndExpenses) {
  PostedBill(115, Id("K1"), "2026-12-01", {{Id("W1"), -3, -30}});
  // If retail counted as a sale, the first query would answer 12 pieces and 120 instead of 3 and
  // 30.
  PostedBill(117, Id("K1"), "2026-12-01", {{Id("W1"), -9, -90}});  // retail: never a sale here
  PostedBill(112, Id("K2"), "2026-12-01", {{Id("W1"), 5, 25}}, "BillDetailBuy");
  // A master without goods lines; its single account line is inserted separately because
  // PostedBill writes only goods lines. It makes the 15 that the outlay query finds and that the
  // income query must not count.
  const int payment = PostedBill(172, Id("K2"), "2026-12-02", {});
  rows_.Insert("BillDetailAccount",
               {{"BillID", std::int64_t{payment}},
                {"BillType", std::int64_t{172}},
                {"CompanyID", Company()},
                {"date", "2026-12-02"},
                {"ClientID", Id("K2")},
                {"AccountID", "0000300001"},
                {"SumTo", 15.0}},
               "BillDetailID");
  // Beside the four plain kinds: "Sale" with a capital is an unknown type, "k" asks for sales to a
  // partner that only sold to the company, and "e" asks for a month without bills.
  const Json querys = Json::array({
      {{"id", "s"}, {"type", "sale"}, {"StartDate", "2026-12-01"}, {"EndDate", "2026-12-31"}},
      {{"id", "b"}, {"type", "buy"}, {"StartDate", "2026-12-01"}, {"EndDate", "2026-12-31"}},
      {{"id", "o"}, {"type", "outlay"}, {"StartDate", "2026-12-01"}, {"EndDate", "2026-12-31"}},
      {{"id", "i"}, {"type", "income"}, {"StartDate", "2026-12-01"}, {"EndDate", "2026-12-31"}},
      {{"id", "S"}, {"type", "Sale"}, {"StartDate", "2026-12-01"}, {"EndDate", "2026-12-31"}},
      {{"id", "k"},
       {"type", "sale"},
       {"ClientID", Id("K2")},
       {"StartDate", "2026-12-01"},
       {"EndDate", "2026-12-31"}},
      {{"id", "e"}, {"type", "sale"}, {"StartDate", "2027-01-01"}, {"EndDate", "2027-01-31"}},
  });
  const auto result = Result("getAnalyseReport", {{"querys", querys}});
  ASSERT_TRUE(result.is_array()) << result.dump();
  // The answers come in the order of the queries, one for each, so the index below is the position
  // in the list above.
  ASSERT_EQ(result.size(), querys.size());
  EXPECT_EQ(result[0]["id"], "s");
  EXPECT_EQ(result[0]["TotalNum"], 1);
  EXPECT_DOUBLE_EQ(Num(result[0]["Quantity"]), 3);
  EXPECT_DOUBLE_EQ(Num(result[0]["SumTo"]), 30);
  EXPECT_DOUBLE_EQ(Num(result[0]["CostSumTo"]), 15);
  EXPECT_EQ(result[1]["TotalNum"], 1);
  EXPECT_DOUBLE_EQ(Num(result[1]["Quantity"]), 5);
  EXPECT_DOUBLE_EQ(Num(result[2]["SumTo"]), 15);
  EXPECT_DOUBLE_EQ(Num(result[3]["SumTo"]), 0);
  // An unknown type is no error: its entry holds the id and no figures. A known type that finds
  // nothing answers with zeros instead, as the entries after it show.
  EXPECT_EQ(result[4], (Json{{"id", "S"}}));
  EXPECT_EQ(result[5]["TotalNum"], 0);
  EXPECT_EQ(result[6]["TotalNum"], 0);
  EXPECT_DOUBLE_EQ(Num(result[6]["SumTo"]), 0);
}

// Company 00000 stands for all companies, so its figures also take in rows other tests write
// meanwhile. The period ends in November because the bills of the tests here are dated December
// 2026 or later and so stay out of it.
TEST_F(ReportTest, DashboardOfCompanyRootSumsEveryCompany) {
  const Json querys = Json::array(
      {{{"id", "all"}, {"type", "sale"}, {"StartDate", "2026-10-01"}, {"EndDate", "2026-11-30"}}});
  // Counts lines, not bills, since TotalNum is a number of lines. An empty company makes the
  // pattern "%", which matches all companies and so serves for the root.
  const auto lines = [&](const std::string& company) {
    return Number(
        "SELECT count(*) FROM BillDetailSell WHERE BillType IN (115, 116, 166, 152, 121, 120, 226, 227) "
        "AND \"date\" BETWEEN '2026-10-01' AND '2026-11-30' AND CompanyID "
        "LIKE ?",
        {company + "%"});
  };
  for (const auto& company : {std::string("00000"), std::string("00001"), std::string("00002")}) {
    SCOPED_TRACE(company);
    const auto result =
        Result("getAnalyseReport", {{"querys", querys}}, {.database = kDB, .companyid = company});
    EXPECT_DOUBLE_EQ(Num(result[0]["TotalNum"]), lines(company == "00000" ? "" : company));
  }
  // Shows that company 00002 has sales in the period, so its comparison above was not just 0 with
  // 0.
  EXPECT_GT(lines("00002"), 0);
}

TEST_F(ReportTest, DashboardRefusesQueriesThatAreNoList) {
  // A missing list and an empty one both succeed with an empty answer; only a value of the wrong
  // shape is refused.
  EXPECT_EQ(Result("getAnalyseReport", Json::object()), Json::array());
  EXPECT_EQ(Result("getAnalyseReport", {{"querys", Json::array()}}), Json::array());
  // A text, a bare object, a list holding a number, and a list whose first entry is fine but whose
  // second is not. The last one shows that a single bad entry refuses the whole call instead of
  // answering the good ones.
  for (const auto& querys : {Json("sale"), Json::object({{"type", "sale"}}), Json::array({1}),
                             Json::array({Json::object(), "x"})}) {
    SCOPED_TRACE(querys.dump());
    const auto reply = Call("getAnalyseReport", {{"querys", querys}});
    EXPECT_EQ(reply["error_code"], -102001) << reply.dump();
    EXPECT_NE(reply["msg"].get<std::string>().find("querys"), std::string::npos);
  }
}

}  // namespace
}  // namespace torvik
