#pragma once
// The rules that propose a bill line's price, discount and tax rate when a ware is picked for a bill,
// as plain functions over values the caller has read. Which values must be read at all is decided
// here too (NeedsTracker, NeedsStockCost, NeedsPriceLevel), so the rules are written once.
//
// Precedence of the price, first to last (a later rule overrides where it applies): the price the
// phone sent; the price last used with the client (option 8); the stock cost (stock bills); the preset
// price of the client's level (option 2: levels 1-6 override, other levels only fill a zero) or, on
// the purchase side, the standard price filling a zero; the member price of the card. Of the
// discount: the phone's; the ware's own sale or purchase discount; the one last used with the client
// (option 47); the member discount of the card.

#include <optional>
#include <string_view>

#include "wares/ware_price.h"

namespace torvik {

// The groups of bill types the rules tell apart.
enum class BillGroup {
  SaleDiscount,       // the ware's sale discount applies (else its purchase discount)
  PriceTracking,      // prices and discounts last used with the client may apply
  TrackedSalePrice,   // ... and they are the sale ones (else the purchase ones)
  StockCost,          // the price is the stock's cost
  PriceDefaulting,    // a preset price may replace or fill the price
  PriceLevel,         // ... and it is the client's level price (else the standard price fills a zero)
  DistributionIssue,  // level 1 means the allotment price
};
bool InGroup(BillGroup group, int billType);

// The account database's settings that steer the rules, read once per request.
struct PriceSettings {
  bool multiPrice = false;    // option 192: prices per branch company and stock
  bool lastPrice = false;     // option 8
  bool lastDiscount = false;  // option 47
  bool levelPrice = false;    // option 2
  double saleTaxRate = 0;     // "SaleDefaultTaxRate"
  double buyTaxRate = 0;      // "BuyDefaultTaxRate"
};

// What the phone sent for the line.
struct ElementTerms {
  double price = 0;
  double discount = 100;    // percent
  double saleDiscount = 0;  // the ware's, a fraction
  double buyDiscount = 0;   // the ware's, a fraction
  double outTaxRate = 0;    // percent
  double comeTaxRate = 0;   // percent
};

// Price and discount last used with the client, as the tracker answers them for the bill's group
// (the discount a fraction).
struct TrackedTerms {
  double price = 0;
  double discount = 0;
};

// What the rules read from the database for one line; absent where not needed.
struct LineFacts {
  std::optional<TrackedTerms> tracked;  // read when NeedsTracker
  std::optional<double> stockCost;      // read when NeedsStockCost
  int priceLevel = -1;  // the client's ApplyPriceMode, -1 when not a number; read when NeedsPriceLevel
  WarePrices prices;    // the unit's prices (all 0 when none were found)
};

struct PriceAndDiscount {
  double price = 0;
  double discount = 100;
};

bool NeedsTracker(int billType, const PriceSettings& settings, std::string_view clientID);
bool NeedsStockCost(int billType);
bool NeedsPriceLevel(int billType, const PriceSettings& settings);

// Which tracked values count for the bill type: the sale ones for the tracked sale price group.
TrackedTerms TrackedFor(int billType, double costPrice, double sellPrice, double buyDiscount,
                        double sellDiscount);

// The line's price and discount from the phone's terms and the facts read, before the member card.
PriceAndDiscount ProposePrice(int billType, const PriceSettings& settings, const ElementTerms& element,
                              const LineFacts& facts);

// The line's tax rate (percent) for the counterpart side of the bill type: the ware's rate of that
// side, else the side's default; nullopt when neither is above 0 or the bill has no trading side.
std::optional<double> LineTaxRate(int billType, const PriceSettings& settings, const ElementTerms& element);

// The shelf-life unit: "月" for 1, "年" for 2, "天" for anything else.
std::string_view GetLiftTypeName(int ALifeType);

}  // namespace torvik
