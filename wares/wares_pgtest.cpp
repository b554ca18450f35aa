// Colour-size groups end to end: a server logged in to the stand-in cloud answers the phone's
// requests on the stand-in database. Tests that write use torvik_demo2 and remove what they wrote.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/phone_server.h"
#include "wares/colour_size.h"

namespace torvik {
namespace {

using testkit::PhoneCaller;
using testkit::PhoneServer;

// The write tests pass this as the caller and also reuse its database member for their direct SQL,
// so the rows a request writes and the rows a test sets up, reads back or deletes are all in one
// database. Calls without it use the default caller.
const PhoneCaller kWriter{.database = "torvik_demo2"};

// A clothing ware of the demo data: colours 紫色 (00008), 红色 (00003); sizes L, XL, XXL; stock for
// company 00001 in 门店二 (0000200002), 中转仓 (00003) and 总仓 (0000100001), and for company 00002 in
// 中转仓.
constexpr const char* kClothing = "00005000050000200001";
// A ware without colours and sizes.
constexpr const char* kPlainWare = "00001000010000100001";

// Text that no other run of these tests uses, for codes and names that must be new.
std::string Unique(const std::string& prefix) {
  // The counter tells names within one process apart and the process id tells running processes
  // apart. With process id 123456, the first call with "T" gives "T23456_1" and the next with "L"
  // gives "L23456_2".
  static int counter = 0;
  return prefix + std::to_string(::getpid() % 100000) + "_" + std::to_string(++counter);
}

// The four-key shape of a record inside a group. Tests compare whole JSON objects, so a missing or
// extra key fails just as a wrong value does.
Json Member(const char* id, const char* code, const char* name, int order) {
  return {{"id", id}, {"code", code}, {"name", name}, {"order", order}};
}
// An ungrouped record has no "order" key, because order belongs to the membership and not to the
// record.
Json Record(const char* id, const char* code, const char* name) {
  return {{"id", id}, {"code", code}, {"name", name}};
}
// `detail` may be a null Json, which is how a group without members is expected to look; an empty
// array would not compare equal to it.
Json Group(const char* id, const char* code, const char* name, Json detail) {
  return {{"id", id}, {"code", code}, {"name", name}, {"detail", std::move(detail)}};
}
// This closing entry has no "code" key, and FindGroup relies on that to tell it from a real group.
Json Ungrouped(Json detail) {
  return {{"id", ""}, {"name", "未分组"}, {"detail", std::move(detail)}};
}

// `groups` without the records other test programs save meanwhile in the demo database (their codes
// begin with "T" and a number).
Json WithoutOtherTestsRecords(Json groups) {
  // "T1" and "T23456_1" match, while "T" and "TX1" do not. The size test must come before code[1]
  // is read, and the cast is needed because std::isdigit is undefined for negative char values,
  // which bytes of Chinese text can be.
  const auto fromTest = [](const Json& record) {
    const auto code = record.value("code", "");
    return code.size() > 1 && code[0] == 'T' && std::isdigit(static_cast<unsigned char>(code[1]));
  };
  // Works on the by-value parameter, so the caller's reply stays as it was for the failure output.
  // A group without members has a null detail and is passed over; contains() comes first because
  // operator[] on a non-const object would add the missing key.
  for (auto& group : groups)
    if (group.contains("detail") && group["detail"].is_array()) {
      auto& detail = group["detail"];
      // remove_if keeps the remaining records in their relative order, so the comparison
      // afterwards still checks the sorting.
      detail.erase(std::remove_if(detail.begin(), detail.end(), fromTest), detail.end());
    }
  return groups;
}

// One logged-in server serves all tests of the suite through the static members. State in the
// databases therefore outlives a single test, which is why the writing tests delete their rows.
class ColourSizeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  // Sends one request as the phone would and returns the whole reply: "error_code", "msg" and
  // "result". Leaving out `caller` uses the default values of PhoneCaller.
  static Json Call(std::string_view method, const Json& data, const PhoneCaller& caller = {}) {
    return server_->Call(method, data, caller);
  }
  // Runs a statement of the test's own on a database (setting up and cleaning up rows).
  static void Exec(const std::string& database, const std::string& sql, const db::SqlParams& params = {}) {
    // Goes straight to the database, past the request handling under test. Parameter keys are the
    // names after the colon, so one value can fill several places, as in VALUES (:1, :1, :1).
    auto query = server_->Sys().SqlPool().PopQuery(database);
    query->Execute(sql, params);
  }
  static std::string Scalar(const std::string& database, const std::string& sql,
                            const db::SqlParams& params = {}) {
    auto query = server_->Sys().SqlPool().PopQuery(database);
    if (query->Open(sql, params) < 1) return "<none>";
    auto& rows = query->Rows();
    rows.First();
    return rows.AsText(0);
  }
  // The group `id` in a getCSGroup result, or null.
  static Json FindGroup(const Json& groups, const std::string& id) {
    for (const auto& g : groups)
      if (g.value("id", "") == id && g.contains("code")) return g;
    // A null result compares unequal to any expected Group, so a group that was not found shows up
    // as an ordinary failed expectation.
    return Json();
  }

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> ColourSizeTest::server_;

// Reads with the default caller and compares complete lists, so any change to the colours, sizes
// or groups of the demo data has to be repeated here.
TEST_F(ColourSizeTest, GetCSGroupListsActiveGroupsMembersInOrderThenUngrouped) {
  struct Case {
    int cstype;
    Json expected;
  };
  // The expected order follows "order" and not the id: in 鞋码, 00008 with order 1 stands before
  // 00006 with order 2. Ungrouped records carry no order and are expected by ascending id.
  const Case cases[] = {
      {0, Json::array({Group("00001", "YS01", "基本色",
                             {Member("00002", "WH", "白色", 1), Member("00001", "BK", "黑色", 2),
                              Member("00005", "GY", "灰色", 3)}),
                       Group("00002", "YS02", "彩色",
                             {Member("00004", "BL", "蓝色", 1), Member("00003", "RD", "红色", 2),
                              Member("00006", "GN", "绿色", 3)}),
                       // 黄色 belongs to the stopped group 季节色 only.
                       Ungrouped({Record("00007", "YL", "黄色"), Record("00008", "PP", "紫色")})})},
      {1, Json::array({Group("00001", "CM01", "服装码",
                             {Member("00002", "M", "M", 1), Member("00001", "S", "S", 2),
                              Member("00003", "L", "L", 3), Member("00004", "XL", "XL", 4)}),
                       Group("00002", "CM02", "鞋码",
                             {Member("00008", "38", "38码", 1), Member("00006", "36", "36码", 2),
                              Member("00007", "37", "37码", 3), Member("00009", "39", "39码", 4)}),
                       Ungrouped({Record("00005", "XXL", "XXL"), Record("00010", "40", "40码")})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cstype);
    const auto reply = Call("getCSGroup", {{"cstype", c.cstype}});
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    EXPECT_EQ(reply["msg"], "");
    EXPECT_EQ(WithoutOtherTestsRecords(reply["result"]), c.expected) << reply["result"].dump(1);
  }
  // Absent "cstype" means colours; any other value sizes.
  EXPECT_EQ(WithoutOtherTestsRecords(Call("getCSGroup", Json::object())["result"]), cases[0].expected);
  EXPECT_EQ(WithoutOtherTestsRecords(Call("getCSGroup", {{"cstype", 7}})["result"]), cases[1].expected);
}

// Covers two incomplete states: a group with no membership rows, and a membership row whose colour
// id has no record.
TEST_F(ColourSizeTest, GroupWithoutMembersHasNullDetailAndMissingMembersShowEmpty) {
  const auto db = kWriter.database;
  const auto empty = Unique("E");
  const auto broken = Unique("B");
  const auto gone = Unique("G");
  // Id, code and name of each group get the same text, so the expected groups below can be built
  // from one string each.
  Exec(db, "INSERT INTO ColorGroupInfo (SelfID, CodeName, LongName) VALUES (:1, :1, :1), (:2, :2, :2)",
       {{"1", empty}, {"2", broken}});
  // `gone` is never inserted into ColorInfo. The reply must still list this membership, with empty
  // texts and its order of 5, and not drop it.
  Exec(db, "INSERT INTO ColorGroupDetail (GroupID, ColorID, [Order]) VALUES (:1, :2, 5)",
       {{"1", broken}, {"2", gone}});

  const auto reply = Call("getCSGroup", {{"cstype", 0}}, kWriter);
  // Clean-up comes before the first assertion because a failing ASSERT leaves the test at once and
  // would leave these rows behind.
  Exec(db, "DELETE FROM ColorGroupDetail WHERE GroupID = :1", {{"1", broken}});
  Exec(db, "DELETE FROM ColorGroupInfo WHERE SelfID IN (:1, :2)", {{"1", empty}, {"2", broken}});

  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto& groups = reply["result"];
  EXPECT_EQ(FindGroup(groups, empty), Group(empty.c_str(), empty.c_str(), empty.c_str(), Json()));
  EXPECT_EQ(FindGroup(groups, broken),
            Group(broken.c_str(), broken.c_str(), broken.c_str(), Json::array({Member("", "", "", 5)})));
  EXPECT_EQ(groups.back()["name"], "未分组");
}

// Follows one record through insert, update and listing, for colours and then for sizes. Each step
// uses the id that the insert returned.
TEST_F(ColourSizeTest, AddCSGroupItemInsertsUpdatesAndJoinsGroup) {
  struct Case {
    int cstype;
    const char* records;
    const char* members;
    const char* idColumn;
    const char* group;
  };
  // The table and column names are fixed texts joined into the SQL below; the values that vary go
  // in as parameters.
  const Case cases[] = {
      {0, "ColorInfo", "ColorGroupDetail", "ColorID", "00002"},
      {1, "SizeInfo", "SizeGroupDetail", "SizeID", "00001"},
  };
  const auto db = kWriter.database;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cstype);
    const auto code = Unique("T");
    const std::string records = c.records, members = c.members, idColumn = c.idColumn;

    // A new record, put into a group.
    auto reply = Call("addCSGroupItem",
                      {{"cstype", c.cstype},
                       {"code", code},
                       {"name", "新" + code},
                       {"memo", "备注"},
                       {"pinyin", "XT"},
                       {"groupid", c.group}},
                      kWriter);
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    // The type is checked first because get<std::string>() throws on anything but a string, and
    // every later step needs this id.
    ASSERT_TRUE(reply["result"]["CSTypeID"].is_string()) << reply.dump();
    const auto id = reply["result"]["CSTypeID"].get<std::string>();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(reply["result"].size(), 1u);
    // Joins the four columns so that one query checks them all, including that "memo" is stored in
    // Memo and "pinyin" in Bopomofo.
    EXPECT_EQ(Scalar(db,
                     "SELECT CodeName + '|' + LongName + '|' + Memo + '|' + Bopomofo FROM " + records +
                         " WHERE SelfID = :1",
                     {{"1", id}}),
              code + "|新" + code + "|备注|XT");

    auto groups = Call("getCSGroup", {{"cstype", c.cstype}}, kWriter)["result"];
    const auto detail = FindGroup(groups, c.group)["detail"];
    ASSERT_TRUE(detail.is_array()) << groups.dump();
    // The request names no order, and the new member is expected to get 99. As members are listed
    // by order, that puts it last in the group.
    EXPECT_EQ(detail.back(), Member(id.c_str(), code.c_str(), ("新" + code).c_str(), 99));

    // The same record updated, naming its group again: one membership row, not two.
    reply =
        Call("addCSGroupItem",
             {{"cstype", c.cstype}, {"id", id}, {"code", code}, {"name", "改" + code}, {"groupid", c.group}},
             kWriter);
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    // The reply to an update has the same form as that to an insert and must return the id that
    // was sent, not a new one.
    EXPECT_EQ(reply["result"], Json({{"CSTypeID", id}}));
    EXPECT_EQ(Scalar(db, "SELECT LongName FROM " + records + " WHERE SelfID = :1", {{"1", id}}), "改" + code);
    // Had the update been handled as an insert, this count would be 2.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM " + records + " WHERE CodeName = :1", {{"1", code}}), "1");
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM " + members + " WHERE " + idColumn + " = :1", {{"1", id}}),
              "1");

    // Without a group the new record is in no group: it is listed as ungrouped.
    const auto loose = Unique("L");
    reply = Call("addCSGroupItem", {{"cstype", c.cstype}, {"code", loose}, {"name", "散" + loose}}, kWriter);
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    const auto looseID = reply["result"]["CSTypeID"].get<std::string>();
    // Fetched again because the earlier list was read before the loose record existed. That record
    // has the newest id, so it is expected at the end of the last entry.
    groups = Call("getCSGroup", {{"cstype", c.cstype}}, kWriter)["result"];
    EXPECT_EQ(groups.back()["detail"].back(), Record(looseID.c_str(), loose.c_str(), ("散" + loose).c_str()));

    // Memberships go before the records, so that no membership points to a missing record in
    // between. The loose id should match no row here.
    Exec(db, "DELETE FROM " + members + " WHERE " + idColumn + " IN (:1, :2)", {{"1", id}, {"2", looseID}});
    Exec(db, "DELETE FROM " + records + " WHERE SelfID IN (:1, :2)", {{"1", id}, {"2", looseID}});
  }
}

// Each refusal must do two things: report its own message and leave the record and membership
// tables unchanged.
TEST_F(ColourSizeTest, AddCSGroupItemRefusalsCarryTheProcedureMessage) {
  struct Case {
    const char* what;
    Json data;
    const char* msg;
  };
  const Case cases[] = {
      {"duplicate code",
       {{"cstype", 0}, {"code", "BK"}, {"name", Unique("N")}},
       "数据库中已经有相同的记录！"},
      {"duplicate name",
       {{"cstype", 1}, {"code", Unique("C")}, {"name", "XL"}},
       "数据库中已经有相同的记录！"},
      {"undocumented code",
       {{"cstype", 0}, {"code", "ERR9"}, {"name", Unique("N")}},
       "操作数据库错误，错误代码：-9"},
      {"update of no record", {{"cstype", 1}, {"id", "99998"}, {"code", Unique("C")}}, "数据库操作失败！"},
  };
  const auto db = kWriter.database;
  // A group of this test's own: a refused record must not join it.
  const auto group = Unique("R");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = c.data;
    // Set on a copy, as the cases are const. Every case asks to join the group, so a membership
    // written before the refusal would be noticed.
    data["groupid"] = group;
    const auto reply = Call("addCSGroupItem", data, kWriter);
    // All refusals share this code; only the message tells them apart.
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
    EXPECT_TRUE(reply["result"].is_null());
    const auto name = ValueText(data.value("name", Json()));
    // The update case has no name, and "XL" already belongs to a demo size, so a count of zero
    // could not be expected for either. XL is checked after the loop instead.
    if (!name.empty() && name != "XL") {
      EXPECT_EQ(Scalar(db,
                       "SELECT (SELECT COUNT(*) FROM ColorInfo WHERE LongName = :1) + "
                       "(SELECT COUNT(*) FROM SizeInfo WHERE LongName = :1)",
                       {{"1", name}}),
                "0")
          << "nothing stored";
    }
  }
  // The demo records that the duplicates collided with must still be there exactly once.
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM ColorInfo WHERE CodeName = 'BK'"), "1");
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM SizeInfo WHERE LongName = 'XL'"), "1");
  EXPECT_EQ(Scalar(db,
                   "SELECT (SELECT COUNT(*) FROM ColorGroupDetail WHERE GroupID = :1) + "
                   "(SELECT COUNT(*) FROM SizeGroupDetail WHERE GroupID = :1)",
                   {{"1", group}}),
            "0")
      << "no membership after a refusal";
}

TEST_F(ColourSizeTest, DelCSGroupItemRemovesOneMembershipOfItsKind) {
  const auto db = kWriter.database;
  const auto member = Unique("M");
  // The same id in a colour group and a size group: only the named kind loses it.
  Exec(db, "INSERT INTO ColorGroupDetail (GroupID, ColorID, [Order]) VALUES ('00002', :1, 7)",
       {{"1", member}});
  Exec(db, "INSERT INTO SizeGroupDetail (GroupID, SizeID, [Order]) VALUES ('00002', :1, 7)", {{"1", member}});
  // Counts the member's rows over all groups of the kind, so a row removed from the wrong group
  // would be noticed too.
  const auto count = [&](const char* table, const char* column) {
    return Scalar(db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + column + " = :1",
                  {{"1", member}});
  };

  auto reply = Call("delCSGroupItem", {{"cstype", 0}, {"cstypeid", member}}, kWriter);
  EXPECT_EQ(reply["error_code"], -102001);
  EXPECT_EQ(reply["msg"], "信息组不能为空！");
  EXPECT_EQ(count("ColorGroupDetail", "ColorID"), "1") << "nothing deleted without a group";

  // Deleting from a group that does not hold the member also answers 0. Success alone does not
  // prove that a row went, hence the count after each call.
  reply = Call("delCSGroupItem", {{"cstype", 0}, {"groupid", "00001"}, {"cstypeid", member}}, kWriter);
  EXPECT_EQ(reply["error_code"], 0);
  EXPECT_EQ(count("ColorGroupDetail", "ColorID"), "1") << "another group's member stays";

  reply = Call("delCSGroupItem", {{"cstype", 0}, {"groupid", "00002"}, {"cstypeid", member}}, kWriter);
  EXPECT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(reply["msg"], "");
  EXPECT_TRUE(reply["result"].is_null());
  EXPECT_EQ(count("ColorGroupDetail", "ColorID"), "0");
  EXPECT_EQ(count("SizeGroupDetail", "SizeID"), "1");
  EXPECT_EQ(Scalar(db,
                   "SELECT COUNT(*) FROM ColorGroupDetail WHERE GroupID = '00002' "
                   "AND ColorID IN ('00003', '00004', '00006')"),
            "3")
      << "the group's other members stay";

  // Besides checking the size kind, this removes the last row the test inserted, so no separate
  // clean-up follows.
  reply = Call("delCSGroupItem", {{"cstype", 1}, {"groupid", "00002"}, {"cstypeid", member}}, kWriter);
  EXPECT_EQ(reply["error_code"], 0);
  EXPECT_EQ(count("SizeGroupDetail", "SizeID"), "0");
}

TEST_F(ColourSizeTest, GetWareCSListsColoursThenSizes) {
  auto reply = Call("getWareCS", {{"WareID", kClothing}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  // Order starts at 1 again for each kind. Id 00003 occurs as both 红色 and L, so an id identifies a
  // member only together with "cstype".
  const auto row = [](int cstype, const char* id, const char* name, int order) {
    return Json{{"cstype", cstype}, {"id", id}, {"name", name}, {"order", order}};
  };
  EXPECT_EQ(reply["result"],
            Json::array({row(0, "00008", "紫色", 1), row(0, "00003", "红色", 2), row(1, "00003", "L", 1),
                         row(1, "00004", "XL", 2), row(1, "00005", "XXL", 3)}));

  // Member names are matched without regard to case; a ware without colours answers null.
  reply = Call("getWareCS", {{"wareid", kPlainWare}});
  EXPECT_EQ(reply["error_code"], 0);
  EXPECT_TRUE(reply["result"].is_null()) << reply.dump();

  // An absent id and an empty one are both refused, unlike a ware that merely has no colours,
  // which answers 0 with a null result.
  for (const Json& data : {Json::object(), Json{{"WareID", ""}}}) {
    SCOPED_TRACE(data.dump());
    reply = Call("getWareCS", data);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], "商品ID不能为空！");
  }
}

TEST_F(ColourSizeTest, FillDataSetCSsAddsAllColorSizeToWaresThatHaveThem) {
  auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
  // Calls the function directly, without a phone request. It finds each ware by the row's "id" and
  // adds to the rows in place.
  Json rows = Json::array({{{"id", kClothing}, {"name", "x"}}, {{"id", kPlainWare}}});
  FillDataSetCSs(*query, rows);

  ASSERT_TRUE(rows[0].contains("allcolorsize")) << rows.dump();
  const auto& all = rows[0]["allcolorsize"];
  // An ASSERT, since the fixed positions 0 and 4 are read below.
  ASSERT_EQ(all.size(), 5u) << all.dump();
  std::vector<std::string> names;
  for (const auto& cs : all) {
    EXPECT_EQ(cs["wareid"], kClothing);
    names.push_back(cs["csname"].get<std::string>());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"紫色", "红色", "L", "XL", "XXL"}));
  EXPECT_EQ(all[0]["cstypeid"], "00008");
  EXPECT_EQ(all[0]["cstype"], 0);
  // The last entry is XXL, the third size: its order counts within the sizes, not over all five
  // entries.
  EXPECT_EQ(all[4]["order"], 3);
  EXPECT_EQ(rows[0]["name"], "x") << "the row keeps its members";
  EXPECT_FALSE(rows[1].contains("allcolorsize")) << rows[1].dump();
}

// The colour-size stock of stock rows depends on the edition the cloud gives the server.
class StockWareCSTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    // Both servers start before the first test and each test picks one by its parameter. This list
    // must cover the values at INSTANTIATE_TEST_SUITE_P, or at() in Server() throws.
    for (const char* version : {"VK", "ZZ"}) servers_[version] = std::make_unique<PhoneServer>(version);
  }
  static void TearDownTestSuite() { servers_.clear(); }
  PhoneServer& Server() { return *servers_.at(GetParam()); }
  // Converted to std::string because == on two const char* would compare addresses, not text.
  bool ColourSizeEdition() const { return std::string(GetParam()) == "VK"; }

  static std::map<std::string, std::unique_ptr<PhoneServer>> servers_;
};
std::map<std::string, std::unique_ptr<PhoneServer>> StockWareCSTest::servers_;

TEST_P(StockWareCSTest, FillStockWareCSsAddsColourSizeStockInTheColourSizeEditionOnly) {
  const auto cell = [](const char* colour, const char* size, double quantity) {
    return Json{{"colorname", colour}, {"sizename", size}, {"quantity", quantity}};
  };
  struct Case {
    const char* stockid;
    const char* company;
    Json detail;  // null: no member
  };
  // Cells are expected by colour name, then size name. For company 00002 红色 appears in L only:
  // combinations without stock are left out, not listed with quantity 0.
  const Case cases[] = {
      {"0000200002", "00001",
       Json::array({cell("红色", "L", 9), cell("红色", "XL", 9), cell("红色", "XXL", 8), cell("紫色", "L", 9),
                    cell("紫色", "XL", 9), cell("紫色", "XXL", 9)})},
      // 中转仓 holds the ware for both companies; only the company asked for counts.
      {"00003", "00001",
       Json::array({cell("红色", "L", 11), cell("红色", "XL", 10), cell("红色", "XXL", 10),
                    cell("紫色", "L", 11), cell("紫色", "XL", 11), cell("紫色", "XXL", 11)})},
      {"00003", "00002",
       Json::array(
           {cell("红色", "L", 1), cell("紫色", "L", 1), cell("紫色", "XL", 1), cell("紫色", "XXL", 1)})},
      {"0000200001", "00001", Json()},
  };
  auto query = Server().Sys().SqlPool().PopQuery(testkit::kDemoDB);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stockid) + " " + c.company);
    // The row supplies only the warehouse; company and ware are passed as arguments and apply to
    // all rows.
    Json rows = Json::array({{{"stockid", c.stockid}, {"stockname", "x"}}});
    FillStockWareCSs(Server().Sys(), *query, rows, c.company, kClothing);
    // Over both editions this makes eight checks: three expect a detail, namely the first three
    // cases under "VK", and five expect the key to be absent, not null or an empty array.
    if (ColourSizeEdition() && !c.detail.is_null()) {
      EXPECT_EQ(rows[0]["detail"], c.detail) << rows.dump();
    } else {
      EXPECT_FALSE(rows[0].contains("detail")) << rows.dump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, StockWareCSTest, ::testing::Values("VK", "ZZ"));

}  // namespace
}  // namespace torvik
