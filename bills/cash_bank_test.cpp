/*
 * Checks the SQL text and the bound values of CashBankCondition without a database, since the
 * function takes accounts that were already read. Accounts() supplies one distinct id per special
 * account, so a value bound to the wrong placeholder shows up.
 */
#include "bills/cash_bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace torvik {
namespace {

using ::testing::HasSubstr;

// The last parenthesis closes the one that opens the whole condition, so expected texts begin with
// "((" and end with this constant.
const std::string kRights =
    " AND A.SelfID NOT IN (SELECT SelfID FROM BasicInfoRight WHERE TableName = 'AccountInfo' AND CanQuery = "
    "0 "
    "AND PersonID = :cb_operator))";

// Filled by position, in the member order cash, bank, receive, payout, coupon, expense.
SpecialAccounts Accounts() {
  return {"101", "102", "201", "202", "103", "3"};
}

// std::get throws when the value holds another type, so a parameter not bound as text fails the
// test.
std::string Text(const db::SqlValue& v) {
  return std::get<std::string>(v);
}

TEST(CashBankCondition, EveryFlagOffersItsAccounts) {
  const struct {
    int flag;
    std::string parts;
    std::vector<std::pair<std::string, std::string>> params;
  } cases[] = {
      {0, "A.SelfID LIKE :cb_cash OR A.SelfID LIKE :cb_bank", {{"cb_cash", "101%"}, {"cb_bank", "102%"}}},
      {1, "A.SelfID LIKE :cb_receive", {{"cb_receive", "201%"}}},
      {2, "A.SelfID LIKE :cb_payout", {{"cb_payout", "202%"}}},
      {3,
       "A.SelfID LIKE :cb_cash OR A.SelfID LIKE :cb_bank OR A.SelfID LIKE :cb_receive",
       {{"cb_cash", "101%"}, {"cb_bank", "102%"}, {"cb_receive", "201%"}}},
      {4,
       "A.SelfID LIKE :cb_cash OR A.SelfID LIKE :cb_bank OR A.SelfID LIKE :cb_payout",
       {{"cb_cash", "101%"}, {"cb_bank", "102%"}, {"cb_payout", "202%"}}},
      {5,
       "A.SelfID LIKE :cb_cash OR A.SelfID LIKE :cb_bank OR A.SelfID LIKE :cb_receive OR A.SelfID LIKE "
       ":cb_coupon",
       {{"cb_cash", "101%"}, {"cb_bank", "102%"}, {"cb_receive", "201%"}, {"cb_coupon", "103%"}}},
      {101, "A.SelfID LIKE :cb_expense", {{"cb_expense", "3%"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    const auto cond = CashBankCondition(Accounts(), "0000100002", c.flag);
    EXPECT_EQ(cond.sql, "((" + c.parts + ")" + kRights);
    // One more than the account patterns, for the operator, which is expected last.
    ASSERT_EQ(cond.params.size(), c.params.size() + 1);
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(cond.params[i].first, c.params[i].first);
      EXPECT_EQ(Text(cond.params[i].second), c.params[i].second);
    }
    EXPECT_EQ(cond.params.back().first, "cb_operator");
    EXPECT_EQ(Text(cond.params.back().second), "0000100002");
  }
}

TEST(CashBankCondition, MissingCouponAccountIsLeftOutButMissingBankMatchesAll) {
  auto accounts = Accounts();
  accounts.coupon.clear();
  const auto five = CashBankCondition(accounts, "x", 5);
  EXPECT_EQ(five.sql,
            "((A.SelfID LIKE :cb_cash OR A.SelfID LIKE :cb_bank OR A.SelfID LIKE :cb_receive)" + kRights);
  EXPECT_EQ(five.params.size(), 4u);

  accounts.bank.clear();
  const auto zero = CashBankCondition(accounts, "x", 0);
  // Cash comes first for flag 0, so index 1 is the bank; its empty id leaves the bare wildcard.
  EXPECT_EQ(Text(zero.params[1].second), "%");
}

TEST(CashBankCondition, RequestValuesOnlyEverReachTheBoundValues) {
  // Quotes and SQL words in an account id or an operator id must leave the condition's text
  // unchanged.
  SpecialAccounts odd{"1' OR '1'='1", "", "", "", "", ""};
  const auto cond = CashBankCondition(odd, "' OR 1=1 --", 0);
  EXPECT_THAT(cond.sql, ::testing::Not(HasSubstr("OR 1=1")));
  EXPECT_THAT(cond.sql, ::testing::Not(HasSubstr("'1'='1")));
  EXPECT_EQ(Text(cond.params.back().second), "' OR 1=1 --");
}

TEST(CashBankCondition, FlagsOutsideTheListAreRefused) {
  // Takes the neighbours of the valid flags 0 to 5 and 101, and some values further off.
  for (const int flag : {-1, 6, 7, 100, 102, 1000}) {
    SCOPED_TRACE(flag);
    try {
      CashBankCondition(Accounts(), "x", flag);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "账户类型错误：" + std::to_string(flag));
    }
  }
}

}  // namespace
}  // namespace torvik
