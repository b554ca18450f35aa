// Units, prices and member terms read straight from the stand-in (torvik_demo), where the phone's
// requests cannot choose them: prices per branch company and stock, unknown units, member columns.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/phone_server.h"
#include "testkit/standin.h"
#include "wares/ware_price.h"

namespace torvik {
namespace {

using testkit::PhoneServer;

// Ware with prices of its own for company 00002 (517.31) and for its stock 00003 (493.79); a ware
// with only the company's row (301.48); a ware with neither (its own: 1448.64, units 台, 打, 箱).
constexpr const char* kBothRows = "00001000050000400001";
// Has no row for stock 00003, so that stock has to fall back to the company's row.
constexpr const char* kCompanyRow = "00001000040000300002";
// Also serves the unit test as a ware without an extra unit 3.
constexpr const char* kNoRows = "00006000050000300001";

// One server serves all tests of the suite, and they share its database. A test that inserts rows
// therefore has to delete them again.
class WarePriceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  static db::QueryLease Query() { return server_->Sys().SqlPool().PopQuery(testkit::kDemoDB); }
  // Reads one value by direct SQL, so expected values do not pass through the functions under
  // test.
  static double Number(const std::string& pgSql) {
    auto rows = testkit::StandinSql(testkit::kDemoDB, pgSql);
    rows.First();
    return rows.AsDouble(0);
  }

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> WarePriceTest::server_;

// Walks through the choice of price table in LoadWareUnitPrice. The first price tells the sources
// apart: the same ware answers 470.28, 493.79 or 517.31 depending on option, company and stock.
TEST_F(WarePriceTest, PricesPerBranchCompanyAndStock) {
  const struct {
    const char* name;
    bool multiPrice;
    const char* company;
    const char* stock;
    const char* ware;
    int unitNo;
    bool found;
    double price1;  // -1: untouched
  } cases[] = {
      {"head company, no stock: the ware's own", true, "00001", "", kBothRows, 0, true, 470.28},
      {"option off: the ware's own", false, "00002", "00003", kBothRows, 0, true, 470.28},
      {"the stock's row before the company's", true, "00002", "00003", kBothRows, 0, true, 493.79},
      {"the company's row for any other stock", true, "00002", "0000100001", kBothRows, 0, true, 517.31},
      {"only the company's row", true, "00002", "00003", kCompanyRow, 0, true, 301.48},
      {"neither: nothing, no fall-back", true, "00002", "00003", kNoRows, 0, false, -1},
      {"head company with a stock reads the rows too", true, "00001", "00003", kNoRows, 0, false, -1},
      {"an extra unit: its own row", false, "00001", "", "00005000050000300002", 1, true, 832.92},
      {"an extra unit the ware lacks", false, "00001", "", kNoRows, 3, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WarePrices prices;
    // A price no case expects to find, so it shows whether a failed lookup left the values alone.
    prices[Price::PrepPrice1] = -1;
    // Leased anew in each pass, so no case depends on the rows of the one before.
    auto query = Query();
    EXPECT_EQ(LoadWareUnitPrice(*query, c.multiPrice, c.company, c.stock, c.ware, c.unitNo, prices), c.found);
    EXPECT_NEAR(prices[Price::PrepPrice1], c.price1, 0.00001);
  }
  // All eighteen, in their order.
  WarePrices prices;
  auto query = Query();
  // ASSERT rather than EXPECT: after a failed load all prices are 0 and the comparisons below
  // would only repeat the failure.
  ASSERT_TRUE(LoadWareUnitPrice(*query, false, "00001", "", kNoRows, 0, prices));
  // Compares each position with its column read by name, which would expose two swapped or shifted
  // columns.
  for (std::size_t i = 0; i < kPriceCount; ++i) {
    SCOPED_TRACE(kPriceColumns[i]);
    EXPECT_DOUBLE_EQ(prices.values[i], Number(std::string("SELECT ") + std::string(kPriceColumns[i]) +
                                              " FROM WareInfo WHERE SelfID = '" + kNoRows + "'"));
  }
}

// Covers the base unit, extra units with and without a name, and lookups that find nothing.
TEST_F(WarePriceTest, UnitsByNumber) {
  // An extra unit whose unit record does not exist has no name.
  const std::string ware = "UNIT-TEST-WARE";
  testkit::StandinInsert(testkit::kDemoDB, "WareMultiUnit",
                         {{"WareID", ware},
                          {"UnitRowNumber", std::int64_t{1}},
                          {"UnitID", std::string("99999")},
                          {"UnitRate", 6.0}});
  // The "kept" and -7 rows expect the preset values back, since nothing was found.
  const struct {
    std::string ware;
    int unitNo;
    bool found;
    const char *id, *name;
    double rate;
  } cases[] = {
      {kNoRows, 0, true, "00002", "台", 1},
      {kNoRows, -1, true, "00002", "台", 1},
      {"00005000050000300002", 2, true, "00003", "箱", 120},
      {kNoRows, 3, false, "kept", "kept", -7},
      {"NO-SUCH-WARE", 0, false, "kept", "kept", -7},
      {ware, 1, true, "99999", "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ware + " " + std::to_string(c.unitNo));
    // Every field starts with a recognisable value. Unit number 42 has to survive successful
    // lookups too, because GetWareUnit does not write it.
    WareUnit unit{.unitNo = 42, .unitID = "kept", .unitName = "kept", .unitRate = -7};
    auto query = Query();
    EXPECT_EQ(GetWareUnit(server_->Sys().Log(), *query, c.ware, c.unitNo, unit), c.found);
    EXPECT_EQ(unit.unitNo, 42);
    EXPECT_EQ(unit.unitID, c.id);
    EXPECT_EQ(unit.unitName, c.name);
    EXPECT_DOUBLE_EQ(unit.unitRate, c.rate);
  }
  // EXPECT failures do not end a test, so the row is removed even when a case above fails.
  testkit::StandinSql(testkit::kDemoDB, "DELETE FROM WareMultiUnit WHERE WareID = ?", {ware});
}

// Each default differs from the value a successful read should give, so a fallback cannot pass for
// a result.
TEST_F(WarePriceTest, MemberPriceOfACard) {
  auto& log = server_->Sys().Log();
  const char* ware = "00005000050000200001";
  auto query = Query();
  // Card 1 is expected to get the ware's MemberPrice1, and not the default of 50.
  EXPECT_DOUBLE_EQ(ResetMemberPrice(log, *query, 1, ware, 0, 50),
                   Number("SELECT MemberPrice1 FROM WareInfo WHERE SelfID = '00005000050000200001'"));
  // Here the answer comes from the card's terms: 90 is the discount of its band, while the default
  // is 100.
  EXPECT_DOUBLE_EQ(ResetMemberPrice(log, *query, 5, ware, 1, 100), 90) << "6800 bought: the top band";
  // No card and no ware give 0, whereas card 6 below, without a member type, keeps the default.
  EXPECT_DOUBLE_EQ(ResetMemberPrice(log, *query, 0, ware, 0, 50), 0);
  EXPECT_DOUBLE_EQ(ResetMemberPrice(log, *query, 1, "", 0, 50), 0);
  EXPECT_DOUBLE_EQ(ResetMemberPrice(log, *query, 6, ware, 0, 50), 50) << "no member type";

  // A member type naming a column WareInfo does not have: the price stays and the failure is logged.
  testkit::StandinInsert(
      testkit::kDemoDB, "MemberTypeInfo",
      {{"MemberTypeID", std::int64_t{77}}, {"PriceFieldName", std::string("NoSuchColumn")}});
  // The card joins to the type inserted above through MemberTypeID 77; without both rows
  // ReadMemberTerms would return nothing and the bad column would not be reached.
  testkit::StandinInsert(testkit::kDemoDB, "MemberCardInfo",
                         {{"CardID", std::int64_t{77}}, {"MemberTypeID", std::int64_t{77}}});
  EXPECT_DOUBLE_EQ(ResetMemberPrice(log, *query, 77, ware, 0, 50), 50);
  // Sets this case apart from card 6, which also returns 50 but through the path without an error.
  EXPECT_TRUE(server_->Log().Contains("nosuchcolumn"));
  // The card goes first, then the type it refers to, in reverse order of the inserts.
  testkit::StandinSql(testkit::kDemoDB, "DELETE FROM MemberCardInfo WHERE CardID = 77");
  testkit::StandinSql(testkit::kDemoDB, "DELETE FROM MemberTypeInfo WHERE MemberTypeID = 77");
}

}  // namespace
}  // namespace torvik
