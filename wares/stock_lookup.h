#pragma once
// Small lookups the phone makes while it fills a bill line: the batches of a ware in a stock
// ("getWareBatch"), the serial numbers of a ware in a stock and position ("getStockSerialNo"), and
// several record names or next bill numbers in one round trip ("getBatch").

#include <string>

#include "direct/direct_call.h"

namespace torvik {

// "getWareBatch": data {"WareID", "StockID"}, both required. Result: the StockWare rows of that ware
// and stock (every company), each with "providername", its supplier's name ("" without one); null
// when there is none.
std::string DirectGetWareBatch(DirectCall& call);

// "getStockSerialNo": data {"WareID", "StockID", "PositionID"}, all required. Result: the
// StockSerialTable rows of the request's company for that ware, stock and position; null when there
// is none.
std::string DirectGetStockSerialNo(DirectCall& call);

// "getBatch": data is an array of items {"key", "type", "billtype", "basictype", "basicid"}. Result:
// one object per item, in order: "key" (when given), "type", and for type 1 the record's "id", "code"
// and "name" (when operator 00000's view has it), for type 0 "number", the bill type's next number
// today. Other types look nothing up. Data that is not an array, an item that is not an object, or a
// basic type without records fails the request; the objects made before stay in the result.
std::string DirectGetBatch(DirectCall& call);

}  // namespace torvik
