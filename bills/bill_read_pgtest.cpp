// The bill list and reading one bill, over HTTP against the stand-in: the list over the demo's bills
// in torvik_demo2, where no test adds bills (counts stay put while other tests run), reading over
// bills of the test's own in torvik_demo for the cases the demo does not hold.

#include <gtest/gtest.h>

#include <cmath>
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

// Written into Memo of the bills made by Bill(). The list searches Memo, so a test can send this
// text as "searchstr" to leave the demo's bills out.
constexpr const char* kTag = "bill_read_pgtest";
// List() and Masters() both have to use this caller's database; otherwise the reply would be
// compared with counts from another set of bills.
const PhoneCaller kListCaller{.database = testkit::kDemoDB2};
// A ware without serial numbers or colours (P000001) and a clothing ware with 2 x 3 colour-size cells.
constexpr const char* kPlainWare = "00006000050000400001";
// Its id begins with 00005, the prefix by which EditOfTheDemosBills picks its sale by the dozen.
constexpr const char* kClothing = "00005000050000200001";

class BillReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  // Ends the server while the test program is still running, not during the destruction of static
  // objects.
  static void TearDownTestSuite() { server_.reset(); }

  static Json Call(const char* method, const Json& data, const PhoneCaller& caller = {}) {
    return server_->Call(method, data, caller);
  }
  // The result of a call that must succeed.
  static Json Ok(const char* method, const Json& data, const PhoneCaller& caller = {}) {
    // A failed call is reported but does not stop the test: the ASSERT macros need a function that
    // returns void, and this one returns the result.
    const auto reply = Call(method, data, caller);
    EXPECT_EQ(reply["error_code"], 0) << data.dump() << " -> " << reply.dump();
    EXPECT_EQ(reply["msg"], "");
    return reply["result"];
  }
  // One number from the stand-in, asked in its own SQL.
  static std::int64_t Scalar(const std::string& pgSql, const std::vector<db::SqlValue>& params = {},
                             const std::string& database = testkit::kDemoDB) {
    // No row and a null both read as 0, as max() over an empty selection does. A 0 can therefore
    // also mean that nothing was found.
    auto rows = testkit::StandinSql(database, pgSql, params);
    rows.First();
    return rows.Eof() || rows.IsNull(0) ? 0 : rows.AsInt64(0);
  }
  // How many masters of the list's database meet `condition`.
  static std::int64_t Masters(const std::string& condition) {
    // The condition goes into the SQL as it stands, so it has to be text written in this file.
    return Scalar("SELECT count(*) FROM BillMasterAll WHERE " + condition, {}, kListCaller.database);
  }
  static Json List(const Json& data) { return Ok("getBillList", data, kListCaller); }

  static std::string Text(const std::string& pgSql) { return testkit::StandinText(testkit::kDemoDB, pgSql); }

  // A row of this test; it goes again after the test. With `returning`, answers that column.
  int Row(const std::string& table, const db::SqlParams& columns, const std::string& returning = {}) {
    return static_cast<int>(mine_.Insert(table, columns, returning));
  }
  // A bill master of this test.
  int Bill(const std::string& table, int billType, int draft, db::SqlParams more = {}) {
    // These four columns go in front of the test's own. A test should not pass one of them again
    // in `more`, as the column would then stand in the list twice.
    more.insert(more.begin(), {{"BillType", std::int64_t{billType}},
                               {"Draft", std::int64_t{draft}},
                               {"Memo", std::string(kTag)},
                               {"\"date\"", std::string("2026-11-20")}});
    return Row(table, more, "BillID");
  }
  // A line of bill `billID` in detail table `table`; answers its BillDetailID.
  int Line(const std::string& table, int billID, db::SqlParams columns) {
    // The id returned here is what the child rows point to: serial rows in LineNumber, colour-size
    // rows in DetailID.
    columns.insert(columns.begin(), {"BillID", std::int64_t{billID}});
    return Row(table, columns, "BillDetailID");
  }
  // A row that hangs off bill `billID` (serial numbers, colour-size cells).
  void Under(const std::string& table, int billID, db::SqlParams columns) {
    columns.insert(columns.begin(), {"BillID", std::int64_t{billID}});
    Row(table, columns);
  }
  testkit::StandinRows mine_{testkit::kDemoDB};
  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> BillReadTest::server_;

// ---- getBillList

TEST_F(BillReadTest, ListShowsPostedBillsOfEveryTypeNewestFirstWithNames) {
  // An empty request relies on the defaults: posted bills of all types, page 0, 30 rows.
  const auto result = List(Json::object());
  const auto posted = Masters("Draft = 2");
  // The checks below need more than one page of bills, so the test stops here if the demo data is
  // not there.
  ASSERT_GT(posted, 1000);
  // Both numbers are sent as text. Adding 29 before dividing rounds the page count up: 1001 bills
  // make 34 pages.
  EXPECT_EQ(result["foot"],
            Json({{"totalnum", std::to_string(posted)}, {"pagenum", std::to_string((posted + 29) / 30)}}));
  const auto& detail = result["detail"];
  ASSERT_EQ(detail.size(), 30u);
  // The first row must be the highest posted id of the whole table, not just the highest of this
  // page.
  EXPECT_EQ(Num(detail[0]["billid"]),
            Scalar("SELECT max(BillID) FROM BillMasterAll WHERE Draft = 2", {}, kListCaller.database));
  std::set<int> types;
  for (std::size_t i = 0; i < detail.size(); ++i) {
    const auto& row = detail[i];
    EXPECT_EQ(row["draft"], 2);
    if (i > 0) {
      // Strictly less, so a bill that appears twice fails as well as a wrong order.
      EXPECT_LT(Num(row["billid"]), Num(detail[i - 1]["billid"]));
    }
    types.insert(row["billtype"].get<int>());
    // Names of the client and stock; a bill without a client has none.
    const auto client = row["clientid"].get<std::string>();
    if (client.empty()) {
      EXPECT_FALSE(row.contains("clientname")) << row.dump();
    } else {
      EXPECT_FALSE(row["clientname"].get<std::string>().empty()) << row.dump();
    }
    EXPECT_FALSE(row["stockname"].get<std::string>().empty()) << row.dump();
    for (const char* column : {"number", "date", "summary", "memo", "personid", "printcount"})
      EXPECT_TRUE(row.contains(column)) << column;
  }
  EXPECT_GT(types.size(), 1u) << "every type, not one";
}

TEST_F(BillReadTest, ListFiltersMatchTheirColumns) {
  const std::string ware = kClothing;
  const struct {
    Json data;
    std::string condition;  // the same selection in the stand-in's SQL
  } cases[] = {
      {{{"billtype", 116}}, "Draft = 2 AND BillType = 116"},
      {{{"billtype", "171"}}, "Draft = 2 AND BillType = 171"},
      {{{"draft", 0}}, "Draft = 0"},
      {{{"draft", 0}, {"billtype", 115}}, "Draft = 0 AND BillType = 115"},
      {{{"startdate", "2026-10-05"}, {"enddate", "2026-10-07"}},
       "Draft = 2 AND \"date\" BETWEEN '2026-10-05' AND '2026-10-07'"},
      {{{"startdate", "2026-10-05 00:00:00"}, {"enddate", "2026-10-05 23:59:59"}},
       "Draft = 2 AND \"date\"::date = '2026-10-05'"},
      // Without an end date the upper bound is the empty date: nothing.
      {{{"startdate", "2026-10-05"}}, "false"},
      {{{"startdate", "2026-10-05"}, {"enddate", ""}}, "false"},
      {{{"enddate", "2026-10-05"}}, "Draft = 2"},  // an end date alone filters nothing
      {{{"stockid", "000020000"}}, "Draft = 2 AND StockID LIKE '000020000%'"},
      {{{"personid", "0000200003"}}, "Draft = 2 AND PersonID = '0000200003'"},
      {{{"branchid", "00003"}}, "Draft = 2 AND BranchID LIKE '00003%'"},
      {{{"auditingman", "0000100002"}}, "Draft = 2 AND AuditingMan = '0000100002'"},
      {{{"clientid", "00003"}, {"billtype", 112}}, "Draft = 2 AND BillType = 112 AND ClientID LIKE '00003%'"},
      {{{"wareid", ware}},
       "Draft = 2 AND BillID IN (SELECT BillID FROM StockWareChange WHERE WareID = '" + ware + "')"},
      {{{"wareid", "000050000500002"}},
       "Draft = 2 AND BillID IN (SELECT BillID FROM StockWareChange WHERE WareID LIKE '000050000500002%')"},
      {{{"searchstr", "客户自提"}}, "Draft = 2 AND Summary LIKE '%客户自提%'"},
      {{{"searchstr", "XS2026100"}}, "Draft = 2 AND Number LIKE '%XS2026100%'"},
      {{{"searchstr", "加急"}}, "Draft = 2 AND Memo = '加急'"},
      // Wildcards keep their meaning; quotes and SQL are only text.
      {{{"searchstr", "VIP_"}},
       "Draft = 2 AND (Number LIKE '%VIP_%' OR Summary LIKE '%VIP_%' OR Memo LIKE '%VIP_%')"},
      {{{"searchstr", "减5%"}}, "Draft = 2 AND Memo LIKE '%减5%'"},
      {{{"searchstr", "' OR '1'='1"}}, "false"},
      {{{"searchstr", "'); DELETE FROM BillMasterAll; --"}}, "false"},
  };
  // A condition of "false" stands for a request that must find nothing, so its expected total is
  // 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    const auto expected = Masters(c.condition);
    const auto result = List(c.data);
    EXPECT_EQ(result["foot"]["totalnum"], std::to_string(expected));
    // The first page is capped at the default size: 12 matches give 12 rows, 400 give 30. The size
    // of a JSON null is 0, so an empty page passes in either form.
    EXPECT_EQ(result["detail"].size(), static_cast<std::size_t>(std::min<std::int64_t>(expected, 30)));
  }
  EXPECT_GT(Masters("true"), 1000) << "the hostile search text deleted nothing";
}

TEST_F(BillReadTest, ClientIsMatchedAtTheStartOfItsId) {
  for (const char* client : {"01", "0101", "012", "101", "1"})
    Bill("BillMasterAll", 115, 2, {{"ClientID", std::string(client)}});
  // Called without kListCaller, because the bills were added to torvik_demo and not to the list's
  // database. The tag narrows the result to them. "101" contains the prefix, but not at its start,
  // and "1" is shorter than it, so both have to stay out.
  const auto result = Ok("getBillList", {{"clientid", "01"}, {"searchstr", kTag}});
  // A multiset, so that a client listed twice would not go unnoticed.
  std::multiset<std::string> clients;
  for (const auto& row : result["detail"]) clients.insert(row["clientid"].get<std::string>());
  EXPECT_EQ(clients, (std::multiset<std::string>{"01", "0101", "012"}));
}

TEST_F(BillReadTest, ListPages) {
  const auto posted = Masters("Draft = 2");
  // Page ids start at 0, so page 2 with 7 rows skips 14 bills, which is the OFFSET in the
  // comparison below.
  const auto page = List({{"pageSize", 7}, {"pageId", 2}});
  ASSERT_EQ(page["detail"].size(), 7u);
  EXPECT_EQ(Num(page["detail"][0]["billid"]),
            Scalar("SELECT BillID FROM BillMasterAll WHERE Draft = 2 ORDER BY BillID DESC OFFSET 14 LIMIT 1",
                   {}, kListCaller.database));
  // Adding 6 before dividing by 7 rounds up: 15 bills make 3 pages.
  EXPECT_EQ(page["foot"]["pagenum"], std::to_string((posted + 6) / 7));

  // Subtracting 1 first keeps a full last page right. With 2000 bills the last page is 1 and holds
  // 1999 % 1000 + 1 = 1000 rows; 2000 / 1000 would ask for page 2, which is empty.
  const auto last = List({{"pageSize", 1000}, {"pageId", (posted - 1) / 1000}});
  EXPECT_EQ(last["detail"].size(), static_cast<std::size_t>((posted - 1) % 1000 + 1));
  // A page past the end is no error: it has no rows, and the totals still count the whole
  // selection.
  const auto beyond = List({{"pageId", 100000}});
  EXPECT_TRUE(beyond["detail"].is_null() || beyond["detail"].empty()) << beyond.dump();
  EXPECT_EQ(beyond["foot"]["totalnum"], std::to_string(posted));
}

TEST_F(BillReadTest, ListRefusesWhatIsNoNumberOrNoDate) {
  const struct {
    Json data;
    const char* msg;  // nullptr: the database's own words
  } cases[] = {
      {{{"billtype", "abc"}}, "'abc' is not a valid integer value"},
      {{{"draft", "x"}}, "'x' is not a valid integer value"},
      {{{"pageSize", "ten"}}, "'ten' is not a valid integer value"},
      {{{"pageSize", 0}}, "Division by zero"},
      {{{"startdate", "someday"}, {"enddate", "2026-10-07"}}, nullptr},
      {{{"startdate", "2026-10-01"}, {"enddate", "2026-13-45"}}, nullptr},
  };
  // A page size of 0 is not replaced by 30, as the default is for a missing value. It is refused
  // with the text of a failed division.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    const auto reply = Call("getBillList", c.data, kListCaller);
    EXPECT_EQ(reply["error_code"], -102001);
    if (c.msg) {
      EXPECT_EQ(reply["msg"], c.msg);
    } else {
      EXPECT_FALSE(reply["msg"].get<std::string>().empty());
    }
    // A refused list must not carry part of a result.
    EXPECT_TRUE(reply["result"].is_null());
  }
}

// ---- getBillEdit

TEST_F(BillReadTest, EditShowsTheMasterWithNamesAndTheLinesInThePhonesTerms) {
  // One posted sale with a goods line (orientation 1002) and a money line (1010). Both store the
  // same discount, tax and tax amount, so a difference in these members of the reply comes from
  // the conversion to the phone's terms.
  const int bill = Bill("BillMasterAll", 115, 2,
                        {{"ClientID", std::string("0000100001")},
                         {"PersonID", std::string("0000100003")},
                         {"StockID", std::string("0000100001")},
                         {"StockID2", std::string("0000200001")},
                         {"BranchID", std::string("00001")},
                         {"AuditingMan", std::string("0000100002")},
                         {"Number", std::string("XS-TEST-1")}});
  // Tax is the rate and TaxAtion the amount. The reply has to show them as "taxrate" 13 and "tax"
  // 26, and the discount of 0.95 as 95.
  const int goods = Line("BillDetailSell", bill,
                         {{"WareID", std::string(kPlainWare)},
                          {"StockID", std::string("0000100001")},
                          {"PositionID", std::string("00001")},
                          {"AccountID", std::string("0000300001")},
                          {"BranchID", std::string("00001")},
                          {"UnitID", std::string("00001")},
                          {"Quantity", -2.0},
                          {"Orientation", std::int64_t{1002}},
                          {"Discount", 0.95},
                          {"Tax", 0.13},
                          {"TaxAtion", 26.0},
                          {"WareNumber", std::int64_t{1}}});
  Line("BillDetailSell", bill,
       {{"AccountID", std::string("0000100001")},
        {"Orientation", std::int64_t{1010}},
        {"Discount", 0.95},
        {"Tax", 0.13},
        {"TaxAtion", 26.0},
        {"SumTo", 200.0},
        {"WareNumber", std::int64_t{2}}});

  const auto result = Ok("getBillEdit", {{"billtype", 115}, {"billid", bill}});
  EXPECT_EQ(Num(result["billid"]), bill);
  EXPECT_EQ(result["number"], "XS-TEST-1");
  // The expected text is the answer to `sql`, either looked up in the demo's tables or a literal.
  const struct {
    const char* member;
    std::string sql;  // what it must hold
  } names[] = {
      {"clientcode", "SELECT CodeName FROM ClientInfo WHERE SelfID = '0000100001'"},
      {"clientname", "SELECT LongName FROM ClientInfo WHERE SelfID = '0000100001'"},
      {"linkman", "SELECT LinkMan FROM ClientInfo WHERE SelfID = '0000100001'"},
      {"address", "SELECT Address FROM ClientInfo WHERE SelfID = '0000100001'"},
      {"personname", "SELECT LongName FROM PersonInfo WHERE SelfID = '0000100003'"},
      {"auditingmanname", "SELECT LongName FROM PersonInfo WHERE SelfID = '0000100002'"},
      {"stockname", "SELECT '总仓'"},
      {"stockname2", "SELECT '门店一'"},
      {"branchname", "SELECT '销售部'"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.member);
    EXPECT_EQ(result[n.member], Text(n.sql));
  }
  // Fixed values of the demo's client, which do not depend on the lookups above finding a row.
  EXPECT_EQ(result["clientcode"], "KH00001");
  EXPECT_DOUBLE_EQ(Num(result["receivesumto"]), 791.9);
  EXPECT_DOUBLE_EQ(Num(result["prereceivesumto"]), 31);

  const auto& lines = result["detail"];
  // Stops here on a wrong count, because both lines are addressed by index below.
  ASSERT_EQ(lines.size(), 2u) << result.dump();
  // The goods line is expected first, in the order in which the lines were added and of their
  // WareNumber.
  const auto& line = lines[0];
  EXPECT_EQ(ValueText(line["billdetailid"]), std::to_string(goods));
  EXPECT_DOUBLE_EQ(Num(line["discount"]), 95);
  EXPECT_DOUBLE_EQ(Num(line["taxrate"]), 13);
  EXPECT_DOUBLE_EQ(Num(line["tax"]), 26);
  EXPECT_EQ(line["wareorder"], 1);
  EXPECT_EQ(line["warecode"], "P000001");
  EXPECT_FALSE(line["warename"].get<std::string>().empty());
  // These members are checked for being there, not for what they hold.
  for (const char* member :
       {"standard", "waretype", "barcode", "unitname0", "unitrate1", "stockname", "positionname",
        "accountcode", "accountname", "branchname", "unitname", "wareimage"})
    EXPECT_TRUE(line.contains(member)) << member << " in " << line.dump();
  EXPECT_EQ(line["stockname"], "总仓");
  EXPECT_EQ(line["branchname"], "销售部");
  // A money line keeps the database's terms.
  const auto& money = lines[1];
  EXPECT_DOUBLE_EQ(Num(money["discount"]), 0.95);
  EXPECT_DOUBLE_EQ(Num(money["tax"]), 0.13);
  EXPECT_FALSE(money.contains("taxrate"));
  EXPECT_FALSE(money.contains("wareorder"));
  EXPECT_EQ(money["accountname"], "现金");
  // No serial numbers and no colour-size rows on this bill: no line gets the members.
  for (const auto& l : lines) {
    // The whole bill has no such rows, so even the ware line lacks the members. In the draft test
    // below the bill does have serial numbers, and there a ware line without any gets an empty
    // array.
    EXPECT_FALSE(l.contains("serialno")) << l.dump();
    EXPECT_FALSE(l.contains("colorsize")) << l.dump();
  }
}

TEST_F(BillReadTest, EditOfAnOrderBillReadsTheOrderTablesWithTheIdAsStored) {
  // Order bills are numbered in their own table: the demo has an ordinary bill with the same id.
  const int order = Bill("BillMasterOrder", 114, 2, {{"Number", std::string("XD-TEST-1")}});
  // Kept for the last check, which reads the ordinary bill under this id. If there were none, the
  // test could not show that the two tables are kept apart, so it stops.
  const auto ordinaryNumber =
      Text("SELECT Number FROM BillMasterAll WHERE BillID = " + std::to_string(order));
  ASSERT_FALSE(ordinaryNumber.empty());
  const int line =
      Line("BillDetailOrder", order,
           {{"WareID", std::string(kClothing)}, {"Quantity", -3.0}, {"Orientation", std::int64_t{1002}}});
  // The two cells of this line hold -2 and -1, which together make the line's quantity of -3.
  Under("BillDetailOrderColorSize", order,
        {{"DetailID", std::int64_t{line}},
         {"ColorID", std::string("00001")},
         {"SizeID", std::string("00002")},
         {"Quantity", -2.0}});
  // This colour is not in ColorInfo. The cell must still come back with its quantity, which an
  // inner join in FillBillDetailCS would prevent.
  Under("BillDetailOrderColorSize", order,
        {{"DetailID", std::int64_t{line}},
         {"ColorID", std::string("00099")},
         {"SizeID", std::string("00003")},
         {"Quantity", -1.0}});
  // The one serial row that has to come back: right table, right line, and a Tag of 0.
  Under(
      "BillSerialOrder", order,
      {{"LineNumber", std::int64_t{line}}, {"SerialNo", std::string("SN-ORDER")}, {"Tag", std::int64_t{0}}});
  // What other families keep under the same ids is not this bill's.
  Under(
      "BillSerialOrder", order,
      {{"LineNumber", std::int64_t{line}}, {"SerialNo", std::string("SN-TAGGED")}, {"Tag", std::int64_t{1}}});
  Under(
      "BillSerialTable", order,
      {{"LineNumber", std::int64_t{line}}, {"SerialNo", std::string("SN-POSTED")}, {"Tag", std::int64_t{2}}});
  // A cell in the sale's table under the same bill and line ids. Its 9.5 would upset both the
  // count and the total if the wrong table were read.
  Under("BillDetailSellColorSize", order,
        {{"DetailID", std::int64_t{line}},
         {"ColorID", std::string("00001")},
         {"SizeID", std::string("00001")},
         {"Quantity", 9.5}});

  const auto result = Ok("getBillEdit", {{"billtype", 114}, {"billid", order}});
  EXPECT_EQ(result["number"], "XD-TEST-1");
  ASSERT_EQ(result["detail"].size(), 1u) << result.dump();
  const auto& l = result["detail"][0];
  ASSERT_EQ(l["serialno"].size(), 1u) << l.dump();
  // Compares the entire object, so an extra or renamed member fails too. Text columns that the
  // insert left out have to arrive as empty text, not as null.
  EXPECT_EQ(l["serialno"][0], Json({{"linenumber", line},
                                    {"serialno", "SN-ORDER"},
                                    {"serialfield1", ""},
                                    {"serialfield2", ""},
                                    {"memo", ""},
                                    {"memofield1", ""},
                                    {"memofield2", ""}}));
  ASSERT_EQ(l["colorsize"].size(), 2u) << l.dump();
  double total = 0;
  for (const auto& cell : l["colorsize"]) {
    total += Num(cell["quantity"]);
    // 00099 is no colour.
    EXPECT_EQ(cell["colorname"], Text("SELECT LongName FROM ColorInfo WHERE SelfID = '" +
                                      cell["colorid"].get<std::string>() + "'"));
    EXPECT_FALSE(cell["sizename"].get<std::string>().empty());
  }
  // The stored -2 and -1 lose their sign cell by cell; with the sign kept the total would be -3.
  EXPECT_DOUBLE_EQ(total, 3) << "quantities without their sign";

  // The same id under an ordinary type is the other bill.
  EXPECT_EQ(Ok("getBillEdit", {{"billtype", 115}, {"billid", order}})["number"], ordinaryNumber);
}

TEST_F(BillReadTest, EditOfADraftSaleUsesTheDraftTables) {
  // State 0 is not the posted state, so the lines, serial numbers and cells of this sale have to
  // come from the draft tables.
  const int bill = Bill("BillMasterAll", 115, 0);
  const int first =
      Line("BillDetailDraft", bill,
           {{"WareID", std::string(kPlainWare)}, {"Quantity", 1.0}, {"WareNumber", std::int64_t{1}}});
  // Rate 12 means that the line is in dozens. Its 36 pieces are split below into cells of 24 and
  // 12, which the reply shows as 2 and 1.
  const int second = Line("BillDetailDraft", bill,
                          {{"WareID", std::string(kClothing)},
                           {"Quantity", 36.0},
                           {"UnitRate", 12.0},
                           {"WareNumber", std::int64_t{2}}});
  // A line without a ware, which gets neither serial numbers nor cells.
  Line("BillDetailDraft", bill, {{"Orientation", std::int64_t{1010}}, {"SumTo", 50.0}});
  Under(
      "BillSerialDraft", bill,
      {{"LineNumber", std::int64_t{first}}, {"SerialNo", std::string("SN-2")}, {"Memo", std::string("二")}});
  // Entered second although its number sorts first, so a list ordered by SerialNo instead of by
  // entry would fail below.
  Under("BillSerialDraft", bill, {{"LineNumber", std::int64_t{first}}, {"SerialNo", std::string("SN-1")}});
  // Sits in the posted table under the same bill id. If it were read, the second line would get a
  // serial number instead of its empty array.
  Under("BillSerialTable", bill,
        {{"LineNumber", std::int64_t{second}},
         {"SerialNo", std::string("SN-POSTED")},
         {"Tag", std::int64_t{2}}});
  // One cell is negative and the other positive, so the sign has to be dropped for each cell and
  // not from a sum.
  Under("BillDetailDraftColorSize", bill,
        {{"DetailID", std::int64_t{second}},
         {"ColorID", std::string("00001")},
         {"SizeID", std::string("00002")},
         {"Quantity", -24.0}});
  Under("BillDetailDraftColorSize", bill,
        {{"DetailID", std::int64_t{second}},
         {"ColorID", std::string("00001")},
         {"SizeID", std::string("00003")},
         {"Quantity", 12.0}});

  // The phone names the bill by a type of the same family; the bill's own type and state decide.
  const auto result = Ok("getBillEdit", {{"billtype", 116}, {"billid", bill}});
  const auto& lines = result["detail"];
  ASSERT_EQ(lines.size(), 3u) << result.dump();
  // Serial numbers in the order they were entered, on the line they belong to; the other ware line
  // gets an empty list, the money line nothing.
  ASSERT_EQ(lines[0]["serialno"].size(), 2u);
  EXPECT_EQ(lines[0]["serialno"][0]["serialno"], "SN-2");
  EXPECT_EQ(lines[0]["serialno"][0]["memo"], "二");
  EXPECT_EQ(lines[0]["serialno"][1]["serialno"], "SN-1");
  EXPECT_EQ(lines[1]["serialno"], Json::array());
  EXPECT_FALSE(lines[2].contains("serialno"));
  // Colour-size quantities in the line's unit (dozens): 24 and 12 pieces are 2 and 1.
  EXPECT_FALSE(lines[0].contains("colorsize") && !lines[0]["colorsize"].empty());
  ASSERT_EQ(lines[1]["colorsize"].size(), 2u);
  // The query for the cells has no ORDER BY, so the comparison must not depend on their order.
  std::multiset<double> dozens;
  for (const auto& cell : lines[1]["colorsize"]) dozens.insert(Num(cell["quantity"]));
  EXPECT_EQ(dozens, (std::multiset<double>{1, 2}));
  EXPECT_FALSE(lines[2].contains("colorsize"));
}

TEST_F(BillReadTest, EditOfTheDemosBills) {
  // A posted sale with a line by the dozen: its cells shown in dozens add up to the line's quantity.
  const int dozenBill = static_cast<int>(
      Scalar("SELECT min(d.BillID) FROM BillDetailSell d JOIN BillMasterAll m ON m.BillID = d.BillID"
             " WHERE d.UnitRate = 12 AND d.WareID LIKE '00005%' AND m.BillType = 115"));
  // Scalar answers 0 when the demo has no such sale; the test then ends here and not on a refused
  // reply.
  ASSERT_GT(dozenBill, 0);
  const auto sale = Ok("getBillEdit", {{"billtype", 115}, {"billid", dozenBill}});
  // Shows that the loop met at least one line by the dozen. Without it the loop could skip every
  // line and still pass.
  bool seen = false;
  for (const auto& line : sale["detail"]) {
    if (Num(line["unitrate"]) != 12) continue;
    seen = true;
    double dozens = 0;
    for (const auto& cell : line["colorsize"]) dozens += Num(cell["quantity"]);
    // The line keeps its quantity in pieces and with its sign, while its cells are shown in dozens
    // and without one. A line of -36 therefore has to match cells that add up to 3.
    EXPECT_DOUBLE_EQ(dozens, std::abs(Num(line["quantity"])) / 12) << line.dump();
    EXPECT_EQ(line["unitname"], "打");
  }
  EXPECT_TRUE(seen);

  // A posted receipt of money: account lines, no colour-size table, no wares.
  const int receipt =
      static_cast<int>(Scalar("SELECT min(BillID) FROM BillMasterAll WHERE BillType = 171 AND Draft = 2"));
  const auto money = Ok("getBillEdit", {{"billtype", 171}, {"billid", receipt}});
  EXPECT_EQ(money["billtype"], 171);
  // With no lines the loop below would pass without checking anything.
  ASSERT_FALSE(money["detail"].empty());
  for (const auto& line : money["detail"]) {
    EXPECT_FALSE(line["accountname"].get<std::string>().empty()) << line.dump();
    EXPECT_FALSE(line.contains("colorsize"));
    EXPECT_FALSE(line.contains("serialno"));
  }

  // A posted sale with serial numbers: they come from the shared table.
  const int serialBill = static_cast<int>(
      Scalar("SELECT min(s.BillID) FROM BillSerialTable s JOIN BillMasterAll m ON m.BillID = s.BillID"
             " WHERE m.BillType = 115 AND m.Draft = 2 AND s.Tag > 0"));
  const auto serials = Ok("getBillEdit", {{"billtype", 115}, {"billid", serialBill}});
  std::size_t count = 0;
  // Lines without a ware lack the member, and reading a missing member of a const JSON object is
  // not allowed.
  for (const auto& line : serials["detail"])
    if (line.contains("serialno")) count += line["serialno"].size();
  // Each serial row must end up on exactly one line. A row whose LineNumber fits no line would
  // make the count too small, and a row given to two lines would make it too large.
  EXPECT_EQ(static_cast<std::int64_t>(count),
            Scalar("SELECT count(*) FROM BillSerialTable WHERE BillID = ? AND Tag > 0",
                   {std::int64_t{serialBill}}));
}

TEST_F(BillReadTest, EditRefusals) {
  // A bill that exists, so the cases that send its id are refused for their type or for the sign
  // of the id, not because the bill is missing.
  const int sale = Bill("BillMasterAll", 115, 2);
  // Missing values read as 0 and fail like a 0 that was sent, with the type checked before the id.
  // The id 2000000000 still fits an int and passes the checks on the request, so the -102 comes
  // from the master procedure, for the ordinary type and the order type alike.
  const struct {
    Json data;
    std::string msg;
  } cases[] = {
      {Json::object(), "查询单据类型错误"},
      {{{"billtype", 0}, {"billid", sale}}, "查询单据类型错误"},
      {{{"billtype", -115}, {"billid", sale}}, "查询单据类型错误"},
      {{{"billtype", "abc"}, {"billid", sale}}, "'abc' is not a valid integer value"},
      {{{"billtype", 115}}, "查询单据错误"},
      {{{"billtype", 115}, {"billid", 0}}, "查询单据错误"},
      {{{"billtype", 115}, {"billid", -sale}}, "查询单据错误"},
      {{{"billtype", 115}, {"billid", "1x"}}, "'1x' is not a valid integer value"},
      {{{"billtype", 115}, {"billid", 2000000000}}, "查询单据错误，错误代码：-102"},
      {{{"billtype", 114}, {"billid", 2000000000}}, "查询单据错误，错误代码：-102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    // Call() and not Ok(), since Ok() would report the expected error as a failure.
    const auto reply = Call("getBillEdit", c.data);
    // The refusals share one error code; what went wrong can be told from the message alone.
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
  }
}

}  // namespace
}  // namespace torvik
