#pragma once
// Picking wares for a bill ("billSelectWare"): one proposed bill line per ware the phone sends, with
// unit, quantity, price, discount, tax rate, stock quantity for stocktaking and colour and size
// names; and the ware record by id that the barcode search builds its picks from.

#include <string>
#include <string_view>

#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// The bill a selection is for.
struct BillContext {
  int billType = 0;
  std::string clientID;  // may be empty
  std::string stockID;   // may be empty
  int cardID = 0;        // the member card; 0 or below for none
};

// The bill members of a selection or barcode request: "billtype", "clientid", "stockid", "cardid".
BillContext ReadBillContext(const ParamTree& q);

// Finishes `reply` with what BillSelectWare or SearchBarCode answered: success for 0, else the code
// with `msg`.
void AnswerCode(DirectReply& reply, int code, std::string msg);

// "billSelectWare": data {"billtype", "clientid", "stockid", "cardid", "detail": the picked wares as
// the ware list gave them}. Result: the bill lines, one per element of "detail", in its order.
std::string DirectBillSelectWare(DirectCall& call);

// Appends to `pvData` (made an array first) one bill line per element of `pvDetail` (absent or null:
// none), proposing each line's unit, price, discount and tax rate by the rules of wares/price_chain.h.
// Settings, the bill's stock name, the client's price level and the card's member terms are read once.
// Returns 0 with `pvMsg` empty; on a failure -102001 with its message in `pvMsg` (logged under
// "getBasicList"), the lines made before it staying in `pvData`. A "detail" that is not an array, or
// an element that is not an object, is such a failure.
int BillSelectWare(TSysPublic& sys, db::TQuery& pvQuery, db::TStoredProc& pvProc, std::string_view pvDataBase,
                   std::string_view pvOperatorID, std::string_view pvCompanyID, const BillContext& pvBill,
                   const Json& pvDetail, Json& pvData, std::string& pvMsg);

// Appends to `pvData` the record of ware `pvWareID` as operator `pvOperatorID` sees it, in the form the
// selection takes ("id", "code", "name", ..., "imagepath"), in unit `pvUnitNo` when that is an extra
// unit the ware has ("unitno", "unitid", "unitname", "unitrate" of that unit). Returns 0; -102001
// with "商品未找到" in `pvMsg` when the operator's view holds no such ware, or with the failure's message
// (logged under "getBasicList").
int GetWareInfo(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase,
                std::string_view pvOperatorID, std::string_view pvWareID, int pvUnitNo, Json& pvData,
                std::string& pvMsg);

}  // namespace torvik
