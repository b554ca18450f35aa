// Saving and posting bills, and recording payments, over HTTP against the stand-in. Each test works
// with a partner, a stock, a ware and an account of its own (ids beginning "T<pid>-") in
// torvik_demo, so the stock, balances and bills it changes are its own; everything it wrote goes when
// it ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "testkit/phone_server.h"
#include "testkit/standin.h"

namespace torvik {
namespace {

using testkit::PhoneCaller;
using testkit::PhoneServer;

constexpr const char* kDB = testkit::kDemoDB;
const PhoneCaller kCaller{.database = kDB};

// Tables whose rows name the test's partner, and those that hang off the bills.
constexpr const char* kLineTables[] = {"BillDetailRetail", "BillDetailOrder", "BillDetailDraft",
                                       "BillDetailSell",   "BillDetailBuy",   "BillDetailElse",
                                       "BillDetailAccount"};
constexpr const char* kSerialTables[] = {"BillSerialRetail", "BillSerialOrder", "BillSerialDraft",
                                         "BillSerialTable"};

// Gives each test a partner, stock, account and ware of its own, with 100 pieces in stock, and one
// server shared by the whole suite. Expected amounts are worked out from that starting stock, so a
// change to SetUp changes most of the figures below.
class SaveBillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    Insert("ClientInfo",
           {{"SelfID", Client()}, {"ParentID", Prefix() + "KC"}, {"LongName", Prefix() + "客户"}});
    Insert("StockInfo",
           {{"SelfID", Stock()}, {"ParentID", Prefix() + "SC"}, {"LongName", Prefix() + "仓库"}});
    Insert("AccountInfo",
           {{"SelfID", Account()}, {"ParentID", Prefix() + "AC"}, {"LongName", Prefix() + "现金"}});
    Insert("WareInfo", {{"SelfID", Ware()},
                        {"ParentID", Prefix() + "WC"},
                        {"CodeName", Prefix() + "P1"},
                        {"LongName", Prefix() + "商品"},
                        {"IntoPrice", 10.0}});
    // 100 pieces worth 1000 make a cost of 10 each, the same as the ware's IntoPrice; the posted
    // sale below expects that 10 as its CostPrice.
    Insert("StockWare", {{"StockID", Stock()}, {"WareID", Ware()}, {"Quantity", 100.0}, {"SumTo", 1000.0}});
  }

  // Runs after failed tests as well. Rows are found by the prefix rather than by bill id, so bills
  // that a test never learned the id of are removed too.
  void TearDown() override {
    const auto like = Prefix() + "%";
    for (const char* table : kLineTables) {
      const std::string master =
          std::string(table) == "BillDetailOrder" ? "BillMasterOrder" : "BillMasterAll";
      // Colour-size rows are found through their bill's master, so they must go while the masters
      // still exist; the masters are deleted in the last loop. BillDetailAccount is left out of
      // this step.
      if (std::string(table) != "BillDetailAccount")
        Sql(std::string("DELETE FROM ") + table + "ColorSize WHERE BillID IN (SELECT BillID FROM " + master +
                " WHERE ClientID LIKE ?)",
            {like});
      Sql(std::string("DELETE FROM ") + table + " WHERE ClientID LIKE ?", {like});
    }
    for (const char* table : kSerialTables)
      Sql(std::string("DELETE FROM ") + table + " WHERE ClientID LIKE ?", {like});
    for (const auto& [table, column] :
         {std::pair{"StockWareChange", "WareID"}, std::pair{"StockWare", "WareID"},
          std::pair{"ClientDetailInfo", "ClientID"}, std::pair{"AccountDetailInfo", "AccountID"},
          std::pair{"MoneyLinkBill", "ClientID"}, std::pair{"BillMasterAll", "ClientID"},
          std::pair{"BillMasterOrder", "ClientID"}, std::pair{"ClientInfo", "SelfID"},
          std::pair{"StockInfo", "SelfID"}, std::pair{"AccountInfo", "SelfID"},
          std::pair{"WareInfo", "SelfID"}})
      Sql(std::string("DELETE FROM ") + table + " WHERE " + column + " LIKE ?", {like});
  }

  // For process 471 this is "T471-". The closing hyphen keeps the pattern "T471-%" from matching
  // the rows of process 4711.
  static std::string Prefix() { return "T" + std::to_string(::getpid()) + "-"; }
  static std::string Client() { return Prefix() + "K1"; }
  static std::string Stock() { return Prefix() + "S1"; }
  static std::string Account() { return Prefix() + "A1"; }
  static std::string Ware() { return Prefix() + "P1"; }

  static void Insert(const std::string& table, const db::SqlParams& columns) {
    testkit::StandinInsert(kDB, table, columns);
  }
  static void Sql(const std::string& pgSql, const std::vector<db::SqlValue>& params = {}) {
    testkit::StandinSql(kDB, pgSql, params);
  }
  static std::string Text(const std::string& pgSql, const std::vector<db::SqlValue>& params = {}) {
    return testkit::StandinText(kDB, pgSql, params);
  }
  static double Number(const std::string& pgSql, const std::vector<db::SqlValue>& params = {}) {
    const auto text = Text(pgSql, params);
    // An empty answer counts as 0, because std::stod would throw on it. A balance that has no row
    // yet can therefore be compared with 0.
    return text.empty() ? 0 : std::stod(text);
  }

  // A goods line of the test's ware: `quantity` pieces at `price`.
  static Json Line(double quantity, double price = 20) {
    return {{"wareid", Ware()},
            {"stockid", Stock()},
            {"quantity", quantity},
            {"price", price},
            {"sumto", quantity * price},
            {"discountsumto", quantity * price},
            {"taxsumto", quantity * price},
            {"orientation", 1002},
            {"discount", 1}};
  }
  // A bill of the test's partner and stock.
  static Json Bill(int billType, int draft, Json lines) {
    return {{"billtype", billType},     {"billid", 0},
            {"draft", draft},           {"date", "2026-12-17"},
            {"clientid", Client()},     {"stockid", Stock()},
            {"personid", "0000100001"}, {"detail", std::move(lines)}};
  }
  static Json Save(const Json& data) { return server_->Call("saveBill", data, kCaller); }

  // Sums over all stocks, but the ware is the test's own and starts in just one.
  static double StockHeld() {
    return Number("SELECT sum(Quantity) FROM StockWare WHERE WareID = ?", {Ware()});
  }
  static double Receivable() {
    return Number("SELECT ReceiveSumTo FROM ClientDetailInfo WHERE ClientID = ? AND CompanyID = '00001'",
                  {Client()});
  }
  // Counts sale, retail and receipt masters, drafts included; orders are stored in BillMasterOrder
  // and don't show up here.
  static std::string Bills() {
    return Text("SELECT count(*) FROM BillMasterAll WHERE ClientID = ?", {Client()});
  }

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> SaveBillTest::server_;

// Follows one posted sale through every table it should reach, with a line that has colour-size
// and serial rows next to a plain one.
TEST_F(SaveBillTest, APostedSaleTakesStockAndAddsToTheReceivable) {
  Json line = Line(3);
  // The colour-size quantity equals the line's 3, so the check on BillDetailSellColorSize below
  // can expect exactly -3 from this line alone.
  line["colorsize"] = Json::array({{{"colorid", "00001"}, {"sizeid", "00002"}, {"quantity", 3}}});
  line["serialno"] = Json::array({{{"serialno", Prefix() + "SN1"}}, {{"serialno", Prefix() + "SN2"}}});
  const auto reply = Save(Bill(115, 2, Json::array({line, Line(2)})));
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const int id = reply["result"]["billid"].get<int>();
  EXPECT_GT(id, 0);

  // The master was saved with 3, to be posted; 2 shows that the posting has finished.
  EXPECT_EQ(Text("SELECT Draft FROM BillMasterAll WHERE BillID = ?", {std::int64_t{id}}), "2");
  // 100 - 3 - 2 = 95.
  EXPECT_EQ(StockHeld(), 95);
  EXPECT_EQ(Receivable(), 100) << "5 pieces at 20";
  EXPECT_EQ(
      Text("SELECT string_agg(Quantity::integer || '@' || CostPrice::integer, ',' ORDER BY BillDetailID) "
           "FROM BillDetailSell WHERE BillID = ?",
           {std::int64_t{id}}),
      "-3@10,-2@10")
      << "posted sales lines are negative, at the stock's cost";
  // Posting has to move the lines out of the draft table, not copy them.
  EXPECT_EQ(Text("SELECT count(*) FROM BillDetailDraft WHERE BillID = ? AND ClientID = ?",
                 {std::int64_t{id}, Client()}),
            "0");
  EXPECT_EQ(
      Text("SELECT sum(Quantity)::integer FROM BillDetailSellColorSize WHERE BillID = ?", {std::int64_t{id}}),
      "-3");
  EXPECT_EQ(
      Text("SELECT string_agg(SerialNo || ':' || Tag, ',' ORDER BY ID) FROM BillSerialTable WHERE BillID = ? "
           "AND ClientID = ?",
           {std::int64_t{id}, Client()}),
      Prefix() + "SN1:2," + Prefix() + "SN2:2");

  // Asks the server for the same stock, so that what the phone is shown agrees with the table read
  // above.
  const auto stock =
      server_->Call("queryStockWare", {{"stockid", Stock()}, {"searchstr", Prefix() + "P1"}}, kCaller);
  ASSERT_EQ(stock["error_code"], 0) << stock.dump();
  EXPECT_EQ(testkit::Num(stock["result"]["foot"]["quantity"]), 95) << stock.dump();
}

TEST_F(SaveBillTest, ADraftKeepsItsLinesAndMovesNothing) {
  const auto reply = Save(Bill(115, 0, Json::array({Line(4)})));
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto id = std::int64_t{reply["result"]["billid"].get<int>()};
  EXPECT_EQ(Text("SELECT Draft FROM BillMasterAll WHERE BillID = ?", {id}), "0");
  // Draft lines keep the sign they were sent with; only the posted sale turns them negative.
  EXPECT_EQ(Text("SELECT Quantity::integer FROM BillDetailDraft WHERE BillID = ?", {id}), "4");
  EXPECT_EQ(StockHeld(), 100);

  // Saved again with other lines, it keeps its id and only the new lines.
  Json change = Bill(115, 0, Json::array({Line(7), Line(1)}));
  // The stored id sends the second save down the update path, where the old lines are deleted
  // first. Without that step the list would read 4,7,1 instead of 7,1.
  change["billid"] = id;
  const auto again = Save(change);
  ASSERT_EQ(again["error_code"], 0) << again.dump();
  EXPECT_EQ(again["result"]["billid"], id);
  EXPECT_EQ(Text("SELECT string_agg(Quantity::integer::text, ',' ORDER BY BillDetailID) FROM BillDetailDraft "
                 "WHERE BillID = ?",
                 {id}),
            "7,1");
  EXPECT_EQ(Bills(), "1");
}

// Both bills are saved in one test so that the stock check at the end also shows that the order
// took nothing.
TEST_F(SaveBillTest, OrdersAndRetailSalesUseTheirOwnTables) {
  auto order = Bill(114, 2, Json::array({Line(6)}));
  auto reply = Save(order);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto orderID = std::int64_t{reply["result"]["billid"].get<int>()};
  EXPECT_EQ(Text("SELECT Draft FROM BillMasterOrder WHERE BillID = ? AND ClientID = ?", {orderID, Client()}),
            "2");
  // Unlike a sale's, an order's posted line stays positive.
  EXPECT_EQ(Text("SELECT Quantity::integer FROM BillDetailOrder WHERE BillID = ?", {orderID}), "6");
  EXPECT_EQ(StockHeld(), 100) << "an order moves no goods";

  auto retail = Bill(117, 2, Json::array({Line(2)}));
  // This id selects the retail insert. Since it isn't 0, the save also runs the deletion of old
  // lines, on a bill that has none.
  retail["billid"] = -100;
  retail["printcount"] = 1;
  reply = Save(retail);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto retailID = std::int64_t{reply["result"]["billid"].get<int>()};
  EXPECT_EQ(Text("SELECT Quantity::integer FROM BillDetailRetail WHERE BillID = ?", {retailID}), "-2");
  // The 1 is "printcount", written as the last step of the save, after the posting has succeeded.
  EXPECT_EQ(Text("SELECT Draft || ',' || PrintCount FROM BillMasterAll WHERE BillID = ?", {retailID}), "2,1");
  // 100 - 2 = 98; the order's 6 pieces are not in it.
  EXPECT_EQ(StockHeld(), 98);
}

TEST_F(SaveBillTest, AWareWithoutCostIsPostedOnceItsLinesAcceptIt) {
  // Both sources of a cost are cleared, the stock's value and the ware's IntoPrice, while the 100
  // pieces stay. The posting is then refused for the cost and not for the quantity.
  Sql("UPDATE StockWare SET SumTo = 0 WHERE WareID = ?", {Ware()});
  Sql("UPDATE WareInfo SET IntoPrice = 0 WHERE SelfID = ?", {Ware()});
  const auto reply = Save(Bill(115, 2, Json::array({Line(1), Line(2)})));
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(Bills(), "1") << "the repeated save changed the bill the first one stored";
  // Both lines are of the same ware, so a single refusal marks them together and the second run
  // posts.
  EXPECT_EQ(
      Text("SELECT string_agg(ForceZeroCost::text, ',') FROM BillDetailSell WHERE ClientID = ?", {Client()}),
      "1,1");
  EXPECT_EQ(StockHeld(), 97);
}

TEST_F(SaveBillTest, PostingRefusalsLeaveTheBillAsADraft) {
  // The two cases are refused for different reasons, but each must leave the same traces: a stored
  // master, its line, and no movement.
  const struct {
    const char* what;
    Json data;
    std::string msg;
  } cases[] = {
      {"not enough stock", Bill(115, 2, Json::array({Line(101)})),
       "在过帐时发生下列错误，不能过帐。\r错误类型：库存数量不够\r商品编号：" + Prefix() + "P1\r商品全名：" +
           Prefix() + "商品"},
      {"a receipt whose lines do not make its amount",
       [] {
         // The receipt has one line of 300, while its master is given 500 just below; the
         // difference is what the posting refuses.
         auto receipt =
             Bill(171, 2, Json::array({{{"accountid", Account()}, {"sumto", 300}, {"orientation", 1001}}}));
         receipt["sumto"] = 500;
         return receipt;
       }(),
       "在过帐时发生下列错误，不能过帐。\r错误类型：收款金额和付款金额不等"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = Save(c.data);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
    EXPECT_EQ(reply["result"], Json::object());
  }
  // 3 is the state a bill is saved in before posting. The masters survive because the transaction
  // was committed before the posting was tried.
  EXPECT_EQ(Text("SELECT string_agg(Draft::text, ',') FROM BillMasterAll WHERE ClientID = ?", {Client()}),
            "3,3")
      << "both stay unposted drafts with their lines";
  // One line from each of the two bills.
  EXPECT_EQ(Text("SELECT count(*) FROM BillDetailDraft WHERE ClientID = ?", {Client()}), "2");
  EXPECT_EQ(StockHeld(), 100);
  EXPECT_EQ(Number("SELECT SumTo00 FROM AccountDetailInfo WHERE AccountID = ?", {Account()}), 0);
}

TEST_F(SaveBillTest, AFailingLineLeavesNothingOfTheSave) {
  Json bad = Line(1);
  bad["wareid"] = Prefix() + "NO-SUCH-WARE";
  // The failing line comes last, so there is a master and there are good lines ahead of it to be
  // taken back.
  auto reply = Save(Bill(115, 2, Json::array({Line(1), Line(2), bad})));
  EXPECT_EQ(reply["msg"], "保存单据明细失败！-1");
  EXPECT_EQ(Bills(), "0") << "no master without its lines";
  EXPECT_EQ(Text("SELECT count(*) FROM BillDetailDraft WHERE ClientID = ?", {Client()}), "0");

  // A changed bill whose new lines fail keeps its old ones.
  reply = Save(Bill(115, 0, Json::array({Line(5)})));
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  Json change = Bill(115, 0, Json::array({Line(1), Line(2), bad}));
  change["billid"] = reply["result"]["billid"];
  // By the time the line fails, the old line of 5 has been deleted in the same transaction. Its
  // return shows that the deletion is undone together with the new lines.
  EXPECT_EQ(Save(change)["msg"], "保存单据明细失败！-1");
  EXPECT_EQ(Text("SELECT string_agg(Quantity::integer::text, ',') FROM BillDetailDraft WHERE ClientID = ?",
                 {Client()}),
            "5");
}

TEST_F(SaveBillTest, BadRequestsAreRefusedAndWriteNothing) {
  // Two good bills are stored first, because the last cases need a posted bill and a draft to
  // point at. The totals at the end are measured against them.
  const auto posted = Save(Bill(115, 2, Json::array({Line(1)})));
  ASSERT_EQ(posted["error_code"], 0) << posted.dump();
  const auto draft = Save(Bill(115, 0, Json::array({Line(1)})));
  ASSERT_EQ(draft["error_code"], 0) << draft.dump();
  // Takes the bill by value, so `sale` stays unchanged from case to case and calls can be nested
  // to replace two members.
  const auto with = [](Json data, const char* member, Json value) {
    data[member] = std::move(value);
    return data;
  };
  const auto sale = Bill(115, 0, Json::array({Line(1)}));
  Json textQuantity = Line(1);
  // CheckLines looks only at the shape of the lines, so this text gets past it and is met after
  // the master has been written. The unchanged bill count shows that this master doesn't stay.
  textQuantity["quantity"] = "abc";
  const struct {
    const char* what;
    Json data;
    std::string msg;
  } cases[] = {
      {"no lines", with(sale, "detail", nullptr), "单据明细不能为空！"},
      {"empty lines", with(sale, "detail", Json::array()), "单据明细不能为空！"},
      {"lines that are no array", with(sale, "detail", "x"), "单据明细必须是数组！"},
      {"a line that is no object", with(sale, "detail", Json::array({Line(1), 5})),
       "单据明细第2行不是对象！"},
      {"a draft state of 5", with(sale, "draft", 5), "单据状态只能是0（草稿）或2（过帐）！"},
      {"a quantity that is no number", with(sale, "detail", Json::array({textQuantity})),
       "'abc' is not a valid floating point value"},
      {"a bill that does not exist", with(sale, "billid", 987654321), "保存单据失败！-102"},
      {"a posted bill", with(sale, "billid", posted["result"]["billid"]), "保存单据失败！-2"},
      {"a bill of another type", with(with(sale, "billtype", 116), "billid", draft["result"]["billid"]),
       "保存单据失败！-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = Save(c.data);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_EQ(reply["msg"], c.msg);
  }
  // Only the posted bill and the draft from the start of the test; the posted one took the single
  // piece missing from 99.
  EXPECT_EQ(Bills(), "2");
  EXPECT_EQ(StockHeld(), 99);
}

// If one sale overwrote the other's stock, 97 or 96 would be left instead of 100 - 3 - 4 = 93; the
// receivable of 140 is 7 pieces at 20.
TEST_F(SaveBillTest, TwoSalesOfOneWareAtOnceAreBothCounted) {
  Json replies[2];
  // Each thread writes its own element of `replies`, and both are joined before anything is read,
  // so no lock is needed.
  std::thread first([&] { replies[0] = Save(Bill(115, 2, Json::array({Line(3)}))); });
  std::thread second([&] { replies[1] = Save(Bill(115, 2, Json::array({Line(4)}))); });
  first.join();
  second.join();
  EXPECT_EQ(replies[0]["error_code"], 0) << replies[0].dump();
  EXPECT_EQ(replies[1]["error_code"], 0) << replies[1].dump();
  EXPECT_EQ(StockHeld(), 93);
  EXPECT_EQ(Receivable(), 140);
}

TEST_F(SaveBillTest, APaymentIsPostedAndLinkedToTheBillItPays) {
  const auto sale = Save(Bill(115, 2, Json::array({Line(5)})));
  ASSERT_EQ(sale["error_code"], 0) << sale.dump();
  // Both arguments are Json, so that the cases at the end can send a text as the amount.
  const auto pay = [&](Json billID, Json amount) {
    return server_->Call("savePay",
                         {{"date", "2026-12-17"},
                          {"clientid", Client()},
                          {"personid", "0000100001"},
                          {"accountid", Account()},
                          {"sumto", std::move(amount)},
                          {"billid", std::move(billID)}},
                         kCaller);
  };
  // This counter is kept per bill type and is not the test's own, so the check below holds only if
  // no other receipt is numbered in between.
  const auto before = Text("SELECT LastValue FROM BillNumberSequence WHERE BillType = 171");

  auto reply = pay(sale["result"]["billid"], 60);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(reply["result"], Json::object());
  EXPECT_EQ(Receivable(), 40) << "100 sold, 60 paid";
  EXPECT_EQ(Number("SELECT SumTo00 FROM AccountDetailInfo WHERE AccountID = ?", {Account()}), 60);
  EXPECT_EQ(Text("SELECT BillID || ':' || SumTo::integer FROM MoneyLinkBill WHERE ClientID = ?", {Client()}),
            std::to_string(sale["result"]["billid"].get<int>()) + ":60");
  // The payment takes exactly one number.
  EXPECT_EQ(std::stoi(Text("SELECT LastValue FROM BillNumberSequence WHERE BillType = 171")),
            std::stoi(before) + 1);

  // With bill id 0 the receivable still falls, from 40 to 30, but no link is added: the count
  // stays at the 1 from the first payment.
  reply = pay(0, 10);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(Receivable(), 30);
  EXPECT_EQ(Text("SELECT count(*) FROM MoneyLinkBill WHERE ClientID = ?", {Client()}), "1");

  // A link that fails is a failure, and says the receipt is posted.
  reply = pay(987654321, 5);
  EXPECT_EQ(reply["error_code"], -102001);
  EXPECT_NE(reply["msg"].get<std::string>().find("收款单已过帐"), std::string::npos) << reply.dump();
  // The receipt stays posted although its link failed: 30 - 5 = 25.
  EXPECT_EQ(Receivable(), 25);

  for (const auto& amount : {Json(0), Json(-5), Json("abc")}) {
    reply = pay(0, amount);
    EXPECT_EQ(reply["error_code"], -102001) << amount;
  }
  // The payments of 60, 10 and 5. The three refused amounts must not leave a master behind, not
  // even a draft.
  EXPECT_EQ(Text("SELECT count(*) FROM BillMasterAll WHERE ClientID = ? AND BillType = 171", {Client()}),
            "3");
}

}  // namespace
}  // namespace torvik
