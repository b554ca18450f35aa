// Stock queries end to end: a server logged in to the stand-in cloud answers the phone's requests on
// the stand-in database (torvik_demo, read only).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/odbc.h"
#include "direct/record_convert.h"
#include "reports/stock_query.h"
#include "testkit/phone_server.h"
#include "wares/colour_size.h"

namespace torvik {
namespace {

using testkit::Num;
using testkit::PhoneCaller;
using testkit::PhoneServer;

// Demo facts. Live wares that are not stopped: 288 (300 wares, 6 deleted, 6 stopped); the first by
// IndexID is P000001.
constexpr const char* kLiveWares = "288";
constexpr const char* kFirstWare = "00006000050000400001";
// P000023, a clothing ware: stock for company 00001 in 总仓 75, 门店二 53 and 中转仓 64, for company
// 00002 in 中转仓 4; posted sales for company 00001 of 4 pieces on six days of October (a draft on
// 2026-10-18 does not count).
constexpr const char* kClothing = "00005000050000200001";
// Its leaf class 000050000500002 holds P000023, P000143 and P000263.
constexpr const char* kClothingClass = "000050000500002";
// P000007 has no stock at all.
constexpr const char* kNoStockWare = "00006000040000200001";
// Operator 0000100002 may not see the ware P000239 and the ware class 绿茶 (000030000100002).
const PhoneCaller kRestricted{.operatorid = "0000100002"};

// Returns the member names as a sorted set, so that a comparison finds missing and extra members
// but does not depend on their order.
std::set<std::string> Keys(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// The tests of this suite share one server of edition VK, and with it one log. The log therefore
// also holds the statements of tests that ran before.
class StockListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  // Returns the whole reply, errors included; the test of refusals calls it directly, the others
  // go through Result.
  static Json List(const Json& data, const PhoneCaller& caller = {}) {
    return server_->Call("queryStockWare", data, caller);
  }
  // The result of a successful list.
  static Json Result(const Json& data, const PhoneCaller& caller = {}) {
    const auto reply = List(data, caller);
    // EXPECT and not ASSERT, because an ASSERT needs a function that returns void; after a failure
    // the caller still gets the result.
    EXPECT_EQ(reply["error_code"], 0) << data.dump() << " -> " << reply.dump();
    EXPECT_EQ(reply["msg"], "");
    return reply["result"];
  }

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> StockListTest::server_;

TEST_F(StockListTest, DefaultsListFirstPageOfLiveWaresWithFirstPresetPrice) {
  const auto result = Result(Json::object());
  ASSERT_TRUE(result["detail"].is_array()) << result.dump();
  EXPECT_EQ(Keys(result), (std::set<std::string>{"detail", "foot"}));
  const auto& detail = result["detail"];
  const auto& foot = result["foot"];
  // One page of 30 out of 288 wares: 288 / 30 = 9.6 gives the 10 pages below. The sums in the foot
  // cover the whole list and not these 30 rows.
  EXPECT_EQ(detail.size(), 30u);
  EXPECT_EQ(Keys(foot), (std::set<std::string>{"quantity", "sumto", "retailsumto", "totalnum", "pagenum"}));
  EXPECT_EQ(foot["totalnum"], kLiveWares);
  EXPECT_EQ(foot["pagenum"], "10");
  EXPECT_DOUBLE_EQ(Num(foot["quantity"]), 22480);
  EXPECT_DOUBLE_EQ(Num(foot["sumto"]), 5088227.51);
  EXPECT_DOUBLE_EQ(Num(foot["retailsumto"]), 7632498.5);

  const auto& first = detail[0];
  EXPECT_EQ(first["id"], kFirstWare);
  EXPECT_EQ(first["code"], "P000001");
  EXPECT_EQ(detail[1]["code"], "P000002");
  EXPECT_DOUBLE_EQ(Num(first["price1"]), 1924.32);
  EXPECT_DOUBLE_EQ(Num(first["price2"]), 1924.32);
  EXPECT_EQ(Keys(first), (std::set<std::string>{"id", "code", "name", "standard", "waretype", "brandname",
                                                "area", "unitname", "unitname1", "unitrate1", "unitname2",
                                                "unitrate2", "unitname3", "unitrate3", "barcode", "price1",
                                                "price2", "quantity", "sumto"}));

  // The same request spelled out.
  const auto spelled = Result({{"parentid", "00000"},
                               {"price1", 0},
                               {"price2", 0},
                               {"stockid", ""},
                               {"isstop", 0},
                               {"haveqty", 0},
                               {"pageId", 0},
                               {"pageSize", 30}});
  EXPECT_EQ(spelled, result);
}

TEST_F(StockListTest, PricesPagesAndStoppedWares) {
  auto result = Result({{"price1", 16}, {"price2", 1}});
  EXPECT_DOUBLE_EQ(Num(result["detail"][0]["price1"]), 1892.25);  // FOBPRICE
  EXPECT_DOUBLE_EQ(Num(result["detail"][0]["price2"]), 2084.68);  // PREPPRICE2
  // Taken from page 0 with 30 rows; the cases below expect this foot again with their own pagenum.
  const auto foot = result["foot"];

  struct Case {
    int pageid;
    int pagesize;
    std::size_t rows;  // 0: detail null
    const char* pagenum;
  };
  // Pages count from 0. Page 9 of 30 holds the last 288 - 270 = 18 wares, and pages 10 and 50 lie
  // past the end: they give a null detail, not an empty array, and keep the foot. With 100 rows a
  // page there are 3 pages, the last with 88.
  const Case cases[] = {
      {9, 30, 18, "10"}, {10, 30, 0, "10"}, {50, 30, 0, "10"}, {1, 100, 100, "3"}, {2, 100, 88, "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pageid) + "/" + std::to_string(c.pagesize));
    result = Result({{"price1", 16}, {"price2", 1}, {"pageid", c.pageid}, {"pagesize", c.pagesize}});
    if (c.rows == 0) {
      EXPECT_TRUE(result["detail"].is_null()) << result["detail"].dump();
    } else {
      EXPECT_EQ(result["detail"].size(), c.rows);
    }
    auto expected = foot;
    expected["pagenum"] = c.pagenum;
    EXPECT_EQ(result["foot"], expected) << "the totals do not depend on the page";
  }

  // Stopped wares only with "isstop" above 0. Counted among the demo's wares (codes "P0..."): other
  // test programs stop wares of their own meanwhile.
  EXPECT_EQ(Result({{"isstop", 1}, {"searchstr", "P0"}})["foot"]["totalnum"], "294");
  // A value below 0 acts like 0. The 294 above are the 288 live wares and the 6 stopped ones; the
  // deleted ones stay out either way.
  EXPECT_EQ(Result({{"isstop", -1}})["foot"]["totalnum"], kLiveWares);
}

TEST_F(StockListTest, PriceIndexOutsideTheTableIsRefused) {
  struct Case {
    int price1, price2;
    const char* msg;
  };
  // Index 16 works in the test before and 17 is refused, so the table ends at 16. In the last case
  // both indexes are wrong and the message names price1, which shows that it is reported first.
  const Case cases[] = {
      {17, 0, "价格索引错误：17"}, {0, -1, "价格索引错误：-1"}, {-1, 17, "价格索引错误：-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    const auto reply = List({{"price1", c.price1}, {"price2", c.price2}});
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
    EXPECT_TRUE(reply["result"].is_null());
  }
  // Here a size of 0 is an error, unlike in ReportPageSize, which turns it into the capped size.
  const auto reply = List({{"pagesize", 0}});
  EXPECT_EQ(reply["error_code"], -102001) << "a page of no rows cannot be paged";
  EXPECT_TRUE(reply["result"].is_null());
}

TEST_F(StockListTest, StockIdIsAPrefixAndEmptyMeansAllStocks) {
  // P000115 lies in 总仓 (0000100001) with 37 and 退货仓 (0000100002) with 48.
  struct Case {
    const char* stockid;
    double quantity;
  };
  // The prefix "00001" covers both stocks, 37 + 48 = 85. With "00002" no stock of the ware
  // matches, yet it stays in the list with 0 because haveqty is not set.
  const Case cases[] = {{"", 85}, {"00001", 85}, {"0000100001", 37}, {"0000100002", 48}, {"00002", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stockid);
    const auto result = Result({{"searchstr", "P000115"}, {"stockid", c.stockid}});
    ASSERT_EQ(result["foot"]["totalnum"], "1") << result.dump();
    EXPECT_DOUBLE_EQ(Num(result["detail"][0]["quantity"]), c.quantity);
    EXPECT_DOUBLE_EQ(Num(result["foot"]["quantity"]), c.quantity);
  }
}

TEST_F(StockListTest, HaveQtyKeepsWaresWithAnyNonZeroStockRow) {
  // P000111 holds +5 in 退货仓 and -5 in 门店一: 0 in all.
  struct Case {
    const char* code;
    const char* stockid;
    int haveqty;
    const char* totalnum;
    double quantity;
  };
  // The filter looks at single stock rows within the chosen stocks, not at their sum: +5 and -5
  // keep the ware listed at 0, and -5 alone counts as stock. In "00003" the ware has no such row,
  // so haveqty 1 drops it and haveqty 0 shows it.
  const Case cases[] = {
      {"P000111", "", 1, "1", 0},      {"P000111", "0000200001", 1, "1", -5},
      {"P000111", "00003", 1, "0", 0}, {"P000111", "00003", 0, "1", 0},
      {"P000007", "", 0, "1", 0},      {"P000007", "", 1, "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " '" + c.stockid + "' " + std::to_string(c.haveqty));
    const auto result = Result({{"searchstr", c.code}, {"stockid", c.stockid}, {"haveqty", c.haveqty}});
    EXPECT_EQ(result["foot"]["totalnum"], c.totalnum);
    if (std::string(c.totalnum) == "1") {
      EXPECT_DOUBLE_EQ(Num(result["detail"][0]["quantity"]), c.quantity);
    } else {
      EXPECT_TRUE(result["detail"].is_null());
    }
  }
  EXPECT_EQ(Result({{"searchstr", "P000007"}})["detail"][0]["id"], kNoStockWare);
}

TEST_F(StockListTest, SearchTextIsBoundAndKeepsItsPatternCharacters) {
  struct Case {
    Json data;
    const char* totalnum;
  };
  // % and _ act as LIKE wildcards: "P00011_" fits ten codes, and "%" fits the whole list. Quotes
  // and semicolons are plain characters to look for, and these searches find nothing. Different
  // fields must fit together: P000007 is found with the brand 晨光 and not with 小米.
  const Case cases[] = {
      {{{"searchstr", "P00011_"}}, "9"},  // P000110..P000119 without the deleted P000117
      {{{"searchstr", "%"}}, kLiveWares},
      {{{"searchstr", "p000115"}}, "1"},  // letter case does not count (case-insensitive collation)
      {{{"searchstr", "'"}}, "0"},
      {{{"searchstr", "P000115' OR '1'='1"}}, "0"},
      {{{"searchstr", "x'; DELETE FROM StockWare; --"}}, "0"},
      {{{"brand", "晨光"}, {"searchstr", "P000007"}}, "1"},
      {{{"brand", "小米"}, {"searchstr", "P000007"}}, "0"},
      {{{"standard", "0.5毫"}, {"waretype", "常"}, {"area", "杭州"}, {"searchstr", "P000007"}}, "1"},
      {{{"area", "'"}}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    EXPECT_EQ(Result(c.data)["foot"]["totalnum"], c.totalnum);
  }
  // Nothing was changed by the texts above, and they went to the database as values: the logged
  // statements never hold them.
  EXPECT_DOUBLE_EQ(Num(Result(Json::object())["foot"]["quantity"]), 22480);
  // These two checks show that statements are logged with their placeholder, so the two after them
  // cannot pass on an empty log.
  EXPECT_TRUE(server_->Log().Contains("lvSql:"));
  EXPECT_TRUE(server_->Log().Contains(":SearchStr"));
  EXPECT_FALSE(server_->Log().Contains("DELETE FROM StockWare"));
  EXPECT_FALSE(server_->Log().Contains("P00011_"));
}

TEST_F(StockListTest, OperatorSeesOnlyTheWaresOfItsView) {
  struct Case {
    Json data;
    const char* everyone;
    const char* restricted;
  };
  // 288 - 285 = 3: the ware P000239 and the two wares of the hidden class. Naming the hidden class
  // as parentid gives an empty list, not an error.
  const Case cases[] = {
      {{{"searchstr", "P000239"}}, "1", "0"},
      {{{"parentid", "000030000100002"}}, "2", "0"},
      {Json::object(), kLiveWares, "285"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    EXPECT_EQ(Result(c.data)["foot"]["totalnum"], c.everyone);
    EXPECT_EQ(Result(c.data, kRestricted)["foot"]["totalnum"], c.restricted);
  }
}

// What depends on the edition the cloud gives the server: colour-size stock.
class EditionTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    for (const char* version : {"VK", "ZZ"}) servers_[version] = std::make_unique<PhoneServer>(version);
  }
  static void TearDownTestSuite() { servers_.clear(); }
  // at() throws for a parameter without a server, so the values of INSTANTIATE_TEST_SUITE_P must
  // also stand in SetUpTestSuite's list.
  PhoneServer& Server() { return *servers_.at(GetParam()); }
  // VK is the edition with colour-size stock; a false here selects the expectations without cells.
  bool ColourSizeEdition() const { return std::string(GetParam()) == "VK"; }
  Json Report(const Json& data) {
    const auto reply = Server().Call("getWareReport", data);
    EXPECT_EQ(reply["error_code"], 0) << data.dump() << " -> " << reply.dump();
    EXPECT_EQ(reply["msg"], "");
    return reply["result"];
  }

  static std::map<std::string, std::unique_ptr<PhoneServer>> servers_;
};
std::map<std::string, std::unique_ptr<PhoneServer>> EditionTest::servers_;

// Builds one expected sales row. `sum` fills both sumto and discountsumto, so it suits days where
// the two are equal. The tax member is called taxation here, while the sale and purchase reports
// call it taxaction.
Json SaleDay(const char* date, double quantity, double cost, double sum, double tax, double withTax) {
  return {{"date", date},         {"quantity", quantity}, {"costsumto", cost},  {"sumto", sum},
          {"discountsumto", sum}, {"taxation", tax},      {"taxsumto", withTax}};
}

TEST_P(EditionTest, WareReportShowsCardDailySalesAndStockPerStock) {
  const auto result = Report({{"wareid", kClothing}, {"startdate", "2026-10-01"}, {"enddate", "2026-10-31"}});
  EXPECT_EQ(Keys(result), (std::set<std::string>{"ware", "sale", "stock"}));
  EXPECT_EQ(result["ware"]["id"], kClothing);
  EXPECT_EQ(result["ware"]["code"], "P000023");

  Json sale = Json::array();
  for (const char* day : {"2026-10-03", "2026-10-08", "2026-10-13", "2026-10-20", "2026-10-25", "2026-10-30"})
    sale.push_back(SaleDay((std::string(day) + " 00:00.00.000").c_str(), 4, 160.72, 192.88, 25.07, 217.95));
  // The comparison includes the order: days come ascending, and days without posted sales are left
  // out, not shown as 0. The amounts fit together as 192.88 + 25.07 = 217.95.
  EXPECT_EQ(result["sale"], sale);
  EXPECT_TRUE(Server().Log().Contains("GetWareDaySaleReport"));

  const auto& stock = result["stock"];
  ASSERT_EQ(stock.size(), 3u) << stock.dump();
  struct Row {
    const char* stockid;
    const char* name;
    double quantity;
    double firstCell;  // 红色 L
  };
  // 中转仓 shows 64 and not 68: the 4 pieces of company 00002 there are not counted in.
  const Row rows[] = {
      {"0000100001", "总仓", 75, 12}, {"0000200002", "门店二", 53, 9}, {"00003", "中转仓", 64, 11}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].stockid);
    EXPECT_EQ(stock[i]["stockid"], rows[i].stockid);
    EXPECT_EQ(stock[i]["stockname"], rows[i].name);
    EXPECT_DOUBLE_EQ(Num(stock[i]["quantity"]), rows[i].quantity);
    if (ColourSizeEdition()) {
      ASSERT_EQ(stock[i]["detail"].size(), 6u) << stock[i].dump();
      EXPECT_EQ(stock[i]["detail"][0],
                Json({{"colorname", "红色"}, {"sizename", "L"}, {"quantity", rows[i].firstCell}}));
      double cells = 0;
      for (const auto& cell : stock[i]["detail"]) cells += Num(cell["quantity"]);
      // The six cells must add up to the stock's own quantity, for example to 75 in 总仓.
      EXPECT_DOUBLE_EQ(cells, rows[i].quantity);
    } else {
      // The other edition leaves the member out altogether; a null would fail here.
      EXPECT_FALSE(stock[i].contains("detail")) << stock[i].dump();
    }
  }

  // An end date before the start date: no sales, the same stock.
  const auto reversed =
      Report({{"wareid", kClothing}, {"startdate", "2026-10-31"}, {"enddate", "2026-10-01"}});
  // A reversed range is no error: it matches no day and gives null, while the stock does not
  // depend on the dates.
  EXPECT_TRUE(reversed["sale"].is_null()) << reversed["sale"].dump();
  EXPECT_EQ(reversed["stock"], stock);
}

TEST_P(EditionTest, WareReportTakesWareIdAsPrefix) {
  const auto result =
      Report({{"wareid", kClothingClass}, {"startdate", "2026-10-01"}, {"enddate", "2026-10-10"}});
  std::vector<std::string> days;
  // Keeps the first ten characters, the date without its time. Of the six days expected, the 3rd
  // and the 8th are P000023's own; the other four come from the other wares of the class.
  for (const auto& day : result["sale"]) days.push_back(day["date"].get<std::string>().substr(0, 10));
  EXPECT_EQ(days, (std::vector<std::string>{"2026-10-01", "2026-10-02", "2026-10-03", "2026-10-06",
                                            "2026-10-07", "2026-10-08"}));
  std::vector<double> quantities;
  for (const auto& row : result["stock"]) quantities.push_back(Num(row["quantity"]));
  // Sums over the wares of the class, against 75, 53 and 64 for P000023 alone.
  EXPECT_EQ(quantities, (std::vector<double>{135, 159, 102}));
}

TEST_P(EditionTest, WareReportStopsAtTheFirstFailure) {
  // Since wareid is a prefix, an empty one would fit every ware; it is refused instead.
  const auto empty = Server().Call("getWareReport",
                                   {{"wareid", ""}, {"startdate", "2026-10-01"}, {"enddate", "2026-10-31"}});
  EXPECT_EQ(empty["error_code"], -102001);
  EXPECT_EQ(empty["msg"], "基本信息错误");
  EXPECT_TRUE(empty["result"].is_null());

  const auto badDate = Server().Call(
      "getWareReport", {{"wareid", kClothing}, {"startdate", "kein Datum"}, {"enddate", "2026-10-31"}});
  EXPECT_EQ(badDate["error_code"], -102001);
  // The text is left open, as long as there is one. The result is null even though the ware itself
  // exists: a failed report hands out no finished part.
  EXPECT_FALSE(badDate["msg"].get<std::string>().empty());
  EXPECT_TRUE(badDate["result"].is_null());
}

TEST_P(EditionTest, PageFillsGiveWhatRowByRowFillsGaveInAFixedNumberOfStatements) {
  auto query = Server().Sys().SqlPool().PopQuery(testkit::kDemoDB);
  query->Open("SELECT SelfID id, LongName name FROM WareInfo ORDER BY SelfID");
  Json page;
  DataSetToQJson(query->Rows(), page);
  ASSERT_GE(page.size(), 300u);
  // Rows without a key, a key that matches nothing and a ware listed twice.
  page.push_back({{"id", ""}});
  page.push_back(Json::object());
  page.push_back({{"id", "nosuch"}});
  page.push_back(page[0]);
  // kClothing now stands twice under different names; both rows must be filled and keep their own
  // name.
  page.push_back({{"id", kClothing}, {"name", "again"}});

  for (const char* company : {"00001", "00002"}) {
    for (const char* stock : {"", "00003"}) {
      SCOPED_TRACE(std::string(company) + " '" + stock + "'");
      Json rowByRow = page;
      // The one-row fills give the reference. They run in the same order as the page fills below,
      // so that the two texts can be compared.
      for (auto& row : rowByRow) FillDataSetCS(*query, row);
      for (auto& row : rowByRow) FillDataSetWareQuantity(Server().Sys(), *query, row, company, stock, "");

      Json onePage = page;
      // The counter belongs to this thread, so statements sent by other threads do not disturb the
      // difference.
      const auto before = db::StatementsSentByThisThread();
      FillDataSetCSs(*query, onePage);
      FillDataSetWareQuantitys(Server().Sys(), *query, onePage, company, stock, "");
      // Three statements or two for a page of more than 300 rows; a statement sent per row would
      // show up here at once.
      EXPECT_EQ(db::StatementsSentByThisThread() - before, ColourSizeEdition() ? 3u : 2u);
      EXPECT_EQ(onePage.dump(), rowByRow.dump()) << "the same members, values and order";
    }
  }
  Json empty = Json::array();
  const auto before = db::StatementsSentByThisThread();
  FillDataSetCSs(*query, empty);
  FillDataSetWareQuantitys(Server().Sys(), *query, empty, "00001", "", "");
  EXPECT_EQ(db::StatementsSentByThisThread(), before) << "an empty page asks nothing";
}

TEST_P(EditionTest, FillDataSetWareQuantityAddsColourSizeStockInTheColourSizeEditionOnly) {
  const auto cell = [](const char* colour, const char* size, double quantity) {
    return Json{{"colorid", colour}, {"sizeid", size}, {"quantity", quantity}};
  };
  struct Case {
    const char* company;
    const char* stock;
    const char* position;
    double quantity;
    Json cells;
  };
  // The cells add up to the quantity: 32 + 31 + 30 + 33 + 33 + 33 = 192, which is 75 + 53 + 64
  // over the stocks. For company 00002 four cells of 1 make 4, and the other two colour-size pairs
  // are absent. Json() marks a case that expects no cells.
  const Case cases[] = {
      {"00001", "", "", 192,
       Json::array({cell("00003", "00003", 32), cell("00003", "00004", 31), cell("00003", "00005", 30),
                    cell("00008", "00003", 33), cell("00008", "00004", 33), cell("00008", "00005", 33)})},
      {"00001", "00003", "", 64,
       Json::array({cell("00003", "00003", 11), cell("00003", "00004", 10), cell("00003", "00005", 10),
                    cell("00008", "00003", 11), cell("00008", "00004", 11), cell("00008", "00005", 11)})},
      {"00002", "", "", 4,
       Json::array({cell("00003", "00003", 1), cell("00008", "00003", 1), cell("00008", "00004", 1),
                    cell("00008", "00005", 1)})},
      {"0000", "", "", 0, Json()},  // the company must match exactly
      {"00001", "0000200001", "", 0, Json()},
      {"00001", "00003", "99", 0, Json()},
  };
  auto query = Server().Sys().SqlPool().PopQuery(testkit::kDemoDB);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.company) + " '" + c.stock + "' '" + c.position + "'");
    // The second row is a ware without stock: in every case it must get a quantity of 0 and no
    // cell member.
    Json rows = Json::array({{{"id", kClothing}}, {{"id", kNoStockWare}}});
    FillDataSetWareQuantitys(Server().Sys(), *query, rows, c.company, c.stock, c.position);
    EXPECT_DOUBLE_EQ(Num(rows[0]["stockquantity"]), c.quantity);
    EXPECT_DOUBLE_EQ(Num(rows[1]["stockquantity"]), 0);
    EXPECT_FALSE(rows[1].contains("csstockquantity"));
    // Quantity 0 leaves the member out even in the colour-size edition.
    if (ColourSizeEdition() && !c.cells.is_null()) {
      EXPECT_EQ(rows[0]["csstockquantity"], c.cells);
    } else {
      EXPECT_FALSE(rows[0].contains("csstockquantity")) << rows[0].dump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionTest, ::testing::Values("VK", "ZZ"));

}  // namespace
}  // namespace torvik
