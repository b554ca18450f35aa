// Deleting master-data records over HTTP against the stand-in: what the database refuses, with its
// own message, and what it lets go. On torvik_demo2, whose client lists no other test counts (the
// test's own clients exist only while it runs).

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "testkit/phone_server.h"
#include "testkit/standin.h"

namespace torvik {
namespace {

using testkit::PhoneCaller;
using testkit::PhoneServer;

constexpr const char* kDB = testkit::kDemoDB2;
const PhoneCaller kCaller{.database = kDB};

// Both tests share one server, started before the first and freed after the last, while mine_ is
// made anew for each test, so a test's client rows belong to it alone.
class DeleteBasicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  // A client record of this test under class 00002 (an id of its own, gone again after the test).
  std::string Client(const std::string& suffix, const std::string& memo = "") {
    // The process id keeps runs at the same time apart: process 4711 with suffix "S" gives
    // "00002T4711S". Within a test each client needs its own suffix.
    const auto id = "00002T" + std::to_string(::getpid()) + suffix;
    mine_.Insert("ClientInfo", {{"SelfID", id},
                                {"ParentID", std::string("00002")},
                                {"LongName", "删除测试" + suffix},
                                {"Memo", memo}});
    return id;
  }
  static std::string Text(const std::string& pgSql, const std::string& value) {
    return testkit::StandinText(kDB, pgSql, {value});
  }

  testkit::StandinRows mine_{kDB};
  static std::unique_ptr<PhoneServer> server_;
};
// A static member that is not inline needs this one definition outside the class.
std::unique_ptr<PhoneServer> DeleteBasicTest::server_;

// Except for type 0, which the handler refuses by itself, the expected messages come from the
// database and must reach the phone unchanged.
TEST_F(DeleteBasicTest, RefusalsCarryTheDatabasesMessage) {
  // The memo marks a client whose refusal comes with no text; the reply must then carry an empty
  // message and still the error code.
  const auto silent = Client("S", "REFUSE-SILENTLY");
  // Looked up when the test runs, so no ware id is fixed here; the order by IndexID makes the
  // choice repeatable for the same data.
  const auto stockedWare =
      Text("SELECT WareID FROM StockWare WHERE Quantity > 0 ORDER BY IndexID LIMIT 1", "");
  const struct {
    const char* name;
    int type;
    std::string id;
    const char* msg;
  } cases[] = {
      {"type 0", 0, "0000100001", "基本信息类型错误"},
      {"a client with bills", 304, "0000100001", "该往来单位已在单据中使用，不能删除"},
      {"a class that holds records", 304, "00001", "该分类下还有记录，不能删除"},
      {"a ware in stock", 308, stockedWare, "该商品还有库存，不能删除"},
      {"a colour wares use", 325, "00001", "该颜色已被商品使用，不能删除"},
      {"a unit wares use", 331, "00001", "该单位已被商品使用，不能删除"},
      {"a staff member on bills", 305, "0000100001", "该职员已在单据中使用，不能删除"},
      {"no such record", 304, "NO-SUCH-CLIENT", "记录不存在或已删除"},
      {"an empty id", 304, "", "记录不存在或已删除"},
      {"a type without records", 999, "1", "不能删除此类基本信息"},
      {"a wildcard matches nothing", 304, "%", "记录不存在或已删除"},
      {"refused without a message", 304, silent, ""},
  };
  // The "%" case shows that the id is compared as plain text: taken as a pattern, it would match
  // every client.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = server_->Call("deleteBasic", {{"basicType", c.type}, {"basicId", c.id}}, kCaller);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
    EXPECT_TRUE(reply["result"].is_null());
  }
  // An error reply alone does not prove that the row was left alone, so the flags of two refused
  // clients are read back.
  EXPECT_EQ(Text("SELECT Deleted::text FROM ClientInfo WHERE SelfID = ?", "0000100001"), "0");
  EXPECT_EQ(Text("SELECT Deleted::text FROM ClientInfo WHERE SelfID = ?", silent), "0");
}

// Deleting keeps the row: Deleted becomes 1 and UpdateFlag rises above that of all other clients.
TEST_F(DeleteBasicTest, AnUnusedRecordIsMarkedDeletedForTheNextDownload) {
  const auto id = Client("D");
  // Read before the delete and without the test's own row: if the others reach 57, the deleted
  // client must end at 58 or more.
  const auto before = std::stoi(Text("SELECT max(UpdateFlag)::text FROM ClientInfo WHERE SelfID <> ?", id));
  // Sends lower-case keys and the type as a string, where the other calls use "basicType" and a
  // number; both forms must work.
  EXPECT_EQ(server_->Call("deleteBasic", {{"basictype", "304"}, {"basicid", id}}, kCaller),
            Json::parse(R"({"error_code":0,"msg":"","result":null})"));
  EXPECT_EQ(Text("SELECT Deleted::text FROM ClientInfo WHERE SelfID = ?", id), "1");
  EXPECT_GT(std::stoi(Text("SELECT UpdateFlag::text FROM ClientInfo WHERE SelfID = ?", id)), before);
  // A row already marked deleted counts as missing, so a repeated delete is refused.
  const auto again = server_->Call("deleteBasic", {{"basicType", 304}, {"basicId", id}}, kCaller);
  EXPECT_EQ(again["msg"], "记录不存在或已删除");
  // A list no longer shows it.
  const auto list =
      server_->Call("getBasicList", {{"basicType", 304}, {"parentId", "00002"}, {"searchStr", id}}, kCaller);
  // Searching for the full id leaves no other client to be listed, and a null detail counts as
  // empty.
  EXPECT_TRUE(list["result"]["detail"].is_null() || list["result"]["detail"].empty()) << list.dump();
}

}  // namespace
}  // namespace torvik
