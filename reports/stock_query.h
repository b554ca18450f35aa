#pragma once
// Stock queries: wares page by page with their stock and two chosen prices ("queryStockWare"), one
// ware's card with its daily sales and its stock per stock ("getWareReport"), and the stock
// quantities the ware list adds to its rows.

#include <optional>
#include <string>
#include <string_view>

#include "core/sys_public.h"
#include "db/sql_pool.h"
#include "direct/direct_call.h"
#include "direct/param_tree.h"

namespace torvik {

// Number of price columns a stock list can show ("price1" and "price2" index them from 0).
inline constexpr int kStockPriceCount = 17;

// The ware column of price index `pvIndex` ("PREPPRICE1" for 0 ... "FOBPRICE" for 16), or nullopt for
// an index outside 0..16.
std::optional<std::string_view> StockPriceColumn(int pvIndex);

// The message that refuses a price index outside the table: "价格索引错误：<n>".
std::string StockPriceIndexMessage(int pvIndex);

// "queryStockWare": data {"parentid", "price1", "price2", "stockid", "isstop", "searchstr",
// "standard", "waretype", "brand", "area", "haveqty", "pageid", "pagesize"}; result
// {"detail": the page's ware rows (null when the page is empty), "foot": {"quantity", "sumto",
// "retailsumto", "totalnum", "pagenum"}}.
std::string DirectQueryStockWare(DirectCall& call);

// "getWareReport": data {"wareid", "startdate", "enddate"}; result {"ware", "sale", "stock"}.
std::string DirectGetWareReport(DirectCall& call);

// The sales per day of the wares beginning with `pvWareID` in the companies beginning with
// `pvCompanyID`, from `pvStartDate` to `pvEndDate` (both included), shown positive, as the array
// `pvData` (left null when there are none). Answers 0, or -102001 with the reason in `pvMsg`.
int GetWareDaySaleReport(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase,
                         std::string_view pvOperatorID, std::string_view pvCompanyID,
                         std::string_view pvWareID, std::string_view pvStartDate, std::string_view pvEndDate,
                         Json& pvData, std::string& pvMsg);

// The stock of the same wares per stock the operator may see, as the array `pvData`, each row with
// its colour-size stock in the colour-size edition. Answers 0, or -102001 with the reason in `pvMsg`.
int GetWareStockDist(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase,
                     std::string_view pvOperatorID, std::string_view pvCompanyID, std::string_view pvWareID,
                     Json& pvData, std::string& pvMsg);

// Adds "stockquantity" (the ware's stock in company `pvCompanyID`, in the stocks beginning with
// `pvStockID` and the positions beginning with `pvPositionID`) to the ware row `pvData` (member "id"),
// and in the colour-size edition ("VK") "csstockquantity": {"colorid", "sizeid", "quantity"} per
// colour and size, when there is any. The plural form does this for every row of an array.
void FillDataSetWareQuantitys(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData,
                              std::string_view pvCompanyID, std::string_view pvStockID,
                              std::string_view pvPositionID);
void FillDataSetWareQuantity(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvCompanyID,
                             std::string_view pvStockID, std::string_view pvPositionID);

}  // namespace torvik
