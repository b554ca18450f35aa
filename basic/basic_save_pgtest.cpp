// Saving master-data records over HTTP against the stand-in: every type created under a class and
// changed, the refusals and result-code messages, the partner's contact columns written in the same
// transaction as the partner, and concurrent saves of one record. On torvik_demo2, under classes of
// the test's own (ids beginning "T<pid>"), removed again when the test ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "testkit/phone_server.h"
#include "testkit/standin.h"

namespace torvik {
namespace {

using testkit::PhoneCaller;
using testkit::PhoneServer;

constexpr const char* kDB = testkit::kDemoDB2;
const PhoneCaller kCaller{.database = kDB};

// The tables a save may write, with the column that names the record.
constexpr std::pair<const char*, const char*> kWrittenTables[] = {
    {"ClientInfo", "SelfID"},     {"ClientDetailInfo", "ClientID"}, {"PersonInfo", "SelfID"},
    {"StockInfo", "SelfID"},      {"AccountInfo", "SelfID"},        {"AccountDetailInfo", "AccountID"},
    {"ColorInfo", "SelfID"},      {"SizeInfo", "SelfID"},           {"UnitInfo", "SelfID"},
    {"ColorGroupInfo", "SelfID"}, {"SizeGroupInfo", "SelfID"},      {"AreaInfo", "SelfID"},
    {"BranchInfo", "SelfID"},     {"CompanyInfo", "SelfID"},        {"PositionInfo", "SelfID"},
};

// One server serves the whole suite, while the records are removed after each test. The tests
// share one id prefix within a process, so a leftover from one would collide with the next.
class SaveBasicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  // Everything the test's saves wrote goes again (records under the test's classes, and the
  // classes).
  void TearDown() override {
    // A record's id starts with the id of its class, so one prefix match removes the classes and
    // what was saved under them. The detail tables name the record in another column, hence the
    // pairs.
    for (const auto& [table, column] : kWrittenTables)
      testkit::StandinSql(kDB, std::string("DELETE FROM ") + table + " WHERE " + column + " LIKE ?",
                          {Prefix() + "%"});
    // Fail points go as well, so a test that stops halfway does not leave an injected failure
    // behind for later ones.
    testkit::StandinSql(kDB, "DELETE FROM TestFailPoints WHERE Code LIKE ?", {Prefix() + "%"});
  }

  // Ids and codes of this test begin with this text.
  static std::string Prefix() { return "T" + std::to_string(::getpid()) + "-"; }

  // A top-level class of this test in `table`.
  static std::string Class(const std::string& table) {
    // The id is fixed for the process, for example "T4242-C", so a test may call this once for
    // each table. The class is inserted directly, without going through the save under test.
    const auto id = Prefix() + "C";
    testkit::StandinInsert(kDB, table, {{"SelfID", id}, {"LongName", Prefix() + "类"}});
    return id;
  }

  static Json Save(Json data, const PhoneCaller& caller = kCaller) {
    return server_->Call("saveBasic", data, caller);
  }
  static std::string Text(const std::string& pgSql, const std::vector<db::SqlValue>& params = {}) {
    return testkit::StandinText(kDB, pgSql, params);
  }

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> SaveBasicTest::server_;

TEST_F(SaveBasicTest, EveryTypeIsCreatedUnderItsClassAndChangedInPlace) {
  // Each case is saved twice with the same members, first as a new record and then as a change.
  // `shown` is smaller than `members` for AccountInfo, whose "forretail" is sent but not compared.
  const struct {
    int type;
    const char* table;
    Json members;  // further members, sent with both saves
    Json shown;    // members getBasicEdit shows as sent
  } cases[] = {
      {301, "AreaInfo", Json::object(), Json::object()},
      {302, "BranchInfo", Json::object(), Json::object()},
      {303, "CompanyInfo", Json::object(), Json::object()},
      {304,
       "ClientInfo",
       {{"telephone", "010-1"}, {"address", "北京"}, {"isclient", 2}},
       {{"telephone", "010-1"}, {"address", "北京"}, {"isclient", 2}}},
      {305,
       "PersonInfo",
       {{"telephone", "139"}, {"sex", "女"}, {"abdicate", 1}},
       {{"telephone", "139"}, {"sex", "女"}, {"abdicate", 1}}},
      {306, "StockInfo", {{"stocktype", 1}, {"forretail", 1}}, {{"stocktype", 1}, {"forretail", 1}}},
      {307, "PositionInfo", Json::object(), Json::object()},
      {309, "AccountInfo", {{"forretail", 1}}, Json::object()},
      {325, "ColorInfo", Json::object(), Json::object()},
      {326, "SizeInfo", Json::object(), Json::object()},
      {331, "UnitInfo", Json::object(), Json::object()},
      {337, "ColorGroupInfo", Json::object(), Json::object()},
      {338, "SizeGroupInfo", Json::object(), Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const auto parent = Class(c.table);
    Json data = c.members;
    // Merges the common members into the type's own, so one request carries both.
    data.update(Json{{"basictype", c.type},
                     {"parentid", parent},
                     {"code", Prefix() + "1"},
                     {"name", Prefix() + "新"},
                     {"memo", "备注"}});
    auto reply = Save(data);
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    // The procedure numbers records within their class with five digits: class "T4242-C" gives
    // "T4242-C00001".
    const auto id = parent + "00001";
    EXPECT_EQ(reply["result"], Json({{"id", id}})) << "the first record of the class extends its id";
    // NodeSum of the class counts its children, so it shows that the procedure updated the parent
    // too.
    EXPECT_EQ(Text(std::string("SELECT NodeSum::text FROM ") + c.table + " WHERE SelfID = ?", {parent}), "1");

    // A non-empty "basicid" is all that turns the same request into a change.
    data["basicid"] = id;
    data["name"] = Prefix() + "改";
    data["parentid"] = "00000";  // ignored on a change
    reply = Save(data);
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    EXPECT_EQ(reply["result"], Json({{"id", id}}));

    // Reads the record back through the server's own edit call, which spells its members
    // "basicType" and "basicId", unlike the save.
    const auto edit = server_->Call("getBasicEdit", {{"basicType", c.type}, {"basicId", id}}, kCaller);
    ASSERT_EQ(edit["error_code"], 0) << edit.dump();
    EXPECT_EQ(edit["result"]["name"], Prefix() + "改");
    EXPECT_EQ(edit["result"]["code"], Prefix() + "1");
    EXPECT_EQ(edit["result"]["memo"], "备注");
    EXPECT_EQ(edit["result"]["parentid"], parent) << "a change never moves the record";
    for (const auto& [member, value] : c.shown.items()) EXPECT_EQ(edit["result"][member], value) << member;
    // Still one child after two saves: the second updated the record and did not insert another.
    EXPECT_EQ(Text(std::string("SELECT count(*)::text FROM ") + c.table + " WHERE ParentID = ?", {parent}),
              "1");
  }
}

TEST_F(SaveBasicTest, AListShowsTheSavedRecordInItsClass) {
  const auto parent = Class("ClientInfo");
  const auto reply = Save({{"basictype", 304}, {"parentid", parent}, {"name", Prefix() + "列表"}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  // Lists the class through the server, so the saved record must be visible to a phone and not
  // just present in the table.
  const auto list = server_->Call("getBasicList", {{"basicType", 304}, {"parentId", parent}}, kCaller);
  ASSERT_EQ(list["error_code"], 0) << list.dump();
  ASSERT_EQ(list["result"]["detail"].size(), 1u) << list.dump();
  EXPECT_EQ(list["result"]["detail"][0]["id"], reply["result"]["id"]);
  EXPECT_EQ(list["result"]["detail"][0]["name"], Prefix() + "列表");
}

TEST_F(SaveBasicTest, RefusalsWriteNothing) {
  const auto parent = Class("ClientInfo");
  // This client is the partner for the duplicate-code case and the one child that the counts at
  // the end expect.
  ASSERT_EQ(Save({{"basictype", 304},
                  {"parentid", parent},
                  {"code", Prefix() + "DUP"},
                  {"name", "甲"}})["error_code"],
            0);
  const auto stocked = Text("SELECT WareID FROM StockWare WHERE Quantity <> 0 ORDER BY IndexID LIMIT 1");
  // Picks a ware without children that is on a sales bill but has neither stock nor draft lines.
  // With stock or drafts the procedure could answer -2, and the case is meant to reach -8.
  const auto posted = Text(
      "SELECT w.SelfID FROM WareInfo w WHERE w.NodeSum = 0 AND EXISTS (SELECT 1 FROM BillDetailSell s WHERE "
      "s.WareID = w.SelfID) AND NOT EXISTS (SELECT 1 FROM StockWare s WHERE s.WareID = w.SelfID AND "
      "s.Quantity <> 0) AND NOT EXISTS (SELECT 1 FROM BillDetailDraft d WHERE d.WareID = w.SelfID) ORDER BY "
      "w.SelfID LIMIT 1");
  // An empty id would be taken as no parent at all, and the ware would be saved under the root
  // class instead of being refused.
  ASSERT_FALSE(posted.empty());
  const std::string tooLong(300, 'x');
  // The cases cover the stages of a save in turn: DirectSaveBasic's own checks, the missing stored
  // record, the procedure's result codes, a request value of the wrong kind, and errors raised by
  // the database. Type 574 passes the table check, but the procedure name composed for it does not
  // exist.
  const struct {
    const char* what;
    Json data;
    const char* msg;  // nullptr: the database's own message, whatever it says
  } cases[] = {
      {"type 0", {{"basictype", 0}, {"name", "x"}}, "基本信息类型错误"},
      {"no type", {{"name", "x"}}, "基本信息类型错误"},
      {"no basic type", {{"basictype", 12345}, {"name", "x"}}, "基本信息类型错误"},
      {"no name", {{"basictype", 304}, {"parentid", parent}}, "全名不能为空!"},
      {"empty name", {{"basictype", 304}, {"parentid", parent}, {"name", ""}}, "全名不能为空!"},
      {"change of no client",
       {{"basictype", 304}, {"basicid", "NO-SUCH"}, {"name", "x"}},
       "往来单位信息未找到"},
      {"change of no colour", {{"basictype", 325}, {"basicid", "NO-SUCH"}, {"name", "x"}}, "颜色信息未找到"},
      {"change of no area", {{"basictype", 301}, {"basicid", "NO-SUCH"}, {"name", "x"}}, "基本信息未找到"},
      {"no such parent", {{"basictype", 304}, {"parentid", "NO-SUCH"}, {"name", "x"}}, "父亲ID号不存在！"},
      {"same code",
       {{"basictype", 304}, {"parentid", parent}, {"code", Prefix() + "DUP"}, {"name", "乙"}},
       "数据库中已经有相同的记录！"},
      {"under a ware in stock",
       {{"basictype", 308}, {"parentid", stocked}, {"code", Prefix() + "W"}, {"name", "x"}},
       "此记录还有库存数量或草稿中有数据，不能再分类！"},
      {"under a ware on posted bills",
       {{"basictype", 308}, {"parentid", posted}, {"code", Prefix() + "W"}, {"name", "x"}},
       "此记录已经过帐，不能再分类！"},
      {"a code no procedure documents",
       {{"basictype", 304}, {"parentid", parent}, {"code", "ERR6"}, {"name", "x"}},
       "操作数据库错误，错误代码：-6"},
      {"a number that is no number",
       {{"basictype", 304}, {"parentid", parent}, {"name", "x"}, {"initreceivesumto", "abc"}},
       "'abc' is not a valid floating point value"},
      {"a name longer than its column",
       {{"basictype", 304}, {"parentid", parent}, {"name", tooLong}},
       nullptr},
      {"a type without a procedure", {{"basictype", 574}, {"name", "x"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = Save(c.data);
    // Every refusal has the same error code, so only the message tells the cases apart.
    EXPECT_EQ(reply["error_code"], -102001);
    if (c.msg) {
      EXPECT_EQ(reply["msg"], c.msg);
    } else {
      // The wording belongs to the database, so the test asks only that some message reaches the
      // phone.
      EXPECT_FALSE(reply["msg"].get<std::string>().empty());
    }
    EXPECT_TRUE(reply["result"].is_null());
  }
  // Only the first client is left under the class, and its NodeSum agrees, so no refused save left
  // a record or raised the count.
  EXPECT_EQ(Text("SELECT count(*)::text FROM ClientInfo WHERE ParentID = ?", {parent}), "1");
  EXPECT_EQ(Text("SELECT NodeSum::text FROM ClientInfo WHERE SelfID = ?", {parent}), "1");
  // The ware cases use their own code, so a single count covers both parents.
  EXPECT_EQ(Text("SELECT count(*)::text FROM WareInfo WHERE CodeName = ?", {Prefix() + "W"}), "0");
  // The posted ware must not have become a class: its NodeSum is still the 0 it was chosen for.
  EXPECT_EQ(Text("SELECT NodeSum::text FROM WareInfo WHERE SelfID = ?", {posted}), "0");
}

TEST_F(SaveBasicTest, APartnerKeepsItsContactAndBalancesAsTheFormSays) {
  const auto parent = Class("ClientInfo");
  // The type and the opening balance are sent as text and the credit limit as a number, so both
  // spellings are exercised.
  Json data = {{"basictype", "304"},         {"parentid", parent},    {"name", Prefix() + "客户"},
               {"movephone", "13800000000"}, {"linkmanduty", "经理"}, {"linkmanmovephone", "13900000000"},
               {"initreceivesumto", "12.5"}, {"receivelimit", 1000}};
  auto reply = Save(data);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto id = reply["result"]["id"].get<std::string>();
  const auto row = [&](const char* column) {
    return Text(std::string("SELECT ") + column + "::text FROM ClientInfo WHERE SelfID = ?", {id});
  };
  // "@MovePhone" and "@ReceiveLimit" are RequestChange arguments: the request holds both values,
  // yet a new record gets empty and 0.
  EXPECT_EQ(row("MovePhone"), "") << "a new partner's own phone is not taken";
  EXPECT_EQ(row("ReceiveLimit"), "0.0000") << "nor its credit limit";
  // These two come from the separate update after the procedure, which runs for new partners as
  // well.
  EXPECT_EQ(row("LinkManDuty"), "经理");
  EXPECT_EQ(row("LinkManMovePhone"), "13900000000");
  // Opening balances are kept per company in the detail table, so the query names the company too.
  EXPECT_EQ(Text("SELECT ReceiveSumTo::text FROM ClientDetailInfo WHERE ClientID = ? AND CompanyID = '00001'",
                 {id}),
            "12.5000");

  // The request keeps its phone and limit; with the id added, the same values are now taken.
  data["basicid"] = id;
  data["initreceivesumto"] = 20;
  reply = Save(data);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(row("MovePhone"), "13800000000") << "a change takes it";
  EXPECT_EQ(row("ReceiveLimit"), "1000.0000");
  // The balance is replaced and not added to: 12.5 followed by 20 gives 20, not 32.5.
  EXPECT_EQ(Text("SELECT ReceiveSumTo::text FROM ClientDetailInfo WHERE ClientID = ? AND CompanyID = '00001'",
                 {id}),
            "20.0000");
}

TEST_F(SaveBasicTest, AFailedContactUpdateTakesThePartnerBack) {
  const auto parent = Class("ClientInfo");
  const auto code = Prefix() + "FAIL";
  // The fail point matches the contact update for this code only. By then the procedure has
  // already inserted the partner and its balances, so the test shows that the transaction undoes
  // work that had succeeded.
  testkit::StandinInsert(kDB, "TestFailPoints",
                         {{"Step", std::string("ClientInfo LinkMan")}, {"Code", code}});
  const Json data = {{"basictype", 304},   {"parentid", parent},    {"code", code},
                     {"name", "半个客户"}, {"linkmanduty", "经理"}, {"initreceivesumto", 5}};
  const auto reply = Save(data);
  EXPECT_EQ(reply["error_code"], -102001);
  // The database's own message is passed on to the phone.
  EXPECT_NE(reply["msg"].get<std::string>().find("injected failure"), std::string::npos) << reply.dump();
  EXPECT_EQ(Text("SELECT count(*)::text FROM ClientInfo WHERE CodeName = ?", {code}), "0") << "no partner";
  // The failed save returned no id, so the balances are looked for by the class's prefix.
  EXPECT_EQ(Text("SELECT count(*)::text FROM ClientDetailInfo WHERE ClientID LIKE ?", {parent + "%"}), "0")
      << "no balances";
  EXPECT_EQ(Text("SELECT NodeSum::text FROM ClientInfo WHERE SelfID = ?", {parent}), "0")
      << "the class unchanged";

  // The connection went back without a transaction: the next save on it works.
  testkit::StandinSql(kDB, "DELETE FROM TestFailPoints WHERE Code = ?", {code});
  // The same request now succeeds, which also shows that its code was not left taken.
  EXPECT_EQ(Save(data)["error_code"], 0);
}

TEST_F(SaveBasicTest, TheSameNewRecordSavedTwiceAtOnceIsStoredOnce) {
  const auto parent = Class("ClientInfo");
  const Json data = {
      {"basictype", 304}, {"parentid", parent}, {"code", Prefix() + "TWICE"}, {"name", "同时"}};
  // Each thread writes its own element, and both are joined before either is read, so no lock is
  // needed.
  Json replies[2];
  std::thread first([&] { replies[0] = Save(data); });
  std::thread second([&] { replies[1] = Save(data); });
  first.join();
  second.join();
  // Adds two comparisons as 0 or 1. Either thread may win, so the test counts successes and does
  // not name the winner.
  const int saved = (replies[0]["error_code"] == 0) + (replies[1]["error_code"] == 0);
  EXPECT_EQ(saved, 1) << replies[0].dump() << replies[1].dump();
  for (const auto& reply : replies) {
    if (reply["error_code"] != 0) {
      // The loser must get the ordinary duplicate message, not a raw database error.
      EXPECT_EQ(reply["msg"], "数据库中已经有相同的记录！");
    }
  }
  EXPECT_EQ(Text("SELECT count(*)::text FROM ClientInfo WHERE ParentID = ?", {parent}), "1");
}

// "@SumTo00" is an Int argument, so 12.5 in the request reaches the procedure as 12 and is stored
// as 12.0000.
TEST_F(SaveBasicTest, AnAccountsOpeningBalanceIsAWholeNumber) {
  const auto parent = Class("AccountInfo");
  const auto reply =
      Save({{"basictype", 309}, {"parentid", parent}, {"name", Prefix() + "科目"}, {"sumto00", 12.5}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(Text("SELECT SumTo00::text FROM AccountDetailInfo WHERE AccountID = ?",
                 {reply["result"]["id"].get<std::string>()}),
            "12.0000");
}

TEST_F(SaveBasicTest, TheRequestIsLoggedWithPasswordsMasked) {
  const auto parent = Class("PersonInfo");
  // The three secrets sit at the top level, in a nested object under a mixed-case name, and in an
  // object inside an array, one for each path through MaskedForLog.
  const auto reply =
      Save({{"basictype", 305},
            {"parentid", parent},
            {"name", Prefix() + "职员"},
            {"password", "secret-1"},
            {"extra", {{"LoginPassWord", "secret-2"}, {"list", {{{"oldpassword", "secret-3"}}}}}}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  // Checked first because the secrets would also be absent from a log that never received the
  // request.
  EXPECT_TRUE(server_->Log().Contains(Prefix() + "职员")) << "the data is logged";
  for (const char* secret : {"secret-1", "secret-2", "secret-3"})
    EXPECT_FALSE(server_->Log().Contains(secret)) << secret;
}

}  // namespace
}  // namespace torvik
