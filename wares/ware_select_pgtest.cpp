// Wares on a bill over HTTP against the stand-in (torvik_demo, whose options have 2 and 47 on, 8 and
// 192 off): unit prices, picking wares, barcodes, batches, serial numbers and batched lookups.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/date_format.h"
#include "testkit/phone_server.h"
#include "testkit/standin.h"

namespace torvik {
namespace {

using testkit::Num;
using testkit::PhoneCaller;
using testkit::PhoneServer;

// P000023, a clothing ware (base unit 个); P000142, a scarf with 打 (12) and 箱 (120), which client
// 0000200014 last bought by the dozen on sale 14; P000001 and P000080 (shelf life 550 months).
constexpr const char* kClothing = "00005000050000200001";
constexpr const char* kScarf = "00005000050000300002";
constexpr const char* kFirstWare = "00006000050000400001";
constexpr const char* kWater = "00003000010000100001";
// Wares 4 and 14: ware 14's gift pack carries ware 4's in-store code.
constexpr const char* kWare4 = "00006000050000100001";
constexpr const char* kWare14 = "00006000020000300001";
constexpr const char* kSharedCode = "2000000000046";
// Client price levels (ApplyPriceMode): 0000100001 1, 0000200001 and 0000200014 2, 0000300001 0.
constexpr const char* kLevel2Client = "0000200001";

class WaresOnBillsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  static Json Call(const char* method, const Json& data, const PhoneCaller& caller = {}) {
    return server_->Call(method, data, caller);
  }
  static Json Ok(const char* method, const Json& data, const PhoneCaller& caller = {}) {
    const auto reply = Call(method, data, caller);
    EXPECT_EQ(reply["error_code"], 0) << data.dump() << " -> " << reply.dump();
    EXPECT_EQ(reply["msg"], "");
    return reply["result"];
  }
  // One value from the stand-in, in its own SQL.
  static double Number(const std::string& pgSql) {
    auto rows = testkit::StandinSql(testkit::kDemoDB, pgSql);
    rows.First();
    return rows.Eof() || rows.IsNull(0) ? 0 : rows.AsDouble(0);
  }
  static std::string Text(const std::string& pgSql) { return testkit::StandinText(testkit::kDemoDB, pgSql); }
  static double WareColumn(const char* ware, const char* column) {
    return Number(std::string("SELECT ") + column + " FROM WareInfo WHERE SelfID = '" + ware + "'");
  }
  // A picked ware as the ware list gives it, with `more` members.
  static Json Pick(const char* ware, Json more = Json::object()) {
    Json element = {{"id", ware},        {"code", "X"},      {"name", "N"},      {"unitname", "个"},
                    {"salediscount", 1}, {"buydiscount", 1}, {"outtaxrate", 13}, {"cometaxrate", 13}};
    for (auto& [k, v] : more.items()) element[k] = v;
    return element;
  }
  static Json Select(const Json& bill, std::initializer_list<Json> picks) {
    Json data = bill;
    data["detail"] = Json::array();
    for (const auto& pick : picks) data["detail"].push_back(pick);
    return Ok("billSelectWare", data);
  }

  // Rows of this test, deleted again after it.
  void Row(const std::string& table, const db::SqlParams& columns) { mine_.Insert(table, columns); }
  testkit::StandinRows mine_{testkit::kDemoDB};

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> WaresOnBillsTest::server_;

// ---- selectPrePrice

TEST_F(WaresOnBillsTest, UnitPricesOfAWare) {
  const auto all = Ok("selectPrePrice", {{"WareID", kScarf}});
  ASSERT_EQ(all["detail"].size(), 3u) << all.dump();
  EXPECT_EQ(Num(all["foot"]["totalnum"]), 3);
  const char* names[] = {"个", "打", "箱"};
  for (int i = 0; i < 3; ++i) {
    const auto& row = all["detail"][i];
    EXPECT_EQ(Num(row["id"]), i + 1);
    EXPECT_EQ(row["wareid"], kScarf);
    EXPECT_EQ(row["unitname"], names[i]);
    EXPECT_EQ(Num(row["unitrownumber"]), i);
  }
  EXPECT_DOUBLE_EQ(Num(all["detail"][1]["prepprice1"]), 12 * WareColumn(kScarf, "PrepPrice1"));
  EXPECT_DOUBLE_EQ(Num(all["detail"][0]["atonmentprice"]), WareColumn(kScarf, "AtonementPrice"));

  const auto dozen = Ok("selectPrePrice", {{"Mode", 1}, {"WareID", kScarf}, {"UnitID", "00013"}});
  ASSERT_EQ(dozen["detail"].size(), 1u);
  EXPECT_EQ(dozen["detail"][0]["unitname"], "打");
  EXPECT_TRUE(Ok("selectPrePrice", {{"WareID", "NO-SUCH-WARE"}})["detail"].empty());
}

TEST_F(WaresOnBillsTest, UnitPricesStopAtAHundredRows) {
  const std::string ware = "PREPRICE-TEST-WARE";
  for (int n = 1; n <= 130; ++n)
    Row("WareMultiUnit", {{"WareID", ware}, {"UnitRowNumber", std::int64_t{n}}, {"UnitRate", double(n)}});
  const auto result = Ok("selectPrePrice", {{"WareID", ware}});
  ASSERT_EQ(result["detail"].size(), 100u);
  EXPECT_EQ(Num(result["detail"][99]["id"]), 100);
  EXPECT_EQ(Num(result["foot"]["totalnum"]), 130);
}

// ---- billSelectWare

TEST_F(WaresOnBillsTest, SaleLineTakesTheClientsLevelPriceAndLastUnit) {
  const auto lines =
      Select({{"billtype", 115}, {"clientid", "0000200014"}, {"stockid", "0000100001"}},
             {Pick(kScarf, {{"price", 12.5}}), Pick(kClothing, {{"unitno", 0}, {"price", 12.5}})});
  ASSERT_EQ(lines.size(), 2u) << lines.dump();
  // The scarf: no unit chosen, so the dozen the client last bought; level 2 of that unit.
  const auto& scarf = lines[0];
  EXPECT_EQ(scarf["unitno"], 1);
  EXPECT_EQ(scarf["unitid"], "00013");
  EXPECT_EQ(scarf["unitname"], "打");
  EXPECT_DOUBLE_EQ(Num(scarf["unitrate"]), 12);
  EXPECT_DOUBLE_EQ(
      Num(scarf["price"]),
      Number(std::string("SELECT PrepPrice2 FROM WareMultiUnit WHERE UnitRowNumber = 1 AND WareID = '") +
             kScarf + "'"));
  EXPECT_DOUBLE_EQ(Num(scarf["discount"]), 100);
  EXPECT_DOUBLE_EQ(Num(scarf["taxrate"]), 13);
  EXPECT_EQ(scarf["stockid"], "0000100001");
  EXPECT_EQ(scarf["stockname"], "总仓");
  EXPECT_FALSE(scarf.contains("stockquantity"));
  EXPECT_FALSE(scarf.contains("colorid"));
  // Unit 0 asked for: the base unit, never the last one.
  const auto& clothing = lines[1];
  EXPECT_EQ(clothing["unitno"], 0);
  EXPECT_EQ(clothing["unitname"], "个");
  EXPECT_DOUBLE_EQ(Num(clothing["unitrate"]), 1);
  EXPECT_DOUBLE_EQ(Num(clothing["price"]), WareColumn(kClothing, "PrepPrice2"));

  // The members in the order of a bill line.
  std::vector<std::string> keys;
  for (const auto& [key, value] : clothing.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "wareid",    "warecode",  "warename",    "standard",     "waretype",  "area",
                      "barcode",   "validday",  "costingmode", "strictserial", "wareimage", "unitname0",
                      "unitname1", "unitrate1", "unitname2",   "unitrate2",    "unitname3", "unitrate3",
                      "stockid",   "stockname", "unitno",      "unitid",       "unitname",  "unitrate",
                      "quantity",  "discount",  "price",       "taxrate"}));
}

TEST_F(WaresOnBillsTest, LinesOfEachKindOfBill) {
  // A purchase at price 0: the standard price; the ware's purchase discount, or with option 47 the
  // discount of the last purchase from this supplier; the ware's input tax rate.
  const auto pick = Pick(kFirstWare, {{"unitno", 0}, {"cometaxrate", 9}, {"buydiscount", 0.98}});
  const auto fresh = Select({{"billtype", 112}, {"clientid", "NO-HISTORY"}}, {pick});
  EXPECT_DOUBLE_EQ(Num(fresh[0]["price"]), WareColumn(kFirstWare, "StandardPrice"));
  EXPECT_DOUBLE_EQ(Num(fresh[0]["discount"]), 98);
  EXPECT_DOUBLE_EQ(Num(fresh[0]["taxrate"]), 9);
  const double lastDiscount = Number(
      std::string("SELECT Discount * 100 FROM BillDetailBuy WHERE ClientID = '0000300001' AND WareID = '") +
      kFirstWare + "' AND UnitNo = 0 ORDER BY \"date\" DESC, BillDetailID DESC LIMIT 1");
  ASSERT_GT(lastDiscount, 0) << "the demo has bought this ware from 0000300001";
  const auto again = Select({{"billtype", 112}, {"clientid", "0000300001"}}, {pick});
  EXPECT_DOUBLE_EQ(Num(again[0]["discount"]), lastDiscount);

  // Stocktaking: what the company holds in the stock and those below it; no tax rate.
  const auto check = Select({{"billtype", 233}, {"stockid", "00001"}}, {Pick(kClothing, {{"unitno", 0}})});
  EXPECT_DOUBLE_EQ(
      Num(check[0]["stockquantity"]),
      Number(std::string("SELECT sum(Quantity) FROM StockWare WHERE CompanyID = '00001' AND WareID = '") +
             kClothing + "' AND StockID LIKE '00001%'"));
  EXPECT_FALSE(check[0].contains("taxrate"));

  // A transfer: the moving-average cost of the bill's stock.
  const auto transfer = Select({{"billtype", 136}, {"stockid", "0000100001"}},
                               {Pick(kClothing, {{"unitno", 0}, {"price", 99}})});
  EXPECT_NEAR(
      Num(transfer[0]["price"]),
      Number(std::string("SELECT sum(SumTo) / sum(Quantity) FROM StockWare WHERE CompanyID = '00001' AND "
                         "StockID = '0000100001' AND WareID = '") +
             kClothing + "'"),
      0.0001);
  EXPECT_FALSE(transfer[0].contains("taxrate"));

  // Shelf life, colour and size names, the line's own stock.
  const auto food = Select({{"billtype", 115}, {"clientid", "0000300001"}, {"stockid", "0000100001"}},
                           {Pick(kWater, {{"usefullifeday", 550},
                                          {"usefullifetype", 1},
                                          {"colorid", "00001"},
                                          {"sizeid", "00002"},
                                          {"stockid", "00003"},
                                          {"stockname", "中转仓"},
                                          {"unitno", 0},
                                          {"quantity", 3}})});
  EXPECT_EQ(food[0]["validday"], "550月");
  EXPECT_EQ(food[0]["colorname"], Text("SELECT LongName FROM ColorInfo WHERE SelfID = '00001'"));
  EXPECT_EQ(food[0]["sizename"], Text("SELECT LongName FROM SizeInfo WHERE SelfID = '00002'"));
  EXPECT_EQ(food[0]["stockname"], "中转仓");
  EXPECT_DOUBLE_EQ(Num(food[0]["quantity"]), 3);
  // Client level 0 fills a price of 0 with preset price 1.
  EXPECT_DOUBLE_EQ(Num(food[0]["price"]), WareColumn(kWater, "PrepPrice1"));
}

TEST_F(WaresOnBillsTest, MemberCardsSetPriceAndDiscount) {
  const struct {
    int card;
    const char* priceColumn;  // nullptr: the level price stays
    double discount;
  } cases[] = {
      {1, "MemberPrice1", 95},  // 金卡: its price column and the ware's VipMemberDis1 (95)
      {3, "MemberPrice2", 95},  // 银卡 with 1000 bought: the band from 1000 up (95), not the one ending there
      {2, "MemberPrice2", 98},  // 银卡 with 800 bought: the lowest band
      {4, nullptr, 100},        // 普通卡: no price column, 100 %
      {6, nullptr, 100},        // a card whose member type does not exist: nothing changes
      {99, nullptr, 100},       // no such card
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    const auto lines = Select({{"billtype", 115}, {"clientid", kLevel2Client}, {"cardid", c.card}},
                              {Pick(kClothing, {{"unitno", 0}})});
    const double price =
        c.priceColumn ? WareColumn(kClothing, c.priceColumn) : WareColumn(kClothing, "PrepPrice2");
    EXPECT_DOUBLE_EQ(Num(lines[0]["price"]), price);
    EXPECT_DOUBLE_EQ(Num(lines[0]["discount"]), c.discount);
  }
  // A ware giving 0 as its own member discount: the type's 90.
  const auto first = Select({{"billtype", 115}, {"cardid", 1}}, {Pick(kFirstWare, {{"unitno", 0}})});
  EXPECT_DOUBLE_EQ(Num(first[0]["discount"]), 90);
}

TEST_F(WaresOnBillsTest, NothingCarriesOverFromTheLineBefore) {
  const auto lines =
      Select({{"billtype", 115}, {"clientid", kLevel2Client}},
             {Pick(kClothing, {{"unitno", 0}}), Pick("NO-SUCH-WARE", {{"unitno", 2}, {"price", 7}})});
  ASSERT_EQ(lines.size(), 2u);
  const auto& unknown = lines[1];
  EXPECT_EQ(unknown["unitno"], 2);
  EXPECT_EQ(unknown["unitid"], "");
  EXPECT_EQ(unknown["unitname"], "");
  EXPECT_DOUBLE_EQ(Num(unknown["unitrate"]), 0);
  EXPECT_DOUBLE_EQ(Num(unknown["price"]), 0) << "level 2 of a ware without prices";
}

TEST_F(WaresOnBillsTest, SelectionRefusesWhatIsNoListOfWares) {
  EXPECT_EQ(Ok("billSelectWare", {{"billtype", 115}, {"detail", Json::array()}}), Json::array());
  EXPECT_EQ(Ok("billSelectWare", {{"billtype", 115}}), Json::array());
  const struct {
    Json detail;
    const char* msg;
    std::size_t lines;  // kept in the failure's result
  } cases[] = {
      {"abc", "detail is not an array", 0},
      {Json::object(), "detail is not an array", 0},
      {Json::array({Pick(kClothing, {{"unitno", 0}}), 5}), "detail[1] is not an object", 1},
      {Json::array({Pick(kClothing, {{"unitno", "x"}})}), "'x' is not a valid integer value", 0},
      {Json::array({Pick(kClothing, {{"price", "12,5"}})}), "'12,5' is not a valid floating point value", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail.dump());
    const auto reply = Call("billSelectWare", {{"billtype", 115}, {"detail", c.detail}});
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
    EXPECT_EQ(reply["result"].size(), c.lines) << reply.dump();
  }
}

// ---- searchBarCode

TEST_F(WaresOnBillsTest, BarcodesGiveTheirWaresUnitsColoursAndSizes) {
  const Json bill = {{"billtype", 115}, {"clientid", kLevel2Client}};
  // One code on two wares: two lines, each with the scanned code.
  auto data = bill;
  data["barcode"] = kSharedCode;
  const auto shared = Ok("searchBarCode", data);
  ASSERT_EQ(shared.size(), 2u) << shared.dump();
  EXPECT_EQ((std::set<std::string>{shared[0]["wareid"], shared[1]["wareid"]}),
            (std::set<std::string>{kWare4, kWare14}));
  for (const auto& line : shared) {
    EXPECT_EQ(line["barcode"], kSharedCode);
    EXPECT_EQ(line["unitno"], 0);
    EXPECT_DOUBLE_EQ(Num(line["price"]), WareColumn(line["wareid"].get<std::string>().c_str(), "PrepPrice2"));
  }

  // A code per colour and size: the line carries its own cell with names.
  data["barcode"] =
      Text(std::string("SELECT BarCode FROM WareInfoBarCode WHERE ColorID <> '' AND WareID = '") + kClothing +
           "' ORDER BY IndexID LIMIT 1");
  const auto cell = Ok("searchBarCode", data);
  ASSERT_EQ(cell.size(), 1u);
  EXPECT_FALSE(cell[0]["colorname"].get<std::string>().empty());
  EXPECT_FALSE(cell[0]["sizename"].get<std::string>().empty());

  // A code of extra unit 2: the line is in that unit, named as the ware's unit.
  Row("WareInfoBarCode", {{"WareID", std::string("00006000050000300001")},
                          {"BarCode", std::string("TEST-UNIT-2")},
                          {"UnitNo", std::int64_t{2}}});
  data["barcode"] = "TEST-UNIT-2";
  const auto box = Ok("searchBarCode", data);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0]["unitno"], 2);
  EXPECT_EQ(box[0]["unitname"], "箱");
  EXPECT_EQ(box[0]["unitname0"], "箱");
  EXPECT_DOUBLE_EQ(Num(box[0]["unitrate"]), 120);
}

TEST_F(WaresOnBillsTest, BarcodeRefusals) {
  // A code whose rows include a ware that is gone: no line at all.
  Row("WareInfoBarCode", {{"WareID", std::string(kClothing)}, {"BarCode", std::string("TEST-GONE")}});
  Row("WareInfoBarCode", {{"WareID", std::string("NO-SUCH-WARE")}, {"BarCode", std::string("TEST-GONE")}});
  const struct {
    std::string code;
    const char* msg;
    PhoneCaller caller;
  } cases[] = {
      {"", "条码不能为空", {}},
      {"0000000000000", "条码未找到", {}},
      {"%", "条码未找到", {}},
      {"' OR '1'='1", "条码未找到", {}},
      {std::string(5000, '9'), "条码未找到", {}},
      {"TEST-GONE", "商品未找到", {}},
      // A ware the operator may not see.
      {Text("SELECT BarCode FROM WareInfo WHERE SelfID = '00001000010000200002'"),
       "商品未找到",
       {.operatorid = "0000100002"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.substr(0, 20));
    const auto reply = Call("searchBarCode", {{"barcode", c.code}, {"billtype", 115}}, c.caller);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
    EXPECT_TRUE(reply["result"].is_null()) << reply.dump();
  }
}

// ---- getWareBatch, getStockSerialNo, getBatch

TEST_F(WaresOnBillsTest, BatchesOfAWareInAStock) {
  const char* ware = "00003000020000400001";
  const auto batches = Ok("getWareBatch", {{"WareID", ware}, {"StockID", "00003"}});
  ASSERT_EQ(batches.size(), 2u) << "every company's rows";
  for (const auto& row : batches) {
    EXPECT_FALSE(row["batchno"].get<std::string>().empty());
    EXPECT_EQ(row["providername"], Text("SELECT LongName FROM ClientInfo WHERE SelfID = '" +
                                        row["providerid"].get<std::string>() + "'"));
  }
  EXPECT_TRUE(Ok("getWareBatch", {{"WareID", ware}, {"StockID", "0000100002"}}).is_null());
  for (const Json& data : {Json{{"WareID", ware}}, Json{{"StockID", "00003"}}}) {
    const auto reply = Call("getWareBatch", data);
    EXPECT_EQ(reply["error_code"], -102001) << data.dump();
    EXPECT_NE(reply["msg"].get<std::string>().find("is missing"), std::string::npos);
  }
}

TEST_F(WaresOnBillsTest, SerialNumbersOfTheRequestsCompany) {
  const Json data = {{"WareID", "00001000050000400002"}, {"StockID", "0000200001"}, {"PositionID", "00006"}};
  const auto serials = Ok("getStockSerialNo", data);
  ASSERT_EQ(serials.size(), 3u);
  EXPECT_EQ(serials[0]["companyid"], "00001");
  EXPECT_TRUE(Ok("getStockSerialNo", data, {.companyid = "00002"}).is_null());
  const auto reply =
      Call("getStockSerialNo", {{"WareID", "00001000050000400002"}, {"StockID", "0000200001"}});
  EXPECT_EQ(reply["error_code"], -102001);
}

TEST_F(WaresOnBillsTest, BatchedLookups) {
  const auto today = FormatDateTime("yyyymmdd", LocalNow(), ChineseRegionalSettings());
  const auto two =
      Ok("getBatch",
         Json::array({{{"key", "client"}, {"type", 1}, {"basictype", 304}, {"basicid", "0000100001"}},
                      {{"type", 0}, {"billtype", 115}},
                      {{"key", "gone"}, {"type", 1}, {"basictype", 304}, {"basicid", "X"}},
                      {{"type", 7}}}));
  ASSERT_EQ(two.size(), 4u) << two.dump();
  EXPECT_EQ(two[0], Json({{"key", "client"},
                          {"type", 1},
                          {"id", "0000100001"},
                          {"code", "KH00001"},
                          {"name", Text("SELECT LongName FROM ClientInfo WHERE SelfID = '0000100001'")}}));
  EXPECT_EQ(two[1]["type"], 0);
  EXPECT_FALSE(two[1].contains("key"));
  EXPECT_EQ(two[1]["number"].get<std::string>().substr(0, 10), "XS" + today);
  EXPECT_EQ(two[2], Json({{"key", "gone"}, {"type", 1}}));
  EXPECT_EQ(two[3], Json({{"type", 7}}));

  EXPECT_EQ(Ok("getBatch", Json::array()), Json::array());
  Json many = Json::array();
  for (int i = 0; i < 300; ++i) many.push_back({{"type", 1}, {"basictype", 306}, {"basicid", "0000100001"}});
  const auto answers = Ok("getBatch", many);
  ASSERT_EQ(answers.size(), 300u);
  EXPECT_EQ(answers[299]["name"], "总仓");

  // A basic type without records fails the request; what was answered before stays.
  const auto bad = Call("getBatch", Json::array({{{"type", 1}, {"basictype", 306}, {"basicid", "00003"}},
                                                 {{"type", 1}, {"basictype", 999}, {"basicid", "1"}}}));
  EXPECT_EQ(bad["error_code"], -102001);
  EXPECT_EQ(bad["msg"], "基本信息类型错误");
  EXPECT_EQ(bad["result"].size(), 2u);
  EXPECT_EQ(bad["result"][0]["name"], "中转仓");
  for (const Json& data : {Json{{"type", 0}}, Json::array({5})}) {
    const auto reply = Call("getBatch", data);
    EXPECT_EQ(reply["error_code"], -102001) << data.dump();
  }
}

}  // namespace
}  // namespace torvik
