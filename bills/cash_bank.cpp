/*
 * Turns an account flag and an operator into an SQL condition with bound values. The flag selects
 * a row of kFlags, whose indexes point into kSpecialKeys, and each entry there links a database
 * key to a SpecialAccounts member and a placeholder. GetCashBankSql checks the flag, reads the
 * accounts through a pooled query and passes them to CashBankCondition, which needs no database.
 * Account ids and the operator id travel as parameters and never become part of the SQL text.
 */
#include "bills/cash_bank.h"

#include <array>
#include <exception>
#include <stdexcept>
#include <vector>

#include "core/sys_public.h"

namespace torvik {

namespace {

constexpr std::string_view kAccountOppositeSql = "SELECT dbo.F_GetAccountOpposite(:Key) AS LongName";

// The accounts the operator may not see.
constexpr std::string_view kRightsCondition =
    "A.SelfID NOT IN (SELECT SelfID FROM BasicInfoRight WHERE TableName = 'AccountInfo' AND CanQuery = 0 AND "
    "PersonID = :cb_operator)";

// One special account: its key in the database, where it is kept, and its placeholder.
struct SpecialKey {
  std::string_view key;
  // A pointer to member, so one table serves both for filling SpecialAccounts and for reading it.
  std::string SpecialAccounts::*account;
  std::string_view param;
};

const std::array kSpecialKeys{
    SpecialKey{"ACCOUNT_CASH_MONEY_ID", &SpecialAccounts::cash, "cb_cash"},
    SpecialKey{"ACCOUNT_CASH_BANK_ID", &SpecialAccounts::bank, "cb_bank"},
    SpecialKey{"ACCOUNT_PREPARE_RECEIVE_ID", &SpecialAccounts::receive, "cb_receive"},
    SpecialKey{"ACCOUNT_PREPARE_PAYOUT_ID", &SpecialAccounts::payout, "cb_payout"},
    SpecialKey{"ACCOUNT_CASHCOUPON_ID", &SpecialAccounts::coupon, "cb_coupon"},
    SpecialKey{"ACCOUNT_EXPENSE_SUM_ID", &SpecialAccounts::expense, "cb_expense"},
};
// Must keep the order of kSpecialKeys, because CashBankCondition uses these values as indexes into
// it.
enum KeyIndex { kCash, kBank, kReceive, kPayout, kCoupon, kExpense };

// The special accounts each flag offers. The cash coupons count only when the database names them.
struct FlagRow {
  int flag;
  std::vector<KeyIndex> parts;
};

const std::array kFlags{
    FlagRow{0, {kCash, kBank}},
    FlagRow{1, {kReceive}},
    FlagRow{2, {kPayout}},
    FlagRow{3, {kCash, kBank, kReceive}},
    FlagRow{4, {kCash, kBank, kPayout}},
    FlagRow{5, {kCash, kBank, kReceive, kCoupon}},
    FlagRow{101, {kExpense}},
};

// The reference points into the constant table and stays valid after the call.
const FlagRow& FlagOf(int flag) {
  for (const auto& row : kFlags)
    if (row.flag == flag) return row;
  throw std::invalid_argument("账户类型错误：" + std::to_string(flag));
}

}  // namespace

std::string GetAccountOpposite(db::TQuery& pvQuery, std::string_view key) {
  std::string account;
  if (pvQuery.Open(kAccountOppositeSql, {{"Key", std::string(key)}}) > 0) {
    auto& rows = pvQuery.Rows();
    rows.First();
    account = rows.AsText(0);
  }
  // Closed so that ReadSpecialAccounts can open the same query again for the next key.
  pvQuery.Close();
  return account;
}

SpecialAccounts ReadSpecialAccounts(db::TQuery& pvQuery) {
  SpecialAccounts accounts;
  for (const auto& k : kSpecialKeys) accounts.*k.account = GetAccountOpposite(pvQuery, k.key);
  return accounts;
}

SqlCondition CashBankCondition(const SpecialAccounts& pvAccounts, std::string_view pvOperatorID, int pvFlag) {
  const auto& row = FlagOf(pvFlag);
  SqlCondition c;
  std::string parts;
  for (const auto index : row.parts) {
    const auto& k = kSpecialKeys[index];
    const auto& id = pvAccounts.*k.account;
    // An empty id would give the pattern "%", which matches every account. Flag 5 still has three
    // other parts, so the OR list cannot end up empty.
    if (index == kCoupon && id.empty()) continue;
    if (!parts.empty()) parts += " OR ";
    parts += "A.SelfID LIKE :" + std::string(k.param);
    c.params.emplace_back(std::string(k.param), id + "%");
  }
  // AND binds tighter than OR: without the inner parentheses the rights check would cover just the
  // last account pattern.
  c.sql = "((" + parts + ") AND " + std::string(kRightsCondition) + ")";
  c.params.emplace_back("cb_operator", std::string(pvOperatorID));
  return c;
}

SqlCondition GetCashBankSql(TSysPublic& sys, std::string_view pvDatabase, std::string_view pvOperatorID,
                            int pvFlag) {
  // Stays outside the try block, which would log the invalid_argument and turn it into a
  // runtime_error.
  FlagOf(pvFlag);  // a flag outside the list needs no database work
  SpecialAccounts accounts;
  try {
    auto query = sys.SqlPool().PopQuery(pvDatabase);
    accounts = ReadSpecialAccounts(*query);
  } catch (const std::exception& e) {
    sys.LogMessage(e.what(), "GetCashBankSql");
    throw std::runtime_error(e.what());
  }
  return CashBankCondition(accounts, pvOperatorID, pvFlag);
}

}  // namespace torvik
