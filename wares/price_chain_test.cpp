// The rules that propose a bill line's price, discount and tax rate, as tables of cases.

#include "wares/price_chain.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace torvik {
namespace {

// Prices that tell apart which one was taken: preset price n is 10 + n, standard 20, allotment 30.
WarePrices Prices() {
  // The loop relies on the preset prices being the Price values 0 to 5, which makes them 11 to 16.
  // IntoPrice gets 8, which no case expects, so a rule that took it by mistake would fail.
  WarePrices p;
  for (int n = 1; n <= 6; ++n) p[static_cast<Price>(n - 1)] = 10 + n;
  p[Price::StandardPrice] = 20;
  p[Price::AllotPrice] = 30;
  p[Price::IntoPrice] = 8;
  return p;
}

// The members stand for options 2, 8 and 47. Cases name them in designated initialisers, which C++
// requires in the order of declaration, so .o2 comes before .o8.
struct Options {
  bool o2 = false, o8 = false, o47 = false;
};

// The tax rates and multiPrice keep their defaults, as neither ProposePrice nor the Needs
// functions look at them.
PriceSettings Settings(Options o) {
  PriceSettings s;
  s.levelPrice = o.o2;
  s.lastPrice = o.o8;
  s.lastDiscount = o.o47;
  return s;
}

// Hands the facts straight to ProposePrice without asking the Needs functions, so each case
// decides by itself which facts are present.
TEST(PriceChain, PriceAndDiscountFollowTheirPrecedence) {
  struct Case {
    std::string name;
    int billType;
    Options options;
    ElementTerms element;
    // An empty {} means nothing was read, and the rule is skipped. TrackedTerms{9, 0} is a value
    // that was read, with a discount too small to count.
    std::optional<TrackedTerms> tracked;
    std::optional<double> stockCost;
    // Only 1 to 6 are real levels. The values -1, 0 and 7 test what happens outside that range: a
    // price is kept and a zero is filled from level 1.
    int level;
    double price, discount;  // expected
  };
  // Several cases pass through more than one rule. With options 2 and 8 on, a sent price of 5
  // becomes the last price 9 and then the price of level 2, which is 12. With option 47, the
  // ware's 0.9 first gives 90 and the tracked 0.85 then makes it 85.
  const Case cases[] = {
      {"sale as sent", 115, {}, {.price = 12.5}, {}, {}, -1, 12.5, 100},
      {"sale: the ware's sale discount",
       115,
       {},
       {.price = 12.5, .saleDiscount = 0.9, .buyDiscount = 0.8},
       {},
       {},
       -1,
       12.5,
       90},
      {"sale: a sale discount of 0.00001 is none",
       115,
       {},
       {.discount = 97, .saleDiscount = 0.00001},
       {},
       {},
       -1,
       0,
       97},
      {"purchase: the ware's purchase discount",
       112,
       {},
       {.price = 5, .saleDiscount = 0.9, .buyDiscount = 0.98},
       {},
       {},
       -1,
       5,
       98},
      {"consignment settlement 152 takes the purchase discount",
       152,
       {},
       {.saleDiscount = 0.9, .buyDiscount = 0.8},
       {},
       {},
       -1,
       0,
       80},
      {"level 3 overrides the sent price", 115, {.o2 = true}, {.price = 12.5}, {}, {}, 3, 13, 100},
      {"level 6 on a distribution return", 227, {.o2 = true}, {.price = 1}, {}, {}, 6, 16, 100},
      {"level 0 keeps a price", 115, {.o2 = true}, {.price = 12.5}, {}, {}, 0, 12.5, 100},
      {"level 0 fills a zero with preset price 1", 116, {.o2 = true}, {}, {}, {}, 0, 11, 100},
      {"no level (not a number) fills a zero", 121, {.o2 = true}, {}, {}, {}, -1, 11, 100},
      {"level 7 is no level", 115, {.o2 = true}, {.price = 12.5}, {}, {}, 7, 12.5, 100},
      {"distribution issue: level 1 is the allotment price",
       226,
       {.o2 = true},
       {.price = 12.5},
       {},
       {},
       1,
       30,
       100},
      {"distribution issue: a zero filled with the allotment price",
       226,
       {.o2 = true},
       {},
       {},
       {},
       0,
       30,
       100},
      {"option 2 off: levels change nothing", 115, {}, {.price = 12.5}, {}, {}, 3, 12.5, 100},
      {"option 2 off: a zero stays", 115, {}, {}, {}, {}, 3, 0, 100},
      {"purchase: a zero becomes the standard price", 112, {}, {}, {}, {}, -1, 20, 100},
      {"purchase return: a price stays", 113, {}, {.price = 5}, {}, {}, -1, 5, 100},
      {"purchase, option 8: the last price",
       112,
       {.o8 = true},
       {.price = 5},
       TrackedTerms{7.5, 0},
       {},
       -1,
       7.5,
       100},
      {"purchase, option 8: a last price of 0.000001 is 0, then the standard price",
       112,
       {.o8 = true},
       {.price = 5},
       TrackedTerms{0.000001, 0},
       {},
       -1,
       20,
       100},
      {"purchase, option 8: exactly 0.00001 is no price either",
       122,
       {.o8 = true},
       {.price = 5},
       TrackedTerms{0.00001, 0},
       {},
       -1,
       20,
       100},
      {"sale, option 8: the last price, then the level overrides it",
       115,
       {.o2 = true, .o8 = true},
       {.price = 5},
       TrackedTerms{9, 0},
       {},
       2,
       12,
       100},
      {"sale, option 8 and no level: the last price stays",
       115,
       {.o2 = true, .o8 = true},
       {.price = 5},
       TrackedTerms{9, 0},
       {},
       0,
       9,
       100},
      {"option 47: the last discount over the ware's",
       115,
       {.o47 = true},
       {.price = 5, .saleDiscount = 0.9},
       TrackedTerms{9, 0.85},
       {},
       -1,
       5,
       85},
      {"option 47: a last discount below 0.00001 keeps the ware's",
       115,
       {.o47 = true},
       {.saleDiscount = 0.9},
       TrackedTerms{9, 0.000009},
       {},
       -1,
       0,
       90},
      {"option 47 alone leaves the price",
       115,
       {.o47 = true},
       {.price = 5},
       TrackedTerms{9, 0.5},
       {},
       -1,
       5,
       50},
      {"transfer: the stock cost", 136, {}, {.price = 9}, {}, 4.2, -1, 4.2, 100},
      {"stocktaking: as sent", 233, {.o2 = true, .o8 = true}, {.price = 9, .discount = 95}, {}, {}, 3, 9, 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled by position: tracked terms, stock cost, level, prices. A new member in the middle of
    // LineFacts would shift these values.
    LineFacts facts{c.tracked, c.stockCost, c.level, Prices()};
    const auto line = ProposePrice(c.billType, Settings(c.options), c.element, facts);
    // The discounts come from multiplying fractions such as 0.98 by 100, which may differ from the
    // exact number in the last bits, so the comparison allows for rounding.
    EXPECT_DOUBLE_EQ(line.price, c.price);
    EXPECT_DOUBLE_EQ(line.discount, c.discount);
  }
}

// A row with an empty client shows the difference between the rules: the tracker needs a client,
// whereas the price level is asked for without one. Type 233 is in none of the groups, so no
// option makes it read anything.
TEST(PriceChain, WhatMustBeReadDependsOnTypeOptionsAndClient) {
  const struct {
    int billType;
    Options options;
    const char* client;
    // The expected answers of NeedsTracker, NeedsStockCost and NeedsPriceLevel, in that order.
    bool tracker, stockCost, level;
  } cases[] = {
      {115, {}, "C1", false, false, false},
      {115, {.o8 = true}, "C1", true, false, false},
      {115, {.o47 = true}, "C1", true, false, false},
      {115, {.o8 = true}, "", false, false, false},
      {152, {.o8 = true}, "C1", true, false, false},
      {233, {.o8 = true, .o47 = true}, "C1", false, false, false},
      {115, {.o2 = true}, "", false, false, true},
      {112, {.o2 = true}, "C1", false, false, false},
      {136, {.o2 = true, .o8 = true}, "C1", false, true, false},
      {142, {}, "", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.billType);
    EXPECT_EQ(NeedsTracker(c.billType, Settings(c.options), c.client), c.tracker);
    EXPECT_EQ(NeedsStockCost(c.billType), c.stockCost);
    EXPECT_EQ(NeedsPriceLevel(c.billType, Settings(c.options)), c.level);
  }
}

// The two lists together are exactly the types of the PriceTracking group, so each type whose
// terms can be tracked is checked for its side. A type added to that group belongs in one of them.
TEST(PriceChain, SaleTypesTrackSalePricesOthersPurchasePrices) {
  for (const int type : {115, 116, 121, 151, 152, 153, 166, 226, 227}) {
    SCOPED_TRACE(type);
    // Four different numbers, so a mix-up of cost and sale price or of the two discounts cannot go
    // unnoticed. TrackedFor only passes them on, which is why an exact comparison works.
    const auto t = TrackedFor(type, 1, 2, 0.3, 0.4);
    EXPECT_EQ(t.price, 2);
    EXPECT_EQ(t.discount, 0.4);
  }
  for (const int type : {112, 113, 122, 150, 155, 156, 157, 163, 224, 225}) {
    SCOPED_TRACE(type);
    const auto t = TrackedFor(type, 1, 2, 0.3, 0.4);
    EXPECT_EQ(t.price, 1);
    EXPECT_EQ(t.discount, 0.3);
  }
  // Type 152 is where the two groups differ: its tracked terms are the sale ones, but the ware's
  // own discount is the purchase one. The case for 152 in the first table shows the second half,
  // where 0.8 gives 80.
  EXPECT_TRUE(InGroup(BillGroup::TrackedSalePrice, 152));
  EXPECT_FALSE(InGroup(BillGroup::SaleDiscount, 152));
}

// The defaults 13 and 9 and the ware rates 6 and 3 all differ, so the result shows which of the
// four was taken.
TEST(PriceChain, TaxRateOfTheBillsSide) {
  PriceSettings defaults;
  defaults.saleTaxRate = 13;
  defaults.buyTaxRate = 9;
  // Both default rates are 0 here, so a ware without a rate of its own ends with no rate at all.
  const PriceSettings none;
  const struct {
    const char* name;
    int billType;
    double outTax, comeTax;
    // Holds a reference, so the settings a row names must be declared before the table and outlive
    // it.
    const PriceSettings& settings;
    std::optional<double> rate;
  } cases[] = {
      {"sale: the ware's output rate", 115, 6, 3, defaults, 6},
      {"sale: the default when the ware has none", 116, 0, 3, defaults, 13},
      {"sale: neither", 115, 0, 3, none, std::nullopt},
      {"purchase: the ware's input rate", 112, 6, 3, defaults, 3},
      {"purchase: the default", 113, 6, 0, defaults, 9},
      {"purchase: neither", 112, 6, 0, none, std::nullopt},
      {"transfer: no side", 136, 6, 3, defaults, std::nullopt},
      {"distribution issue: side 5", 226, 6, 3, defaults, std::nullopt},
      {"consignment out: the sale side", 151, 0, 0, defaults, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineTaxRate(c.billType, c.settings, {.outTaxRate = c.outTax, .comeTaxRate = c.comeTax}),
              c.rate);
  }
}

// Only 1 and 2 have a unit of their own; 0, 3 and -1 check that everything else falls back to
// days.
TEST(PriceChain, ShelfLifeUnits) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{1, "月"}, {2, "年"}, {0, "天"}, {3, "天"}, {-1, "天"}};
  for (const auto& c : cases) EXPECT_EQ(GetLiftTypeName(c.type), c.name) << c.type;
}

// Type 0 asks for a price and type 1 for a discount. A price column holding 0 gives way to the
// fallback price. A discount column holding 0 or 100 gives way to the discount of the member type,
// so {41.5, 100} with gold gives 90.
TEST(MemberPrices, TermsAndColumnsGiveThePriceAndDiscount) {
  // The first two members name the price and discount columns, and the third is the member type's
  // own discount. The empty names in plain stand for a member type without such columns.
  const MemberTerms gold{"MemberPrice1", "VipMemberDis1", 90};
  const MemberTerms plain{"", "", 95};
  const struct {
    const char* name;
    const MemberTerms& terms;
    MemberColumns columns;
    int type;
    // In the discount cases the fallback is 100, which none of them expects, so a result of 100
    // would mean that the member discount was not applied.
    double fallback, expected;
  } cases[] = {
      {"price from the type's column", gold, {41.5, 95}, 0, 50, 41.5},
      {"a price column holding 0 keeps the price", gold, {0, 95}, 0, 50, 50},
      {"no price column keeps the price", plain, {0, 0}, 0, 50, 50},
      {"the ware's own member discount", gold, {41.5, 95}, 1, 100, 95},
      {"a discount of 100 is none of the ware's: the type's", gold, {41.5, 100}, 1, 100, 90},
      {"a discount of 0 is none of the ware's: the type's", gold, {41.5, 0}, 1, 100, 90},
      {"no discount column: the type's (or its band's)", plain, {0, 0}, 1, 100, 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(MemberValue(c.terms, c.columns, c.type, c.fallback), c.expected);
  }
}

}  // namespace
}  // namespace torvik
