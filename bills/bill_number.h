#pragma once
// Bill numbers: the sequence per bill type that the account database keeps (P_GetBillNumber), the
// number format per bill type (BillTypeInfo.SNFormat), and the phone methods around them.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/date_format.h"
#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// The bill ids a saving phone sends for a bill that does not exist yet.
inline constexpr int kNewBill = 0;
inline constexpr int kNewRetailBill = -100;

// What P_GetBillNumber is asked to do.
enum BillNumberWork : int {
  kCheckBillNumber = 1,    // check @szNumberIn; the answer goes to the phone as it is
  kReadBillSequence = 2,   // the last used sequence value, in decimal text
  kAdvanceBillNumber = 4,  // advance the sequence by one
};

// The number for last used sequence value `nSN` with format `szFMT` at `moment`: carriage returns
// removed, the format rendered as a date-time picture, then the first [...] pair (when its "]" comes
// after its "[") replaced by nSN + 1 (32-bit unsigned, so 4294967295 gives 0) written with the text
// between the brackets as a numeric picture. Pure.
std::string RenderBillNumber(std::uint32_t nSN, std::string_view szFMT, const LocalTime& moment,
                             const RegionalSettings& regional);

// RenderBillNumber at the date of `dtDate` and the server clock's time of day.
std::string GetBillNumberValue(const RegionalSettings& regional, std::uint32_t nSN, std::string_view szFMT,
                               const LocalTime& dtDate);

// Calls P_GetBillNumber with work `pvWork`; answers its result code (-1 when it gives none) and puts
// its @szNumber into `pvOutNumber`. Throws what the database throws.
int GetBillNumber(db::TStoredProc& pvProc, std::string_view pvOperatorID, std::string_view pvCompanyID,
                  int pvWork, int pvBillType, std::string_view pvDate, std::string_view pvNumberIn,
                  std::string& pvOutNumber);

// The SNFormat of the bill type, read on `pvQuery`; "" when the type has no row. Throws what the
// database throws.
std::string ReadBillNumberFormat(db::TQuery& pvQuery, int pvBillType);

// The same on a query of its own; "" also when the read fails (logged under "getBillNumber").
std::string getBillNumberFormat(TSysPublic& sys, std::string_view pvDatabase, int pvBillType);

// The number the next bill of the type gets at `pvDate`: the sequence read (work 2, not advanced) and
// rendered with the type's format. Throws what the database throws.
std::string GetNextBillNumber(TSysPublic& sys, db::TQuery& pvQuery, db::TStoredProc& pvProc,
                              std::string_view pvOperatorID, std::string_view pvCompanyID, int pvBillType,
                              const LocalTime& pvDate);

// The number a bill saved without one gets: "" unless "BillNumberNewBill" is 1 (any new bill) or 2 and
// the bill is a new retail bill (id -100), and "" for an existing bill (an id other than 0 and -100).
// The number is made at `pvDate` (the regional short date form; today when empty or not a date). The
// sequence advances when "BillNumberEffect" is 2 or the bill is a new retail bill. Throws what the
// procedure calls throw.
std::string GetNewBillNumber(TSysPublic& sys, db::TStoredProc& pvProc, std::string_view pvDatabase,
                             std::string_view pvOperatorID, std::string_view pvCompanyID, int pvBillID,
                             int pvBillType, std::string_view pvDate);

// "getBillNumber": data {"billtype"}; result {"number": the next number of the type, made today}.
std::string DirectGetBillNumber(DirectCall& call);
// "checkBillNumber": data {"billtype", "number"}; result {"number": P_GetBillNumber's answer}.
std::string DirectCheckBillNumber(DirectCall& call);
// "setBillNumber": data {"billtype"}; advances the type's sequence; result {}.
std::string DirectSetBillNumber(DirectCall& call);

}  // namespace torvik
