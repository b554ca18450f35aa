#pragma once
// The print counter of a bill, raised by the phone after it prints the bill.

#include <string>

#include "direct/direct_call.h"

namespace torvik {

// "addBillPrintCount": data {"billtype", "billid"}. Adds one to PrintCount of the bill (in
// BillMasterOrder for order bills, else BillMasterAll; the id as sent), in one statement, so
// concurrent increments all count. Answers {} on success; "查询单据类型错误" for bill type 0,
// "查询单据错误" for bill id 0 or a bill of that type and id that does not exist.
std::string DirectAddBillPrintCount(DirectCall& call);

}  // namespace torvik
