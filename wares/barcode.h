#pragma once
// The phone scans a barcode while filling a bill ("searchBarCode"): the wares, units, colours and
// sizes the code stands for, answered as proposed bill lines.

#include <string>
#include <string_view>

#include "direct/direct_call.h"
#include "wares/ware_select.h"

namespace torvik {

// "searchBarCode": data {"barcode", "billtype", "clientid", "stockid", "cardid"}. Result: the bill
// lines of billSelectWare, one per WareInfoBarCode row of the code, or null when the search fails
// before any line is made.
std::string DirectSearchBarCode(DirectCall& call);

// Finds the rows of `pvBarCode` in WareInfoBarCode (the code compared exactly, bound as a value), reads
// each row's ware record (GetWareInfo, in the row's unit) with the scanned code, the row's colour and
// size, and proposes their lines with BillSelectWare into `pvData`. Returns 0; -102001 with
// "条码不能为空" for an empty code, "条码未找到" for a code no row carries, GetWareInfo's message for a
// row whose ware the operator cannot see (then no line at all), or a failure's message (logged under
// "getBasicList"). Borrows two query objects and a stored-procedure object of its own.
int SearchBarCode(TSysPublic& sys, std::string_view pvDataBase, std::string_view pvOperatorID,
                  std::string_view pvCompanyID, std::string_view pvBarCode, const BillContext& pvBill,
                  Json& pvData, std::string& pvMsg);

}  // namespace torvik
