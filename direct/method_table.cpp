// The direct service's methods: the request's "method" -> its handler. One line per method; the
// handler Direct<Name> lives in the folder of its subsystem.

#include <array>

#include "basic/basic_delete.h"
#include "basic/basic_edit.h"
#include "basic/basic_image.h"
#include "basic/basic_list.h"
#include "basic/basic_save.h"
#include "bills/bill_number.h"
#include "bills/bill_print.h"
#include "bills/bill_read.h"
#include "bills/bill_save.h"
#include "bills/pay_save.h"
#include "direct/client_login.h"
#include "direct/direct_call.h"
#include "reports/account_detail.h"
#include "reports/analyse_report.h"
#include "reports/money_report.h"
#include "reports/sale_report.h"
#include "reports/stock_query.h"
#include "wares/barcode.h"
#include "wares/colour_size.h"
#include "wares/stock_lookup.h"
#include "wares/ware_price.h"
#include "wares/ware_select.h"

namespace torvik {

namespace {

// The array's length comes from its initialiser, so a new method needs its line here and the
// header that declares its handler, but no count to update. Handler names can depart from the
// method string: clientLogin leads to DirectServerLogin, and getCSGroup to DirectgetCSGroup with a
// small g, so look a method up by its string. Keep the strings unique, as the compiler accepts a
// repeated one silently. The path after each entry is kept by hand and has to follow a handler
// that moves. Being constexpr, the table is ready before any dynamic initialisation runs.
constexpr std::array kDirectMethods{
    DirectMethod{"clientLogin", &DirectServerLogin},      // direct/client_login.cpp
    DirectMethod{"getDBList", &DirectGetDBList},          // direct/client_login.cpp
    DirectMethod{"getUserList", &DirectGetUserList},      // direct/client_login.cpp
    DirectMethod{"checkUser", &DirectCheckUser},          // direct/client_login.cpp
    DirectMethod{"getBasicClass", &DirectGetBasicClass},  // basic/basic_list.cpp
    DirectMethod{"getBasicList", &DirectGetBasicList},    // basic/basic_list.cpp
    DirectMethod{"getBasicEdit", &DirectGetBasicEdit},    // basic/basic_edit.cpp
    DirectMethod{"saveImage", &DirectSaveImage},          // basic/basic_image.cpp
    DirectMethod{"saveBasic", &DirectSaveBasic},          // basic/basic_save.cpp (wares: wares/ware_save.cpp)
    DirectMethod{"deleteBasic", &DirectDeleteBasic},      // basic/basic_delete.cpp

    DirectMethod{"getBillNumber", &DirectGetBillNumber},          // bills/bill_number.cpp
    DirectMethod{"checkBillNumber", &DirectCheckBillNumber},      // bills/bill_number.cpp
    DirectMethod{"setBillNumber", &DirectSetBillNumber},          // bills/bill_number.cpp
    DirectMethod{"getBillList", &DirectGetBillList},              // bills/bill_read.cpp
    DirectMethod{"getBillEdit", &DirectGetBillEdit},              // bills/bill_read.cpp
    DirectMethod{"addBillPrintCount", &DirectAddBillPrintCount},  // bills/bill_print.cpp
    DirectMethod{"saveBill", &DirectSaveBill},                    // bills/bill_save.cpp
    DirectMethod{"savePay", &DirectSavePay},                      // bills/pay_save.cpp

    DirectMethod{"getCSGroup", &DirectgetCSGroup},          // wares/colour_size.cpp
    DirectMethod{"addCSGroupItem", &DirectAddCSGroupItem},  // wares/colour_size.cpp
    DirectMethod{"delCSGroupItem", &DirectDelCSGroupItem},  // wares/colour_size.cpp
    DirectMethod{"getWareCS", &DirectGetWareCS},            // wares/colour_size.cpp

    DirectMethod{"selectPrePrice", &DirectSelectPrePrice},      // wares/ware_price.cpp
    DirectMethod{"billSelectWare", &DirectBillSelectWare},      // wares/ware_select.cpp
    DirectMethod{"searchBarCode", &DirectSearchBarCode},        // wares/barcode.cpp
    DirectMethod{"getWareBatch", &DirectGetWareBatch},          // wares/stock_lookup.cpp
    DirectMethod{"getStockSerialNo", &DirectGetStockSerialNo},  // wares/stock_lookup.cpp
    DirectMethod{"getBatch", &DirectGetBatch},                  // wares/stock_lookup.cpp

    DirectMethod{"queryStockWare", &DirectQueryStockWare},                      // reports/stock_query.cpp
    DirectMethod{"getWareReport", &DirectGetWareReport},                        // reports/stock_query.cpp
    DirectMethod{"queryAccountDetail", &DirectQueryAccountDetail},              // reports/account_detail.cpp
    DirectMethod{"queryAccountDetailClient", &DirectQueryAccountDetailClient},  // reports/account_detail.cpp
    DirectMethod{"getSaleReport", &DirectGetSaleReport},                        // reports/sale_report.cpp
    DirectMethod{"getBuyReport", &DirectGetBuyReport},                          // reports/sale_report.cpp
    DirectMethod{"getReceivePayReport", &DirectGetReceivePayReport},            // reports/money_report.cpp
    DirectMethod{"getFareReport", &DirectGetFareReport},                        // reports/money_report.cpp
    DirectMethod{"getAnalyseReport", &DirectGetAnalyseReport},                  // reports/analyse_report.cpp
};

}  // namespace

// The array has internal linkage, so other source files reach the table through this function
// alone. The span points at the array itself and copies no entry. Because the array lives as long
// as the program, a caller may keep the span, or a pointer to an entry, without owning anything.
// The entries are const, so no caller can change the table for another, and concurrent readers
// need no lock.
std::span<const DirectMethod> DirectMethods() {
  // The conversion takes the length from the array's type, so an added entry reaches callers
  // without a change here. Entries come in the order written, from clientLogin to
  // getAnalyseReport. The array must keep static storage, or the span would dangle.
  return kDirectMethods;
}

}  // namespace torvik
