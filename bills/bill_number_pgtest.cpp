// Bill numbers over HTTP against the stand-in: the next number, checking one, advancing the sequence.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/date_format.h"
#include "testkit/phone_server.h"

namespace torvik {
namespace {

using testkit::PhoneCaller;
using testkit::PhoneServer;

class BillNumberTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  static Json Call(const char* method, const Json& data, const PhoneCaller& caller = {}) {
    return server_->Call(method, data, caller);
  }
  // The sequence's last used value, read straight from the database.
  static int LastValue(int billType, const std::string& database = testkit::kDemoDB) {
    auto query = server_->Sys().SqlPool().PopQuery(database);
    if (query->Open("SELECT LastValue FROM BillNumberSequence WHERE BillType = :t",
                    {{"t", std::int64_t{billType}}}) < 1)
      return 0;
    query->Rows().First();
    return static_cast<int>(query->Rows().AsInt64(0));
  }
  static std::string Today(const char* format) {
    return FormatDateTime(format, ToLocalTime(std::chrono::system_clock::now()), ChineseRegionalSettings());
  }

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> BillNumberTest::server_;

TEST_F(BillNumberTest, NextNumberShowsTheSequencePlusOneWithTodaysDate) {
  // Other tests advance other types; nothing advances 115 but this database's demo data.
  const auto reply = Call("getBillNumber", {{"billtype", 115}});
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(reply["msg"], "");
  const auto sequence =
      FormatNumberPicture("0000", static_cast<std::uint64_t>(LastValue(115)) + 1, ChineseRegionalSettings());
  EXPECT_EQ(reply["result"]["number"], "XS" + Today("yyyymmdd") + sequence);

  // A short mask, and a type that has never used a number.
  const auto receipt = Call("getBillNumber", {{"billtype", "171"}}, {.database = testkit::kDemoDB2});
  const auto receipts = FormatNumberPicture(
      "000", static_cast<std::uint64_t>(LastValue(171, testkit::kDemoDB2)) + 1, ChineseRegionalSettings());
  EXPECT_EQ(receipt["result"]["number"], "SK" + Today("yymm") + receipts) << receipt.dump();
  const auto fresh = Call("getBillNumber", {{"billtype", 175}});
  EXPECT_EQ(fresh["result"]["number"], "SR" + Today("yyyymmdd") + "0001") << fresh.dump();
}

TEST_F(BillNumberTest, TypesWithoutAFormatGetTheDateAndTime) {
  for (const Json& data : {Json{{"billtype", 9999}}, Json::object(), Json{{"billtype", -5}}}) {
    const auto reply = Call("getBillNumber", data);
    ASSERT_EQ(reply["error_code"], 0) << reply.dump();
    const auto number = reply["result"]["number"].get<std::string>();
    EXPECT_TRUE(std::regex_match(number, std::regex(R"(\d{4}/\d{1,2}/\d{1,2}( \d{1,2}:\d\d:\d\d)?)")))
        << number;
  }
  // A bill type that is no number is refused, and the refusal logged under the method's type.
  const auto reply = Call("getBillNumber", {{"billtype", "abc"}});
  EXPECT_EQ(reply["error_code"], -102001);
  EXPECT_EQ(reply["msg"], "'abc' is not a valid integer value");
  EXPECT_TRUE(reply["result"].is_null());
  EXPECT_TRUE(server_->Log().Contains("'abc' is not a valid integer value"));
}

TEST_F(BillNumberTest, SetAdvancesTheSequenceEvenFromManyPhonesAtOnce) {
  constexpr int kType = 176;  // only this test advances it
  const PhoneCaller demo2{.database = testkit::kDemoDB2};
  const int before = LastValue(kType, demo2.database);
  const auto reply = Call("setBillNumber", {{"billtype", kType}}, demo2);
  EXPECT_EQ(reply, Json::parse(R"({"error_code":0,"msg":"","result":{}})"));
  EXPECT_EQ(LastValue(kType, demo2.database), before + 1);

  constexpr int kPhones = 8;
  std::vector<std::thread> phones;
  for (int i = 0; i < kPhones; ++i)
    phones.emplace_back([&] { Call("setBillNumber", {{"billtype", kType}}, demo2); });
  for (auto& t : phones) t.join();
  EXPECT_EQ(LastValue(kType, demo2.database), before + 1 + kPhones) << "no advance is lost";

  // A refusal of the procedure (no such type) is still answered as done.
  EXPECT_EQ(Call("setBillNumber", {{"billtype", 0}}, demo2)["error_code"], 0);
}

TEST_F(BillNumberTest, CheckPassesTheProceduresAnswerOn) {
  // A number no bill has comes back; the empty number does not.
  const std::string fresh = "XS-NOT-USED-1";
  EXPECT_EQ(Call("checkBillNumber", {{"billtype", 115}, {"number", fresh}})["result"]["number"], fresh);
  EXPECT_EQ(Call("checkBillNumber", {{"billtype", 115}})["result"]["number"], "");
  // Values are bound, never SQL.
  const std::string hostile = "' OR '1'='1";
  EXPECT_EQ(Call("checkBillNumber", {{"billtype", 115}, {"number", hostile}})["result"]["number"], hostile);
}

}  // namespace
}  // namespace torvik
