/*
 * Proposes price, discount and tax rate for a bill line by plain calculation, without reading a
 * database or keeping state. The table kGroups says which bill types each rule covers, and the
 * price and discount rules ask it through InGroup. A caller first asks the Needs functions what to
 * read, puts the answers into LineFacts and passes them to ProposePrice, where later steps
 * overwrite earlier ones.
 */
#include "wares/price_chain.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "bills/bill_kinds.h"

namespace torvik {

namespace {

// Below this a tracked or ware value counts as none.
constexpr double kEpsilon = 0.00001;

// The list only refers to its numbers. They live as long as kGroups does, but would be gone if a
// GroupCodes were built in a function and returned.
struct GroupCodes {
  BillGroup group;
  std::initializer_list<int> codes;
};

// The bill types of each group. The sale discount group and the tracked sale price group differ in
// 152 (consignment-out settlement), which only the second holds.
const GroupCodes kGroups[] = {
    {BillGroup::SaleDiscount, {115, 116, 121, 151, 153, 166, 226, 227}},
    {BillGroup::PriceTracking,
     {112, 113, 115, 116, 121, 122, 150, 151, 152, 153, 155, 156, 157, 163, 166, 224, 225, 226, 227}},
    {BillGroup::TrackedSalePrice, {115, 116, 121, 151, 152, 153, 166, 226, 227}},
    {BillGroup::StockCost, {133, 134, 136, 137, 141, 142}},
    {BillGroup::PriceDefaulting, {112, 113, 115, 116, 121, 122, 150, 224, 225, 226, 227}},
    {BillGroup::PriceLevel, {115, 116, 121, 226, 227}},
    {BillGroup::DistributionIssue, {226, 227}},
};

// The preset price of client level 1 to 6; level 1 is the allotment price on a distribution issue.
Price LevelPrice(int level, int billType) {
  if (level == 1)
    return InGroup(BillGroup::DistributionIssue, billType) ? Price::AllotPrice : Price::PrepPrice1;
  // Relies on the six preset prices being consecutive in Price: level 3 gives PrepPrice1 + 2. The
  // level must be 1 to 6, which ProposePrice checks first.
  return static_cast<Price>(static_cast<int>(Price::PrepPrice1) + level - 1);
}

}  // namespace

bool InGroup(BillGroup group, int billType) {
  for (const auto& g : kGroups)
    if (g.group == group) return std::find(g.codes.begin(), g.codes.end(), billType) != g.codes.end();
  return false;
}

bool NeedsTracker(int billType, const PriceSettings& settings, std::string_view clientID) {
  return (settings.lastPrice || settings.lastDiscount) && InGroup(BillGroup::PriceTracking, billType) &&
         !clientID.empty();
}

bool NeedsStockCost(int billType) {
  return InGroup(BillGroup::StockCost, billType);
}

bool NeedsPriceLevel(int billType, const PriceSettings& settings) {
  return settings.levelPrice && InGroup(BillGroup::PriceLevel, billType);
}

TrackedTerms TrackedFor(int billType, double costPrice, double sellPrice, double buyDiscount,
                        double sellDiscount) {
  if (InGroup(BillGroup::TrackedSalePrice, billType)) return {sellPrice, sellDiscount};
  return {costPrice, buyDiscount};
}

PriceAndDiscount ProposePrice(int billType, const PriceSettings& settings, const ElementTerms& element,
                              const LineFacts& facts) {
  PriceAndDiscount line{element.price, element.discount};

  // The ware's own discount for the bill's side.
  const double wareDiscount =
      InGroup(BillGroup::SaleDiscount, billType) ? element.saleDiscount : element.buyDiscount;
  // The ware's discount is a fraction and the line's is a percentage, so 0.9 becomes 90.
  if (wareDiscount > kEpsilon) line.discount = wareDiscount * 100;

  // What the client last paid or got.
  if (facts.tracked) {
    // A tracked price near zero sets the line to 0 instead of keeping the sent price, so that a
    // later rule can fill it. A tracked discount near zero leaves the discount unchanged.
    if (settings.lastPrice) line.price = std::abs(facts.tracked->price) > kEpsilon ? facts.tracked->price : 0;
    if (settings.lastDiscount && std::abs(facts.tracked->discount) >= kEpsilon)
      line.discount = facts.tracked->discount * 100;
  }

  // No later rule touches this price, since the stock cost types are in neither the level nor the
  // defaulting group.
  if (facts.stockCost) line.price = *facts.stockCost;

  // These types are also in PriceDefaulting, so this test comes first: with levelPrice off, a zero
  // price on a sale stays zero.
  if (InGroup(BillGroup::PriceLevel, billType)) {
    if (settings.levelPrice) {
      if (facts.priceLevel >= 1 && facts.priceLevel <= 6)
        line.price = facts.prices[LevelPrice(facts.priceLevel, billType)];
      else if (line.price == 0)
        line.price = facts.prices[LevelPrice(1, billType)];
    }
  } else if (InGroup(BillGroup::PriceDefaulting, billType) && line.price == 0) {
    line.price = facts.prices[Price::StandardPrice];
  }
  return line;
}

// With a ware rate of 0 and a default of 13 the result is 13. A rate of 0 or less counts as not
// set.
std::optional<double> LineTaxRate(int billType, const PriceSettings& settings, const ElementTerms& element) {
  const auto pick = [](double wareRate, double defaultRate) -> std::optional<double> {
    if (wareRate > 0) return wareRate;
    if (defaultRate > 0) return defaultRate;
    return std::nullopt;
  };
  switch (BillToIsClient('B', billType, 0)) {
    case 1:
      return pick(element.outTaxRate, settings.saleTaxRate);
    case 2:
      return pick(element.comeTaxRate, settings.buyTaxRate);
    default:
      return std::nullopt;
  }
}

std::string_view GetLiftTypeName(int ALifeType) {
  switch (ALifeType) {
    case 1:
      return "月";
    case 2:
      return "年";
    default:
      return "天";
  }
}

}  // namespace torvik
