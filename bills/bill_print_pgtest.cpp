// Print counts over HTTP against the stand-in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/phone_server.h"

namespace torvik {
namespace {

using testkit::PhoneCaller;
using testkit::PhoneServer;

class PrintCountTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  // A bill master of this test in torvik_demo (the stand-in's own identity gives its id).
  int Insert(const char* table, int billType) {
    const int id = testkit::InsertStandinBill(testkit::kDemoDB, table, billType, "print_pgtest");
    inserted_.emplace_back(table, id);
    return id;
  }
  // Only this test's own bills go: tests of other processes use the same database.
  void TearDown() override {
    for (const auto& [table, id] : inserted_)
      testkit::StandinSql(testkit::kDemoDB, "DELETE FROM " + table + " WHERE BillID = ?", {std::int64_t{id}});
  }
  static int PrintCount(const char* table, int billID) {
    auto query = server_->Sys().SqlPool().PopQuery(testkit::kDemoDB);
    if (query->Open(std::string("SELECT PrintCount FROM ") + table + " WHERE BillID = :id",
                    {{"id", std::int64_t{billID}}}) < 1)
      return -1;
    query->Rows().First();
    return static_cast<int>(query->Rows().AsInt64(0));
  }
  static Json Print(const Json& data) { return server_->Call("addBillPrintCount", data); }

  std::vector<std::pair<std::string, int>> inserted_;
  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> PrintCountTest::server_;

TEST_F(PrintCountTest, CountsEveryPrintOfTheBillNamed) {
  const int sale = Insert("BillMasterAll", 115);
  EXPECT_EQ(Print({{"billtype", 115}, {"billid", sale}}),
            Json::parse(R"({"error_code":0,"msg":"","result":{}})"));
  EXPECT_EQ(PrintCount("BillMasterAll", sale), 1);

  // Phones printing at once: every increment counts.
  std::vector<std::thread> phones;
  for (int i = 0; i < 10; ++i) phones.emplace_back([&] { Print({{"billtype", 115}, {"billid", sale}}); });
  for (auto& t : phones) t.join();
  EXPECT_EQ(PrintCount("BillMasterAll", sale), 11);

  // An order bill's counter is in BillMasterOrder, under the id as sent (not negated).
  const int order = Insert("BillMasterOrder", 114);
  EXPECT_EQ(Print({{"billtype", 114}, {"billid", order}})["error_code"], 0);
  EXPECT_EQ(PrintCount("BillMasterOrder", order), 1);
}

TEST_F(PrintCountTest, BadRequestsChangeNothing) {
  const int sale = Insert("BillMasterAll", 115);
  struct Case {
    Json data;
    const char* msg;
  } cases[] = {
      {{{"billid", sale}}, "查询单据类型错误"},
      {{{"billtype", 0}, {"billid", sale}}, "查询单据类型错误"},
      {{{"billtype", 115}}, "查询单据错误"},
      {{{"billtype", 116}, {"billid", sale}}, "查询单据错误"},  // a bill of another type
      {{{"billtype", 115}, {"billid", -sale}}, "查询单据错误"},
      {{{"billtype", 114}, {"billid", sale}}, "查询单据错误"},  // no such order bill
      {{{"billtype", 115}, {"billid", "12a"}}, "'12a' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    const auto reply = Print(c.data);
    EXPECT_EQ(reply["error_code"], -102001) << c.data.dump();
    EXPECT_EQ(reply["msg"], c.msg) << c.data.dump();
  }
  EXPECT_EQ(PrintCount("BillMasterAll", sale), 0);
}

}  // namespace
}  // namespace torvik
