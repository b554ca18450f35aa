#pragma once
// A ware's units and prices as a bill line needs them: which unit a unit number stands for, the unit a
// client last had the ware in, the eighteen prices of one unit (per branch company and stock when
// the account database keeps such prices), the member-card price and discount, and the phone's list of
// a ware's unit prices ("selectPrePrice").

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// The eighteen price columns of a ware's unit, in their fixed order.
enum class Price : std::size_t {
  PrepPrice1,
  PrepPrice2,
  PrepPrice3,
  PrepPrice4,
  PrepPrice5,
  PrepPrice6,
  IntoPrice,
  InLimitPrice,
  MinPrice,
  StandardPrice,
  PPrice,
  AtonementPrice,
  MemberPrice1,
  MemberPrice2,
  MemberPrice3,
  ShopPrice,
  AllotPrice,
  FobPrice,
};
inline constexpr std::size_t kPriceCount = 18;
// The column of each price, in the order above.
inline constexpr std::array<std::string_view, kPriceCount> kPriceColumns{
    "PREPPRICE1",   "PREPPRICE2",   "PREPPRICE3",   "PREPPRICE4",    "PREPPRICE5", "PREPPRICE6",
    "INTOPRICE",    "INLIMITPRICE", "MINPRICE",     "STANDARDPRICE", "PPRICE",     "ATONEMENTPRICE",
    "MEMBERPRICE1", "MEMBERPRICE2", "MEMBERPRICE3", "SHOPPRICE",     "ALLOTPRICE", "FOBPRICE"};

// The prices of one unit of a ware; all 0 until loaded.
struct WarePrices {
  std::array<double, kPriceCount> values{};
  double operator[](Price p) const { return values[static_cast<std::size_t>(p)]; }
  double& operator[](Price p) { return values[static_cast<std::size_t>(p)]; }
};

// One unit of a ware. Unit number 0 is the base unit, n the ware's extra unit in row n.
struct WareUnit {
  int unitNo = 0;
  std::string unitID;
  std::string unitName;
  double unitRate = 0;
};

// The unit that unit number `pvUnitNo` of ware `pvWareID` stands for (0 or below: the base unit, rate
// 1; n: extra unit n with the name of its UnitInfo record, "" when there is none). `pvUnit`'s id, name
// and rate are written only when the unit is found (then true); its unitNo is left alone. A failure is
// logged under "getBasicList", leaves `pvUnit` as it was and answers false.
bool GetWareUnit(TLog& log, db::TQuery& pvQuery, std::string_view pvWareID, int pvUnitNo, WareUnit& pvUnit);

// The unit in which client `pvClientID` last had ware `pvWareID` on a bill of type `pvBillType`, as
// P_QueryBillLastUnit decides; `pvUnit` takes its four answers. A failure leaves `pvUnit` as it was.
void QueryBillLastUnit(db::TStoredProc& pvProc, std::string_view pvOperatorID, std::string_view pvCompanyID,
                       int pvBillType, std::string_view pvWareID, std::string_view pvClientID,
                       WareUnit& pvUnit);

// The prices of unit `pvUnitNo` of ware `pvWareID`. With `pvWareMultiPrice` and a company other than
// the head company 00001 or a stock named: the WareMultiPrice row of that company for the stock, else
// for every stock (no fall-back beyond); otherwise the WareMultiUnit row of the unit, or for unit 0 the
// WareInfo row. True when a row was found and `pvPrices` written from it; false leaves `pvPrices`
// untouched. Throws what the database throws.
bool LoadWareUnitPrice(db::TQuery& pvQuery, bool pvWareMultiPrice, std::string_view pvCompanyID,
                       std::string_view pvStockID, std::string_view pvWareID, int pvUnitNo,
                       WarePrices& pvPrices);

// What a member card's type says about prices, read once per card.
struct MemberTerms {
  std::string priceField;     // WareInfo column of the members' price, or ""
  std::string discountField;  // WareInfo column of the ware's discount for members, or ""
  double discount = 100;      // the member discount (percent): the band's when the type follows bands
};
// The terms of card `ACardID`: nullopt for card 0 or below, a card that does not exist or whose member
// type does not. Throws what the database throws.
std::optional<MemberTerms> ReadMemberTerms(db::TQuery& pvQuery, int ACardID);

// What the two member columns of a ware hold (0 for a column the terms do not name).
struct MemberColumns {
  double price = 0;
  double discount = 0;
};
// Reads the columns `pvTerms` names from the WareInfo row of `AWareID`, each written as a quoted
// identifier (the names come from the account database's member types, never from a request).
// Throws what the database throws, also for a column WareInfo does not have.
MemberColumns ReadMemberColumns(db::TQuery& pvQuery, const MemberTerms& pvTerms, std::string_view AWareID);

// The member price (`AType` 0) or discount (any other `AType`) from terms and column values: a price
// column that is not named or holds 0 keeps `ADefault`; a discount column that is not named or holds 0
// or exactly 100 (no discount of the ware's own) gives the type's member discount.
double MemberValue(const MemberTerms& pvTerms, const MemberColumns& pvColumns, int AType, double ADefault);

// The member price (`AType` 0) or member discount (`AType` 1) of ware `AWareID` for card `ACardID`:
// ReadMemberTerms, ReadMemberColumns and MemberValue. 0 for card 0 or an empty ware id. A card or
// member type that does not exist keeps `ADefault`, and so does a failed read, which is logged under
// "getBasicList": a price that could not be read is never answered as 0.
double ResetMemberPrice(TLog& log, db::TQuery& pvQuery, int ACardID, std::string_view AWareID, int AType,
                        double ADefault);

// "selectPrePrice": data {"Mode" (2), "WareID", "UnitID", "StockID"}. The unit prices of a ware as
// P_SelectPrePrice;1 lists them, at most 100 rows: result {"detail": rows with "id" from 1, "foot":
// {"totalnum": how many rows the procedure produced}}.
std::string DirectSelectPrePrice(DirectCall& call);

}  // namespace torvik
