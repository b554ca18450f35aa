#pragma once
// Saving bills from the phone ("saveBill"): the master, the old lines removed, the new lines with
// their colour-size and serial rows, all in one transaction; then, when asked, the posting, repeated
// with zero cost accepted for a ware whose cost price is 0.

#include <string>
#include <string_view>

#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// The procedure that writes a bill's master: by whether the bill type is an order bill and the bill
// id (0 a new bill, -100 a new retail bill, any other the bill to change).
enum class MasterProcedure { Insert, InsertRetail, Update, InsertOrder, UpdateOrder };
MasterProcedure ChooseMasterProcedure(int billType, int billID);

// Prepares `proc` to call `which` with the master fields of `data` (names matched without regard to
// case; absent texts empty, absent numbers 0 unless the field has a default, null 0): operator and
// company, @number = `number`, @draft 3 when "draft" is 2 or absent (else its value), the parameters
// of that procedure, and, when `workers`, @Worker1ID..3 empty. Throws std::invalid_argument for a
// number field that holds no number.
void PrepareBillMaster(db::TStoredProc& proc, MasterProcedure which, const Json& data,
                       const DirectParams& params, const std::string& number, bool workers);

// "saveBill": data {"billtype", "billid", "draft" (2: post), "number", "date", "printcount",
// "billversion", "transcard", the master fields, "detail": [lines]}. Answers {"billid": the saved
// bill's id}, or -102001 with an empty result and why: "保存单据失败！<code>" (master), "保存单据明细失败！
// <code>" (a line; nothing of the save stays), the posting message (the bill stays an unposted
// draft), or a refusal of bad input (no lines, lines that are no objects, a draft state other than 0
// or 2). A posting refused for a ware of cost price 0 is repeated with that ware's lines accepting a
// zero cost, on the same bill, as long as that marks lines not yet marked.
std::string DirectSaveBill(DirectCall& call);

}  // namespace torvik
