#pragma once
// Writing the lines of a saved bill: the line family of a bill type, the special accounts lines fall
// back on, and each line with its colour-size and serial-number rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sql_pool.h"
#include "direct/param_tree.h"

namespace torvik {

// Where the lines of a bill type are written before it is posted.
struct LineFamily {
  std::string_view insertProc;       // P_InsertBillDetailDraft / Order / Retail
  std::string_view colourSizeTable;  // BillDetailDraftColorSize / ...
  std::string_view serialTable;      // BillSerialDraft / ...
};
// Retail bills (117, 118) the retail family, order bills the order family, every other bill the draft
// family, posted afterwards or not.
const LineFamily& LineFamilyOf(int billType);

// The accounts lines fall back on ("" for a key the database does not resolve).
struct BillAccounts {
  std::string stockGoods;    // ACCOUNT_STOCK_GOODS_ID: ware lines
  std::string preferential;  // ACCOUNT_PREFERENTIAL_ID: lines of orientation 1011
  std::string cash;          // ACCOUNT_CASH_MONEY_ID: money lines without an account
};
// Resolves the three keys through dbo.F_GetAccountOpposite in one statement. Throws what the database
// throws.
BillAccounts ReadBillAccounts(db::TQuery& query);

// The account of a line (first match): a ware line of orientation 1001-1003 the stock-goods account;
// orientation 1011 the preferential account; orientation 1010 without "accountid" the cash account; a
// receipt or payment (171, 172) line of orientation 1001 without "accountid" the cash account; else
// the line's "accountid".
std::string LineAccount(const Json& line, int billType, const BillAccounts& accounts);

// A line field as a number: `fallback` when absent, 0 when null, else the number it holds (a text must
// spell one; throws std::invalid_argument otherwise).
double LineNumber(const Json& line, std::string_view key, double fallback = 0);
// The same for a whole number (a fraction is truncated toward zero).
std::int64_t LineInt(const Json& line, std::string_view key, std::int64_t fallback = 0);

// The base-unit quantity of a colour-size entry of `line`: the entry's "quantity" as a whole number,
// times the line's "unitrate" as a whole number (default 1) when the line's "unitno" is not 0.
std::int64_t ColourSizeQuantity(const Json& entry, const Json& line);

// `sql` with its "{table}" replaced by `table`: a table name from this system's own tables (the line
// families, the master tables), never request text.
std::string WithTable(std::string_view sql, std::string_view table);

// What every line takes from the bill.
struct BillLineContext {
  std::string operatorID, companyID;
  int billID = 0;
  int billType = 0;
  std::string clientID, personID, date, branchID;  // the master's
};

// Writes every line of `lines` (an array of objects) in order through the family's procedure, each
// followed by its colour-size rows ("colorsize") and serial rows ("serialno"), on `tx`. A line without
// "detailkey" gets a new GUID. Answers nothing, or the result code below 1 of the line that failed
// (nothing after it is written). Throws what the database throws and std::invalid_argument for a
// number field that holds no number.
std::optional<int> WriteBillLines(db::Transaction& tx, const Json& lines, const BillLineContext& bill,
                                  const LineFamily& family, const BillAccounts& accounts);

}  // namespace torvik
