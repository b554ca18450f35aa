// The price columns a stock list can show.

#include "reports/stock_query.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

// Requests choose a price by its number, so moving an entry in the table would silently show
// another price. The cases pin each valid index and try one just past the end, one negative and
// one far outside.
TEST(StockPrices, IndexNamesWareColumn) {
  struct Case {
    int index;
    const char* column;  // nullptr: no column
  };
  const Case cases[] = {
      {0, "PREPPRICE1"},    {1, "PREPPRICE2"},    {2, "PREPPRICE3"},      {3, "PREPPRICE4"},
      {4, "PREPPRICE5"},    {5, "INTOPRICE"},     {6, "INLIMITPRICE"},    {7, "MINPRICE"},
      {8, "STANDARDPRICE"}, {9, "PPRICE"},        {10, "ATONEMENTPRICE"}, {11, "MEMBERPRICE1"},
      {12, "MEMBERPRICE2"}, {13, "MEMBERPRICE3"}, {14, "SHOPPRICE"},      {15, "ALLOTPRICE"},
      {16, "FOBPRICE"},     {17, nullptr},        {-1, nullptr},          {1000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const auto column = StockPriceColumn(c.index);
    if (c.column == nullptr) {
      EXPECT_FALSE(column.has_value());
    } else {
      // ASSERT leaves the test here, so an empty optional is not dereferenced below.
      ASSERT_TRUE(column.has_value());
      EXPECT_EQ(*column, c.column);
    }
  }
}

// Checks that a negative index keeps its sign.
TEST(StockPrices, RefusalNamesTheIndex) {
  EXPECT_EQ(StockPriceIndexMessage(17), "价格索引错误：17");
  EXPECT_EQ(StockPriceIndexMessage(-1), "价格索引错误：-1");
}

}  // namespace
}  // namespace torvik
