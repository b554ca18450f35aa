// Master data over HTTP against the stand-in database: class trees, lists and downloads, record
// reading, pictures. Demo facts used here are described in standin/README.md.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "basic/basic_edit.h"
#include "basic/basic_image.h"
#include "basic/basic_list.h"
#include "basic/basic_types.h"
#include "db/odbc.h"
#include "db/paged_query.h"
#include "direct/param_tree.h"
#include "direct/record_convert.h"
#include "testkit/phone_server.h"
#include "testkit/standin.h"

namespace torvik {
namespace {

using ::testing::HasSubstr;
using testkit::PhoneCaller;
using testkit::PhoneServer;

// Record keys spell out the path down the class tree, five characters a level. kCharger has four
// levels, 00001, 00001, 00001 and 00001 again with 00001000010000100001 read in fives, so a test
// reaches it by asking for parentId "000010000100001", its first fifteen characters.
constexpr const char* kCharger = "00001000010000100001";        // pictures 0, 2 and 5
constexpr const char* kSecondCharger = "00001000010000100002";  // picture 1 only
constexpr const char* kHiddenWare = "00001000010000200002";     // hidden from operator 0000100002
constexpr const char* kCounter = "00006000050000300001";        // units 台, 打 (row 1), 箱 (row 2)
constexpr const char* kScarf = "00005000050000300001";          // two colours, three sizes, stock 16 + 27
constexpr const char* kRestricted = "0000100002";               // an operator with hidden records

// Collects one text member from each row, in reply order, so a list can be compared as plain
// strings. at() throws when a row lacks the member, which makes a missing id fail the test instead
// of being skipped.
std::vector<std::string> Ids(const Json& rows, const char* member = "id") {
  std::vector<std::string> ids;
  // A list without rows arrives as null, not as an empty array, and counts here as no ids.
  if (rows.is_array())
    for (const auto& row : rows) ids.push_back(row.at(member).get<std::string>());
  return ids;
}

// Shares one phone server among the tests of a suite. Call sends a request over HTTP, List is Call
// fixed to "getBasicList", and Count asks the demo database directly, so most expectations follow
// the data instead of fixed numbers. Tests here leave the tables as they are; those that store
// pictures are in ImageTest and write to a second database.
class BasicTest : public ::testing::Test {
 protected:
  // Runs once per suite, not per test. ImageTest inherits it, so that suite builds a server of its
  // own in the same static pointer after the previous one was released.
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  // The default caller sees the records hidden from kRestricted. A test that needs another
  // operator or database sets just that field, as in {.operatorid = kRestricted}.
  static Json Call(const char* method, const Json& data, const PhoneCaller& caller = {}) {
    return server_->Call(method, data, caller);
  }
  static Json List(const Json& data, const PhoneCaller& caller = {}) {
    return Call("getBasicList", data, caller);
  }

  // An answer the test trusts more than the server: a count straight from the database.
  static int Count(const std::string& sql, const db::SqlParams& params = {}) {
    // The statement must return a row whose first column is the number wanted, since column 0 of
    // the first row is all that is read.
    auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
    query->Open(sql, params);
    auto& rows = query->Rows();
    rows.First();
    return static_cast<int>(rows.AsInt64(0));
  }

  // Read from the running server because picture addresses carry it; the tests build their
  // expected addresses from this value.
  static std::string Token() { return server_->Sys().Token(); }

  // Static, because the suite set-up and the helper methods are static and outlive each single
  // test object.
  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> BasicTest::server_;

TEST_F(BasicTest, ClassTreeLevelByLevel) {
  // Without a parentId the tree opens at its top level.
  const auto top = Call("getBasicClass", {{"basicType", 308}});
  ASSERT_EQ(top["error_code"], 0) << top.dump();
  EXPECT_EQ(Ids(top["result"]["detail"]),
            (std::vector<std::string>{"00001", "00002", "00003", "00004", "00005", "00006"}));
  // lastId is the key to go back to: the parent of the class just opened. The top has none (""),
  // opening "00001" answers "00000", which stands for the top, and opening "0000100001" answers
  // "00001".
  EXPECT_EQ(top["result"]["lastId"], "");
  // The code is taken from the reply itself, so this pins the exact set of members and the other
  // values while leaving the code's value open.
  EXPECT_EQ(top["result"]["detail"][0],
            Json::parse(R"({"id":"00001","code":)" + top["result"]["detail"][0]["code"].dump() +
                        R"(,"name":"数码电子","isson":0})"));

  const auto middle = Call("getBasicClass", {{"basicType", 308}, {"parentId", "00001"}});
  EXPECT_EQ(middle["result"]["detail"].size(), 5u);
  EXPECT_EQ(middle["result"]["lastId"], "00000");

  // Leaf classes hold only records: the phone lists them instead of going deeper.
  const auto leaves = Call("getBasicClass", {{"BASICTYPE", 308}, {"ParentId", "0000100001"}});
  // The request above spells its members BASICTYPE and ParentId, so four rows here also prove that
  // request members are found whatever their letter case.
  ASSERT_EQ(leaves["result"]["detail"].size(), 4u);
  for (const auto& leaf : leaves["result"]["detail"]) EXPECT_EQ(leaf["isson"], 1) << leaf.dump();
  EXPECT_EQ(leaves["result"]["lastId"], "00001");

  // An unknown parent is not an error: the call succeeds with a null detail, and the result then
  // has no lastId member at all.
  const auto missing = Call("getBasicClass", {{"basicType", 308}, {"parentId", "99999"}});
  EXPECT_EQ(missing["error_code"], 0);
  EXPECT_EQ(missing["result"], Json::parse(R"({"detail":null})"));
}

TEST_F(BasicTest, BadBasicTypesAreRefused) {
  struct Case {
    Json data;
    const char* msg;
  };
  // A missing type, 0, 300 and 310 are all refused with the same message. Text that is no number
  // fails earlier, at the conversion, and so answers with the conversion's own message.
  const Case cases[] = {{Json::object(), "基本信息类型错误"},
                        {{{"basicType", 0}}, "基本信息类型错误"},
                        {{{"basicType", 300}}, "基本信息类型错误"},
                        {{{"basicType", 310}}, "基本信息类型错误"},
                        {{{"basicType", "abc"}}, "'abc' is not a valid integer value"}};
  for (const char* method : {"getBasicClass", "getBasicList", "getBasicEdit"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(method) + " " + c.data.dump());
      Json data = c.data;
      // getBasicEdit also refuses a request without a basicId, with a different message. Supplying
      // one makes sure that the type is what gets refused in all three methods.
      data["basicId"] = "00001";
      const auto reply = Call(method, data);
      EXPECT_EQ(reply["error_code"], -102001);
      EXPECT_EQ(reply["msg"], c.msg);
      EXPECT_TRUE(reply["result"].is_null());
    }
  }
}

TEST_F(BasicTest, WareListUnderAClassHoldsLiveRecordsOnly) {
  // The page must be large enough for the whole class, because the number of rows is compared
  // below with a count of the table.
  const auto reply = List({{"basicType", 308}, {"parentId", "00001"}, {"pageSize", 1000}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto& rows = reply["result"]["detail"];
  const int expected = Count(
      "SELECT COUNT(1) FROM WareInfo WHERE SelfID LIKE '00001%' AND NodeSum = 0 AND Deleted = 0 AND IsStop = "
      "0");
  ASSERT_EQ(static_cast<int>(rows.size()), expected);
  // Both footer numbers travel as text, so the expected count is turned into a string before
  // comparing.
  EXPECT_EQ(reply["result"]["foot"], Json({{"totalnum", std::to_string(expected)}, {"pagenum", "1"}}));
  for (const auto& row : rows) {
    EXPECT_TRUE(row["id"].get<std::string>().starts_with("00001")) << row["id"];
    EXPECT_EQ(row["nodesum"], 0);
    EXPECT_EQ(row["deleted"], 0);
    EXPECT_EQ(row["isstop"], 0);
  }
  // Members and their order, as phones read them.
  std::vector<std::string> names;
  // Gathers the member names in the order of the reply; the order matters for the first twelve,
  // which are compared one by one, while the later ones just have to be present.
  for (const auto& [name, value] : rows[0].items()) names.push_back(name);
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 12),
              ::testing::ElementsAre("indexid", "id", "parentid", "code", "short", "name", "deleted",
                                     "pinyin", "isstop", "updateflag", "nodesum", "memo"));
  EXPECT_THAT(names, ::testing::IsSupersetOf(
                         {"brand", "area", "unitname", "unitname0", "imagepath", "stockquantity"}));

  // isStop 1 adds the stopped records to the live ones instead of selecting them alone: the count
  // below drops the IsStop condition but still leaves out deleted records and classes.
  const auto withStopped =
      List({{"basicType", 308}, {"parentId", "00001"}, {"isStop", 1}, {"pageSize", 1000}});
  EXPECT_EQ(
      static_cast<int>(withStopped["result"]["detail"].size()),
      Count("SELECT COUNT(1) FROM WareInfo WHERE SelfID LIKE '00001%' AND NodeSum = 0 AND Deleted = 0"));
}

TEST_F(BasicTest, SearchTextIsAPatternAndNeverSql) {
  // Live means a record and not a class (NodeSum = 0), neither deleted nor stopped. This is what a
  // plain list shows, so it is the total for a pattern that matches everything.
  const int live = Count("SELECT COUNT(1) FROM WareInfo WHERE NodeSum = 0 AND Deleted = 0 AND IsStop = 0");
  struct Case {
    const char* search;
    int expected;
  };
  // The wildcards % and _ keep their LIKE meaning, so either one alone finds all live wares. The
  // two texts with quotes must be looked for as they stand and find nothing; if they reached the
  // statement as SQL, the first would match everything.
  const Case cases[] = {
      {"%", live},
      {"_", live},
      {"充电器", Count("SELECT COUNT(1) FROM WareInfo WHERE NodeSum = 0 AND Deleted = 0 AND IsStop = 0 AND "
                       "(LongName LIKE N'%充电器%' OR CodeName LIKE N'%充电器%')")},
      {"P00000_", Count("SELECT COUNT(1) FROM WareInfo WHERE NodeSum = 0 AND Deleted = 0 AND IsStop = 0 AND "
                        "CodeName LIKE 'P00000_'")},
      {"TM00000004", 1},  // an extra barcode, matched exactly
      {"p00000_", Count("SELECT COUNT(1) FROM WareInfo WHERE NodeSum = 0 AND Deleted = 0 AND IsStop = 0 AND "
                        "CodeName LIKE 'P00000_'")},  // letter case does not count, as on SQL Server
      {"' OR '1'='1", 0},
      {"'; DELETE FROM WareInfo; --", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    // One row per page is enough, since totalnum counts all matches and not the rows of the page.
    const auto reply = List({{"basicType", 308}, {"searchStr", c.search}, {"pageSize", 1}});
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    EXPECT_EQ(reply["result"]["foot"]["totalnum"], std::to_string(c.expected));
  }
  // Counted after the case that carries a DELETE: the table must still hold its 300 records.
  // Unlike the live count, this one includes stopped and deleted wares.
  EXPECT_EQ(Count("SELECT COUNT(1) FROM WareInfo WHERE NodeSum = 0"), 300);
}

TEST_F(BasicTest, ClientFlagsPickPartners) {
  // Returns the total as the text the footer holds, so two flags can be compared directly and a
  // database count goes through to_string.
  const auto total = [](int flag) {
    return List({{"basicType", 304}, {"flag", flag}, {"pageSize", 1}})["result"]["foot"]["totalnum"];
  };
  // Flags 3 and 4 select the same partners, those with IsClient 4, whereas flag 1 takes IsClient 0
  // and 1 and leaves deleted ones out.
  EXPECT_EQ(total(3), total(4));
  EXPECT_EQ(total(3),
            std::to_string(Count("SELECT COUNT(1) FROM ClientInfo WHERE IsClient = 4 AND NodeSum = 0")));
  EXPECT_EQ(total(1),
            std::to_string(Count(
                "SELECT COUNT(1) FROM ClientInfo WHERE IsClient IN (0, 1) AND NodeSum = 0 AND Deleted = 0")));
  // A flag without a meaning of its own does not fail for clients: 9 gives the same total as 0.
  EXPECT_EQ(total(9), total(0));

  // A client is also found by its contact's mobile number.
  auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
  query->Open("SELECT SelfID, LinkManMovePhone FROM ClientInfo WHERE SelfID = '0000100003'");
  query->Rows().First();
  const std::string phone = query->Rows().AsText(1);
  // With an empty number the search would have no text to look for, and finding the client would
  // prove nothing.
  ASSERT_FALSE(phone.empty());
  const auto byPhone = List({{"basicType", 304}, {"searchStr", phone}, {"pageSize", 50}});
  // Contains and not equality, because the number is used as a search pattern and may match other
  // clients as well.
  EXPECT_THAT(Ids(byPhone["result"]["detail"]), ::testing::Contains("0000100003")) << byPhone.dump();
}

TEST_F(BasicTest, WarePicturesAndOperatorViews) {
  const auto reply = List({{"basicType", 308}, {"parentId", "000010000100001"}, {"pageSize", 100}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  std::map<std::string, std::string> paths;
  for (const auto& row : reply["result"]["detail"]) paths[row["id"]] = row["imagepath"];
  // The list shows picture 0 as the main one, hence i=0 in the address. kSecondCharger has just
  // picture 1, which does not stand in for it, so its path is empty.
  EXPECT_EQ(paths[kCharger], "image?d=torvik_demo&b=308&t=" + Token() + "&i=0&k=" + kCharger);
  EXPECT_EQ(paths[kSecondCharger], "");

  const auto restricted = List({{"basicType", 308}, {"parentId", "000010000100002"}, {"pageSize", 100}},
                               {.operatorid = kRestricted});
  EXPECT_THAT(Ids(restricted["result"]["detail"]), ::testing::Not(::testing::Contains(kHiddenWare)));
  // The same class read by the default operator does hold the ware, which shows that its absence
  // above comes from the operator's rights and not from the filter.
  const auto admin = List({{"basicType", 308}, {"parentId", "000010000100002"}, {"pageSize", 100}});
  EXPECT_THAT(Ids(admin["result"]["detail"]), ::testing::Contains(kHiddenWare));

  // Colour-size wares carry their colours and sizes in the colour-size edition.
  const auto scarves = List({{"basicType", 308}, {"searchStr", "围巾"}, {"pageSize", 100}});
  // The check on colours and sizes sits inside a loop that skips other wares, so without this flag
  // a list that lacks the scarf would pass unnoticed.
  bool sawScarf = false;
  for (const auto& row : scarves["result"]["detail"]) {
    if (row["id"] != kScarf) continue;
    sawScarf = true;
    // Colours and sizes share one array: two colours and three sizes make five entries.
    EXPECT_EQ(row["allcolorsize"].size(), 5u) << row.dump();
  }
  EXPECT_TRUE(sawScarf);
}

TEST_F(BasicTest, DownloadListsClassesDeletedRowsAndSupplements) {
  const auto reply = List({{"basicType", 308}, {"updateflag", 0}, {"pageSize", 1000}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto& rows = reply["result"]["detail"];
  // Sending updateflag turns the list into a download. It then also carries classes and deleted
  // rows, so the phone can drop what was deleted, and the one condition left in the count is
  // IsStop.
  EXPECT_EQ(static_cast<int>(rows.size()), Count("SELECT COUNT(1) FROM WareInfo WHERE IsStop = 0"));
  bool sawClass = false, sawDeleted = false;
  for (const auto& row : rows) {
    sawClass |= row["nodesum"].get<int>() > 0;
    sawDeleted |= row["deleted"].get<int>() != 0;
    // "images" is present on all rows, also on classes and on wares without pictures. The other
    // supplements are added just where something was found.
    ASSERT_TRUE(row.contains("images")) << row["id"];
    if (row["id"] == kCharger) {
      const std::string base = "image?d=torvik_demo&b=308&t=" + Token();
      // Addresses come in picture number order and keep the stored numbers, gaps included: 0, 2
      // and 5, not 0, 1 and 2.
      EXPECT_EQ(row["images"], Json::array({base + "&i=0&k=" + kCharger, base + "&i=2&k=" + kCharger,
                                            base + "&i=5&k=" + kCharger}));
    }
    if (row["id"] == kCounter) {
      // A download carries the stored unit rows as they are, here two. getBasicEdit answers three
      // for the same ware because it puts the base unit in front as row 0.
      ASSERT_EQ(row["unit"].size(), 2u);
      EXPECT_EQ(row["unit"][0]["unitrownumber"], 1);
    }
  }
  EXPECT_TRUE(sawClass);
  EXPECT_TRUE(sawDeleted);

  // Only rows changed after the phone's counter, except stocks, which always come whole.
  const auto later = List({{"basicType", 308}, {"updateflag", 400}, {"pageSize", 1000}});
  // The comparison is strict: a row whose counter equals 400 is one the phone already has.
  EXPECT_EQ(static_cast<int>(later["result"]["detail"].size()),
            Count("SELECT COUNT(1) FROM WareInfo WHERE IsStop = 0 AND UpdateFlag > 400"));
  const auto stocks = List({{"basicType", 306}, {"updateflag", 1000}, {"pageSize", 100}});
  EXPECT_EQ(static_cast<int>(stocks["result"]["detail"].size()), Count("SELECT COUNT(1) FROM StockInfo"));

  const auto groups = List({{"basicType", 337}, {"updateflag", 0}});
  ASSERT_EQ(groups["error_code"], 0) << groups.dump();
  // The outer detail is the list of groups, the inner one the members of the first group.
  EXPECT_EQ(groups["result"]["detail"][0]["detail"].size(), 3u);

  const auto clients = List({{"basicType", 304}, {"updateflag", 0}, {"pageSize", 1000}});
  int withBalances = 0;
  // contains() adds 1 for each client that carries the member; clients without balance rows have
  // no "receivepay" at all.
  for (const auto& row : clients["result"]["detail"]) withBalances += row.contains("receivepay");
  // Balances are kept per company, so one client can own several rows; DISTINCT counts it once,
  // like the loop above.
  EXPECT_EQ(withBalances, Count("SELECT COUNT(DISTINCT ClientID) FROM ClientDetailInfo"));
}

TEST_F(BasicTest, PageFillsOfDownloadsAndPicturesGiveWhatRowByRowFillsGave) {
  auto& sys = server_->Sys();
  auto query = sys.SqlPool().PopQuery(testkit::kDemoDB);
  // Every record of a table, then a row without a key, a key that matches nothing and a record twice.
  const auto page = [&](const std::string& table) {
    // The columns are renamed to id and name because the fills look for the row's key under "id",
    // as in a list reply.
    query->Open("SELECT SelfID id, LongName name FROM " + table + " ORDER BY SelfID");
    Json rows;
    DataSetToQJson(query->Rows(), rows);
    rows.push_back({{"id", ""}});
    rows.push_back({{"id", "nosuch"}});
    rows.push_back(rows[0]);
    return rows;
  };
  // The download supplements read one record at a time, as they were first written.
  const auto rowByRow = [&](Json rows, const std::string& sql, const char* member, bool images) {
    // The rows were passed by value, so the caller's page stays unfilled and can be handed to the
    // page fill afterwards.
    for (auto& row : rows) {
      const std::string id = ValueText(row["id"]);
      query->Open(sql, {{"ID", id}});
      Json found;
      DataSetToQJson(query->Rows(), found);
      // A key that matches nothing leaves `found` null, and the row then gets no such member. The
      // page fill has to leave it out in the same way, not add an empty array.
      if (!found.is_null()) row[member] = std::move(found);
      if (images) row["images"] = ImageAddresses(sys, *query, testkit::kDemoDB, kBasicWare, id);
    }
    return rows;
  };
  // `statements` is the number of statements allowed for a whole page, however many rows it has:
  // one per supplement, so wares need two, for units and for pictures, and the others one.
  struct Case {
    int basicType;
    const char* table;
    const char* sql;
    const char* member;
    std::uint64_t statements;
  } cases[] = {
      {kBasicWare, "WareInfo", "SELECT * FROM WareMultiUnit WHERE WareID = :ID ORDER BY UnitRowNumber",
       "unit", 2},
      {kBasicClient, "ClientInfo", "SELECT * FROM ClientDetailInfo WHERE ClientID = :ID", "receivepay", 1},
      {kBasicColorGroup, "ColorGroupInfo",
       "SELECT * FROM ColorGroupDetail WHERE GroupID = :ID ORDER BY [Order]", "detail", 1},
      {kBasicSizeGroup, "SizeGroupInfo", "SELECT * FROM SizeGroupDetail WHERE GroupID = :ID ORDER BY [Order]",
       "detail", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const Json rows = page(c.table);
    const Json expected = rowByRow(rows, c.sql, c.member, c.basicType == kBasicWare);
    Json actual = rows;
    // The counter keeps running per thread, so the difference around the call is what counts. The
    // fill is called directly and not over HTTP so that its statements are sent on this thread.
    const auto before = db::StatementsSentByThisThread();
    FillDataSetDownload(sys, *query, testkit::kDemoDB, actual, c.basicType);
    EXPECT_EQ(db::StatementsSentByThisThread() - before, c.statements);
    // Comparing the dumped text also compares the order of members within a row, which comparing
    // single values would miss.
    EXPECT_EQ(actual.dump(), expected.dump());
  }

  // The main picture of each ware.
  const Json wares = page("WareInfo");
  Json expected = wares;
  for (auto& row : expected)
    FillRecordImage(sys, *query, row, testkit::kDemoDB, kBasicWare, "id", "imagepath");
  Json actual = wares;
  const auto before = db::StatementsSentByThisThread();
  FillDataSetImage(sys, *query, actual, testkit::kDemoDB, kBasicWare, "id", "imagepath");
  EXPECT_EQ(db::StatementsSentByThisThread() - before, 1u);
  EXPECT_EQ(actual.dump(), expected.dump());
}

TEST_F(BasicTest, SpecialListsAccountsUsersBillTypesCounterparts) {
  const auto cash = List({{"basicType", 309}, {"pageSize", 100}});
  ASSERT_EQ(cash["error_code"], 0) << cash.dump();
  EXPECT_THAT(
      Ids(cash["result"]["detail"]),
      ::testing::UnorderedElementsAre("0000100001", "000010000200001", "000010000200002", "000010000200003"));
  // The restricted operator gets the same list less one account, 000010000200002.
  const auto restricted = List({{"basicType", 309}, {"pageSize", 100}}, {.operatorid = kRestricted});
  EXPECT_THAT(Ids(restricted["result"]["detail"]),
              ::testing::UnorderedElementsAre("0000100001", "000010000200001", "000010000200003"));
  // Accounts refuse an unknown flag and name it in the message, unlike clients, where flag 9 is
  // answered as if it were 0.
  const auto badFlag = List({{"basicType", 309}, {"flag", 7}});
  EXPECT_EQ(badFlag["error_code"], -102001);
  EXPECT_THAT(badFlag["msg"].get<std::string>(), HasSubstr("7"));

  const auto users = List({{"basicType", 574}});
  ASSERT_EQ(users["result"]["detail"].size(), 3u) << users.dump();
  for (const auto& user : users["result"]["detail"]) {
    // User rows must not carry the password column to the phone.
    EXPECT_FALSE(user.contains("password")) << user.dump();
    EXPECT_TRUE(user.contains("personid"));
  }

  // The class and the search text narrow the list together: each row must satisfy both.
  const auto billTypes = List({{"basicType", 319}, {"parentId", "00001"}, {"searchStr", "销售"}});
  ASSERT_EQ(billTypes["error_code"], 0) << billTypes.dump();
  for (const auto& row : billTypes["result"]["detail"]) {
    EXPECT_THAT(row["name"].get<std::string>(), HasSubstr("销售"));
    EXPECT_TRUE(row["id"].get<std::string>().starts_with("00001"));
  }

  const auto opposite = List({{"basicType", 9999}});
  EXPECT_EQ(opposite["result"]["detail"].size(), 11u);
  EXPECT_EQ(opposite["result"]["detail"][0].size(), 3u);
}

TEST_F(BasicTest, PageSizes) {
  struct Case {
    int pageSize;
    int pageId;
    int code;
    std::size_t rows;
  };
  // A page past the end is a success without rows, while a size of zero or less and a negative
  // page number are refused.
  const Case cases[] = {
      {30, 0, 0, 30}, {30, 100, 0, 0}, {0, 0, -102001, 0}, {-5, 0, -102001, 0}, {30, -1, -102001, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pageSize) + "/" + std::to_string(c.pageId));
    const auto reply = List({{"basicType", 308}, {"pageSize", c.pageSize}, {"pageId", c.pageId}});
    EXPECT_EQ(reply["error_code"], c.code) << reply.dump();
    if (c.code == 0) {
      // An empty page has a null detail, so it is counted as 0 rows instead of being asked for its
      // size.
      EXPECT_EQ(reply["result"]["detail"].is_array() ? reply["result"]["detail"].size() : 0u, c.rows);
    }
  }
  // A page never holds more than the cap, whatever the phone asks; the page count follows the cap.
  auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
  db::PageSelect s;
  s.select = "SELECT A.BillDetailID";
  s.from = " FROM BillDetailSell A";
  s.idFields = s.orderFields = {"A.BillDetailID"};
  // Handed in as an array but read by member name below, so the call has to put an object in its
  // place; indexing an array by name would throw.
  Json foot = Json::array();
  // Called directly to ask for a million rows a page. The returned row count equals the cap, so
  // the table holds at least that many rows.
  EXPECT_EQ(db::DirectPageQueryEx(server_->Sys().Log(), *query, s, 0, 1000000, foot), db::kMaxPageSize);
  // Three pages, counted by the cap: the table holds more than two full pages and at most three.
  // Counting by the size asked for would give a smaller number than the phone needs to reach all
  // rows.
  EXPECT_EQ(foot["pagenum"], "3");
}

TEST_F(BasicTest, WareRecordWithUnitsPicturesColoursAndStock) {
  const auto counter = Call("getBasicEdit", {{"basicType", 308}, {"basicId", kCounter}});
  ASSERT_EQ(counter["error_code"], 0) << counter.dump();
  const auto& units = counter["result"]["unit"];
  // The base unit comes first as row 0 with rate 1, then the two stored units, rows 1 and 2.
  ASSERT_EQ(units.size(), 3u) << units.dump();
  EXPECT_EQ(units[0]["unitname"], "台");
  EXPECT_EQ(units[0]["unitrate"], 1);
  EXPECT_EQ(units[0]["unitrownumber"], 0);
  // The base unit has no unit row of its own, so its price must be the one on the ware record.
  EXPECT_EQ(units[0]["prepprice1"], counter["result"]["prepprice1"]);
  EXPECT_EQ(units[0]["pprice"], 0);
  EXPECT_EQ(units[1]["unitrownumber"], 1);
  EXPECT_EQ(units[1]["unitname"], "打");
  EXPECT_EQ(units[2]["unitrownumber"], 2);
  // A record answers missing pictures and colours with empty arrays, where a list without rows
  // answers null.
  EXPECT_EQ(counter["result"]["images"], Json::array());
  EXPECT_EQ(counter["result"]["colorsize"], Json::array());

  const auto charger = Call("getBasicEdit", {{"basicType", 308}, {"basicId", kCharger}});
  EXPECT_EQ(charger["result"]["images"].size(), 3u);
  EXPECT_FALSE(charger["result"]["parentname"].get<std::string>().empty());

  // The record is logged with its picture addresses, the server token in them masked.
  EXPECT_TRUE(server_->Log().Contains("&t=******&i=0&k=" + std::string(kCharger)))
      << "the pictures are logged";
  EXPECT_FALSE(server_->Log().Contains(Token())) << "but never the server token";

  // The ware is logged a second time once its base unit is built, before the unit rows are read.
  EXPECT_TRUE(
      server_->Log().Contains("\"unit\":[{\"unitid\":\"" + counter["result"]["unitid"].get<std::string>()))
      << "the second log line carries the base unit";

  const auto scarf = Call("getBasicEdit", {{"basicType", 308}, {"basicId", kScarf}});
  // Stock is summed over the places that hold it: 16 + 27 = 43.
  EXPECT_EQ(scarf["result"]["quantity"], 43.0);
  std::vector<std::string> names;
  for (const auto& cs : scarf["result"]["colorsize"]) names.push_back(cs["csname"]);
  // Colours come before sizes, and each kind keeps its own order.
  EXPECT_EQ(names, (std::vector<std::string>{"黄色", "白色", "M", "L", "XL"}));
}

TEST_F(BasicTest, FillRecordBasicPutsNamesOfReferencedRecordsIntoRows) {
  auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
  query->Open("SELECT LongName FROM ClientInfo WHERE SelfID = '0000100001'");
  query->Rows().First();
  const std::string clientName = query->Rows().AsText(0);

  // One row that matches, then the four that must not be filled: "0", empty, an unknown key and no
  // reference member at all.
  Json rows = Json::parse(R"([{"clientid":"0000100001","qty":1}, {"clientid":"0"}, {"clientid":""},
                              {"clientid":"99999"}, {"other":1}])");
  FillDataSetBasic(*query, rows, kBasicClient, "clientid", {"longname", "receivesumto"},
                   {"clientname", "receive"});
  EXPECT_EQ(rows[0]["clientname"], clientName);
  // Column values are put into the row as text, so the total is converted back to a number before
  // comparing.
  EXPECT_EQ(std::stod(rows[0]["receive"].get<std::string>()), 791.9)
      << "the client's totals can be asked for";
  EXPECT_EQ(rows[0]["qty"], 1);
  for (int i : {1, 2, 3}) EXPECT_FALSE(rows[i].contains("clientname")) << rows[i].dump();
  EXPECT_EQ(rows[4], Json::parse(R"({"other":1,"clientid":null})")) << "a missing reference reads as empty";
}

TEST_F(BasicTest, NamesOfAPageInOneStatementAreWhatRowByRowFillsGave) {
  auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
  // Ordering by BillID makes TOP 400 pick the same bills on each run.
  query->Open(
      "SELECT TOP 400 BillID billid, ClientID clientid, StockID stockid FROM BillMasterAll ORDER BY BillID");
  Json page;
  DataSetToQJson(query->Rows(), page);
  ASSERT_GE(page.size(), 400u);
  // Adds the awkward references to the real bills: "0", a key that matches nothing and, in the
  // next row, no members at all. Both ways of filling must treat them alike.
  page.push_back(Json::parse(R"({"clientid": "0", "stockid": "nosuch"})"));
  page.push_back(Json::object());

  struct Case {
    int basicType;
    const char* key;
    std::vector<std::string> fields, names;
  } cases[] = {
      {kBasicClient,
       "clientid",
       {"longname", "receivesumto", "address"},
       {"clientname", "receive", "address"}},
      {kBasicStock, "stockid", {"longname"}, {"stockname"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Json expected = page;
    // The expected page is built with the single-row fill, the actual one with the page fill, each
    // on its own copy. A change to either that alters the result shows up as a difference.
    for (auto& row : expected) FillRecordBasic(*query, row, c.basicType, c.key, c.fields, c.names);
    Json actual = page;
    const auto before = db::StatementsSentByThisThread();
    FillDataSetBasic(*query, actual, c.basicType, c.key, c.fields, c.names);
    // One statement for more than 400 rows; a fill that falls back to reading row by row would
    // still give the right names but fail here.
    EXPECT_EQ(db::StatementsSentByThisThread() - before, 1u);
    EXPECT_EQ(actual.dump(), expected.dump());
  }
}

TEST_F(BasicTest, BillTypesReadWithoutTheColumnsTheirTableLacks) {
  // BillTypeInfo has no CodeName, Bopomofo or OrderNo: codes read empty, siblings go by nodeindex.
  const auto classes = Call("getBasicClass", {{"basicType", 319}});
  ASSERT_EQ(classes["error_code"], 0) << classes.dump();
  std::vector<std::string> names;
  for (const auto& c : classes["result"]["detail"]) {
    names.push_back(c["name"]);
    EXPECT_EQ(c["code"], "");
    EXPECT_EQ(c["isson"], 1);
  }
  // Compared in order, because the order of siblings is part of what the phone shows.
  EXPECT_EQ(names, (std::vector<std::string>{"销售类", "进货类", "库存类", "钱流类"}));

  const auto sale = Call("getBasicEdit", {{"basicType", 319}, {"basicId", "0000100002"}});
  ASSERT_EQ(sale["error_code"], 0) << sale.dump();
  EXPECT_EQ(sale["result"]["name"], "销售单");
  EXPECT_EQ(sale["result"]["billtype"], 115);
  EXPECT_EQ(sale["result"]["code"], "");
  EXPECT_EQ(sale["result"]["pinyin"], "");
  EXPECT_EQ(sale["result"]["parentname"], "销售类");
}

TEST_F(BasicTest, RecordsOfOtherTypes) {
  // This client has no balance rows. All eight totals must then read 0.0 and not null, so the
  // phone can calculate with them.
  const auto noBalance = Call("getBasicEdit", {{"basicType", 304}, {"basicId", "0000200002"}});
  ASSERT_EQ(noBalance["error_code"], 0) << noBalance.dump();
  for (const char* balance :
       {"initreceivesumto", "initpayablesumto", "initprereceivesumto", "initprepayablesumto", "receivesumto",
        "payablesumto", "prereceivesumto", "prepayablesumto"})
    EXPECT_EQ(noBalance["result"][balance], 0.0) << balance;
  EXPECT_FALSE(noBalance["result"]["areaname"].get<std::string>().empty());

  const auto topStock = Call("getBasicEdit", {{"basicType", 306}, {"basicId", "00003"}});
  EXPECT_EQ(topStock["result"]["name"], "中转仓");
  // A record directly below the top has no parent class, and its parentname is empty text instead
  // of null.
  EXPECT_EQ(topStock["result"]["parentname"], "");

  const auto person = Call("getBasicEdit", {{"basicType", 305}, {"basicId", "0000100010"}});
  EXPECT_EQ(person["result"]["parentname"], "销售部");
  EXPECT_FALSE(person["result"]["clientname"].get<std::string>().empty());

  const auto group = Call("getBasicEdit", {{"basicType", 337}, {"basicId", "00001"}});
  std::vector<std::string> members;
  for (const auto& m : group["result"]["detail"]) members.push_back(m["longname"]);
  EXPECT_EQ(members, (std::vector<std::string>{"白色", "黑色", "灰色"}));
  EXPECT_FALSE(server_->Log().Contains("基本色")) << "group records are not logged";

  // A deleted record, and one the operator may not see, answer empty values without failing.
  auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
  // NodeSum = 0 makes sure that a deleted record is picked and not a deleted class.
  query->Open("SELECT SelfID FROM WareInfo WHERE Deleted <> 0 AND NodeSum = 0");
  query->Rows().First();
  const std::string deleted = query->Rows().AsText(0);
  // Pairs each record with the operator who asks: the deleted ware with an ordinary operator, the
  // hidden one with the operator it is hidden from. Both get the same answer, so the reply does
  // not tell which case it was.
  for (const auto& [id, op] : {std::pair{deleted, std::string("0000100001")},
                               std::pair{std::string(kHiddenWare), std::string(kRestricted)}}) {
    const auto reply = Call("getBasicEdit", {{"basicType", 308}, {"basicId", id}}, {.operatorid = op});
    EXPECT_EQ(reply["error_code"], 0) << reply.dump();
    EXPECT_EQ(reply["result"]["id"], "");
    EXPECT_EQ(reply["result"]["quantity"], 0.0);
    EXPECT_EQ(reply["result"]["unit"], Json::array());
  }

  // A failure before anything was read answers a null record.
  {
    auto failing = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
    // The session number is read on the very connection that GetBasicEdit uses next, so the
    // termination below hits that one and no other.
    failing->Open("SELECT @@SPID AS pid");
    failing->Rows().First();
    testkit::StandinSql("master", "SELECT pg_terminate_backend(?)", {failing->Rows().AsInt64(0)});
    // pg_terminate_backend signals the session and returns without waiting for it to end; the
    // pause gives the connection time to close before it is used.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Json record;
    std::string msg;
    // Called directly because a request over HTTP would take a connection of its own instead of
    // the broken one.
    EXPECT_EQ(GetBasicEdit(server_->Sys(), *failing, testkit::kDemoDB, "0000100001", "00001", kBasicWare,
                           kCounter, record, msg),
              -102001);
    EXPECT_NE(msg, "");
    EXPECT_TRUE(record.is_null()) << record.dump();
  }

  const auto noId = Call("getBasicEdit", {{"basicType", 308}});
  EXPECT_EQ(noId["error_code"], -102001);
  EXPECT_EQ(noId["msg"], "基本信息错误");
}

// ---- pictures ------------------------------------------------------------------------------------

constexpr const char* kPngRedAndClear =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAD0lEQVR4nGP4z8AARAwMAAz8Af9c/"
    "RSVAAAAAElFTkSuQmCC";
constexpr const char* kGif = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// Encodes three bytes as four characters of six bits each. "Man" is 0x4D616E, which splits into
// 19, 22, 5 and 46 and gives "TWFu".
std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round to a huge number for inputs
  // shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char matter for picture data: where char is signed, a byte such as
    // 0xFF would be extended to a negative number and overwrite the bits of its neighbours.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  // Handles the one or two bytes left over and pads to four characters: "M" becomes "TQ==" and
  // "Ma" becomes "TWE=". With nothing left over, no padding is added.
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Tests that read and store pictures. They compare what the image route or saveImage did with the
// bytes StoredPicture reads from the table. Uploads go to torvik_demo2 and are deleted at the end,
// since other tests count on the pictures of the first database.
class ImageTest : public BasicTest {
 protected:
  // The index is text and not a number so that a test can put anything into the address, such as
  // "-1".
  static std::string ImageUrl(const std::string& db, const std::string& token, const std::string& key,
                              const char* index = "0") {
    return "/image?d=" + db + "&b=308&t=" + token + "&i=" + index + "&k=" + key;
  }
  // Returns the raw bytes, or an empty string when there is no such picture. A refused request has
  // an empty body too, so tests first assert that the picture they compare with is not empty.
  static std::string StoredPicture(const std::string& db, const std::string& key, int index) {
    auto query = server_->Sys().SqlPool().PopQuery(db);
    if (query->Open(
            "SELECT ImageData FROM BasicImage WHERE BasicType = 308 AND BasicID = :K AND IndexID = :I",
            {{"K", key}, {"I", std::int64_t{index}}}) < 1)
      return {};
    query->Rows().First();
    return query->Rows().AsText(0);
  }
};

TEST_F(ImageTest, RouteServesStoredPicturesAndRefusesWithAnEmptyPicture) {
  const std::string picture2 = StoredPicture(testkit::kDemoDB, kCharger, 2);
  ASSERT_FALSE(picture2.empty());
  const auto served = server_->Get(ImageUrl("torvik_demo", Token(), kCharger, "2"));
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.Header("content-type"), "image/jpeg");
  EXPECT_EQ(served.body, picture2);
  EXPECT_EQ(server_->Get("/image?d=torvik_demo&b=308&t=" + Token() + "&k=" + kCharger).body,
            StoredPicture(testkit::kDemoDB, kCharger, 0))
      << "no picture number reads the main picture";

  // Wrong or empty token, databases that are not served, numbers without a picture, a zero type,
  // an empty key and no parameters at all.
  const std::string refused[] = {
      ImageUrl("torvik_demo", "wrong-token", kCharger),
      ImageUrl("torvik_demo", "", kCharger),
      ImageUrl("master", Token(), kCharger),
      ImageUrl("not_listed", Token(), kCharger),
      ImageUrl("torvik_demo", Token(), kCharger, "3"),
      ImageUrl("torvik_demo", Token(), kCharger, "-1"),
      ImageUrl("torvik_demo", Token(), kSecondCharger, "0"),
      "/image?d=torvik_demo&b=0&t=" + Token() + "&i=0&k=" + kCharger,
      "/image?d=torvik_demo&b=308&t=" + Token() + "&i=0&k=",
      "/image",
  };
  for (const auto& target : refused) {
    SCOPED_TRACE(target);
    const auto r = server_->Get(target);
    // A refusal looks the same for each cause: status 200, the JPEG type and an empty body. The
    // caller learns nothing about which part was wrong.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-type"), "image/jpeg");
    EXPECT_EQ(r.body, "");
  }
  // The token was part of most addresses requested above, so this also covers the logging of
  // requests.
  EXPECT_FALSE(server_->Log().Contains(Token()));
}

TEST_F(ImageTest, UploadsAreNumberedAndPngBecomesJpeg) {
  const PhoneCaller demo2{.database = "torvik_demo2"};
  const std::string ware = "00006000030000200001";
  const std::string jpeg = StoredPicture(testkit::kDemoDB, kCharger, 0);
  ASSERT_FALSE(jpeg.empty());

  const auto first =
      Call("saveImage", {{"wareid", ware}, {"image", "data:image/jpeg;base64," + Base64(jpeg)}}, demo2);
  ASSERT_EQ(first, Json::parse(R"({"error_code":0,"msg":"","result":null})"));
  const auto second = Call("saveImage", {{"wareid", ware}, {"image", kPngRedAndClear}}, demo2);
  ASSERT_EQ(second["error_code"], 0) << second.dump();

  EXPECT_EQ(StoredPicture("torvik_demo2", ware, 0), jpeg) << "a JPEG is kept as received";
  const std::string converted = StoredPicture("torvik_demo2", ware, 1);
  // substr below needs at least three bytes to compare, so a failed conversion with no data stops
  // here.
  ASSERT_GE(converted.size(), 4u);
  // A JPEG begins with the bytes FF D8 FF, which shows that the stored picture was converted and
  // not merely labelled anew.
  EXPECT_EQ(converted.substr(0, 3), std::string("\xFF\xD8\xFF", 3));
  auto query = server_->Sys().SqlPool().PopQuery("torvik_demo2");
  query->Open("SELECT IndexID, ImageName FROM BasicImage WHERE BasicID = :K ORDER BY IndexID", {{"K", ware}});
  std::vector<std::string> names;
  for (auto& rows = query->Rows(); !rows.Eof(); rows.Next()) names.push_back(rows.AsText(0) + rows.AsText(1));
  // Picture numbers start at 0, while the number in the name starts at 1: picture 0 is "图片1" and
  // picture 1 is "图片2".
  EXPECT_EQ(names, (std::vector<std::string>{"0图片1", "1图片2"}));
  EXPECT_EQ(server_->Get(ImageUrl("torvik_demo2", Token(), ware, "1")).body, converted);

  struct Bad {
    Json data;
    const char* why;
  };
  const Bad bad[] = {
      {{{"wareid", ware}, {"image", kGif}}, "a GIF"},
      {{{"wareid", ware}, {"image", "data:image/png;base64,!!!not base64!!!"}}, "not base64"},
      {{{"wareid", ware}, {"image", "data:image/jpeg;base64," + Base64("not a jpeg at all")}}, "not JPEG"},
      {{{"wareid", ware}}, "no picture"},
      {{{"image", kPngRedAndClear}}, "no ware"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.why);
    const auto reply = Call("saveImage", b.data, demo2);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_NE(reply["msg"], "");
    // The refusal must give its own reason, not just this general text.
    EXPECT_NE(reply["msg"], "错误信息");
  }
  query->Open("SELECT COUNT(1) FROM BasicImage WHERE BasicID = :K", {{"K", ware}});
  query->Rows().First();
  EXPECT_EQ(query->Rows().AsInt64(0), 2) << "refused uploads store nothing";
  query->Execute("DELETE FROM BasicImage WHERE BasicID = :K", {{"K", ware}});
}

TEST_F(ImageTest, AWareWithAGapInItsPicturesLosesNone) {
  // Picture 1 only: counting would number the upload 1 and replace it.
  const PhoneCaller demo2{.database = "torvik_demo2"};
  // Kept to compare with after the upload, because an overwritten picture would still be there,
  // merely with other bytes.
  const std::string before = StoredPicture("torvik_demo2", kSecondCharger, 1);
  ASSERT_FALSE(before.empty());
  const auto reply = Call("saveImage", {{"wareid", kSecondCharger}, {"image", kPngRedAndClear}}, demo2);
  EXPECT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(StoredPicture("torvik_demo2", kSecondCharger, 1), before);
  // The new picture gets the number after the highest one, 1 + 1 = 2, and the gap at 0 stays open.
  EXPECT_FALSE(StoredPicture("torvik_demo2", kSecondCharger, 2).empty());
  auto query = server_->Sys().SqlPool().PopQuery("torvik_demo2");
  // Removes just the upload; picture 1 belongs to the demo data and has to stay.
  query->Execute("DELETE FROM BasicImage WHERE BasicID = :K AND IndexID > 1",
                 {{"K", std::string(kSecondCharger)}});
}

TEST_F(ImageTest, TwoUploadsAtOnceKeepBothPictures) {
  const PhoneCaller demo2{.database = "torvik_demo2"};
  const std::string ware = "00006000040000200001";  // no pictures
  // Each thread writes its own element, and both are joined before either is read, so no lock is
  // needed.
  Json replies[2];
  {
    std::thread a([&] {
      replies[0] = Call("saveImage", {{"wareid", ware}, {"image", kPngRedAndClear}}, demo2);
    });
    std::thread b([&] {
      replies[1] = Call("saveImage", {{"wareid", ware}, {"image", kPngRedAndClear}}, demo2);
    });
    a.join();
    b.join();
  }
  auto query = server_->Sys().SqlPool().PopQuery("torvik_demo2");
  query->Open("SELECT IndexID FROM BasicImage WHERE BasicType = 308 AND BasicID = :K ORDER BY IndexID",
              {{"K", ware}});
  std::vector<std::int64_t> numbers;
  for (auto& rows = query->Rows(); !rows.Eof(); rows.Next()) numbers.push_back(rows.AsInt64(0));
  // The rows are removed before the checks, as the numbers needed for them are already in
  // `numbers`.
  query->Execute("DELETE FROM BasicImage WHERE BasicID = :K", {{"K", ware}});
  EXPECT_EQ(replies[0]["error_code"], 0) << replies[0].dump();
  EXPECT_EQ(replies[1]["error_code"], 0) << replies[1].dump();
  // Either upload may come first, so just the numbers are checked. If both had taken the same
  // number, there would be one picture or a repeated 0 instead of 0 and 1.
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{0, 1}));
}

}  // namespace
}  // namespace torvik
