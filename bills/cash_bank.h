#pragma once
// The filter that narrows an account list to the cash, bank, advance or expense accounts the account
// database names through its special-account keys, and hides the accounts the operator may not see.

#include <string>
#include <string_view>

#include "db/sql_pool.h"
#include "db/sql_text.h"

namespace torvik {

class TSysPublic;

// A condition for a caller's WHERE clause and the values of its placeholders. The placeholders all
// begin with "cb_", so they cannot collide with the caller's own.
struct SqlCondition {
  std::string sql;
  db::SqlParams params;
};

// The accounts the special-account keys name ("" for a key the database does not resolve).
struct SpecialAccounts {
  std::string cash;     // ACCOUNT_CASH_MONEY_ID
  std::string bank;     // ACCOUNT_CASH_BANK_ID
  std::string receive;  // ACCOUNT_PREPARE_RECEIVE_ID: advances received
  std::string payout;   // ACCOUNT_PREPARE_PAYOUT_ID: advances paid
  std::string coupon;   // ACCOUNT_CASHCOUPON_ID: cash coupons
  std::string expense;  // ACCOUNT_EXPENSE_SUM_ID
};

// The account dbo.F_GetAccountOpposite names for special-account key `key` ("ACCOUNT_CASH_MONEY_ID",
// ...), "" when it names none. Throws what the database throws.
std::string GetAccountOpposite(db::TQuery& pvQuery, std::string_view key);

// Resolves the six keys through dbo.F_GetAccountOpposite. Throws what the database throws.
SpecialAccounts ReadSpecialAccounts(db::TQuery& pvQuery);

// The condition GetCashBankSql answers, built from accounts already read. Throws
// std::invalid_argument "账户类型错误：<flag>" for a flag outside the list below.
SqlCondition CashBankCondition(const SpecialAccounts& pvAccounts, std::string_view pvOperatorID, int pvFlag);

// The account filter of `pvFlag` over the account table aliased A, as one parenthesised condition to
// AND to the caller's own:
//   0 cash or bank; 1 advances received; 2 advances paid; 3 cash, bank or advances received;
//   4 cash, bank or advances paid; 5 cash, bank, advances received or cash coupons (the coupons only
//   when the database names such an account); 101 expenses.
// An account belongs to a special account when its SelfID begins with the special account's id (a key
// the database does not resolve matches every account). Accounts the operator's BasicInfoRight rows
// deny (CanQuery 0) are left out.
// Throws std::invalid_argument "账户类型错误：<flag>" for any other flag, and std::runtime_error with the
// database's message when the special accounts cannot be read (logged under "GetCashBankSql").
SqlCondition GetCashBankSql(TSysPublic& sys, std::string_view pvDatabase, std::string_view pvOperatorID,
                            int pvFlag);

}  // namespace torvik
