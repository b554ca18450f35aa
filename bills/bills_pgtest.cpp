// Bill settings, posting and the cash/bank account filter against the PostgreSQL stand-in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bills/bill_kinds.h"
#include "bills/cash_bank.h"
#include "bills/posting.h"
#include "core/sys_public.h"
#include "core/text.h"
#include "testkit/capture_log.h"
#include "testkit/standin.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testkit::kDemoDB;
using testkit::kDemoDB2;
// The bills these tests post live in torvik_demo: the bill list's tests count torvik_demo2's bills.
constexpr const char* kBillsDB = testkit::kDemoDB;

constexpr const char* kBoss = "0000100001";     // sees everything
constexpr const char* kLimited = "0000100002";  // may not see ware 00001000010000200002 nor account 建设银行
constexpr const char* kHiddenWare = "00001000010000200002";
constexpr const char* kWare = "00001000010000100001";

// The static members are shared by every test of the suite, so captured log entries pile up from
// test to test. A test that checks the log therefore notes LogSize() first and passes it to
// Logged(). Bills go in through InsertBill(), which registers them for TearDown().
class BillsTest : public ::testing::Test {
 protected:
  // The order matters: the options need the directory's path, and the log capture needs the log of
  // a finished TSysPublic. The pool is initialised last, with the capture already in place.
  static void SetUpTestSuite() {
    const auto standin = testkit::Standin::FromEnvironment();
    dir_ = new testkit::TempDir();
    TSysPublicOptions options;
    options.dataPath = dir_->Path();
    options.settings.Set("DBDriver", "PostgreSQL Unicode");
    options.settings.Set("DBDialect", "postgresql");
    options.settings.Set("SecretKeyFile", (*dir_ / "secret.key").string());
    sys_ = new TSysPublic(std::move(options));
    log_ = new testkit::CapturedLog(sys_->Log());
    sys_->SqlPool().Init(standin.DBUrl(), standin.user, standin.password, "VK");
  }
  // Frees in the reverse order of creation, because the capture was built on sys_'s log and sys_
  // was given paths inside the directory.
  static void TearDownTestSuite() {
    delete log_;
    delete sys_;
    delete dir_;
  }
  // Only this test's own bills go: tests of other processes run against the same database.
  void TearDown() override {
    // GoogleTest calls this even when an ASSERT ended the test body early, so bills of a failed
    // test are removed too.
    auto q = sys_->SqlPool().PopQuery(kBillsDB);
    // A table name cannot be a bound value, so it is joined into the text; the id is bound.
    for (const auto& [table, id] : inserted_)
      q->Execute("DELETE FROM " + table + " WHERE BillID = :id", {{"id", std::int64_t{id}}});
    // The list is static and outlives the fixture object, so without this the next test would try
    // to delete the same ids again.
    inserted_.clear();
  }

  static TSysPublic& Sys() { return *sys_; }

  // Entries logged under `type` since the test began.
  static std::vector<std::string> Logged(const std::string& type, std::size_t from) {
    // `from` is an index into the whole log, not into the entries of one type: with 5 entries
    // before the call and 7 after it, only entries 5 and 6 are examined.
    std::vector<std::string> texts;
    const auto entries = log_->Entries();
    for (std::size_t i = from; i < entries.size(); ++i)
      if (entries[i].type == type) texts.push_back(entries[i].text);
    return texts;
  }
  static std::size_t LogSize() { return log_->Entries().size(); }

  // A bill master row of kBillsDB; answers its BillID.
  static int InsertBill(const char* table, int billType, const std::string& memo) {
    const int id = testkit::InsertStandinBill(kBillsDB, table, billType, memo);
    // Registered at once, so the row is cleaned up whatever the rest of the test does.
    inserted_.emplace_back(table, id);
    return id;
  }
  // Answers -1 when there is no such row, which keeps a missing bill apart from an unposted one,
  // whose Draft is 0. The id is the positive BillID, for order bills as well.
  static int DraftOf(const char* table, int billID) {
    auto q = sys_->SqlPool().PopQuery(kBillsDB);
    if (q->Open(std::string("SELECT Draft FROM ") + table + " WHERE BillID = :id",
                {{"id", std::int64_t{billID}}}) < 1)
      return -1;
    q->Rows().First();
    return static_cast<int>(q->Rows().AsInt64(0));
  }
  // One column of a base table row, read without any operator view.
  static std::string BaseField(const std::string& table, const std::string& field, const std::string& id) {
    // Reads kDemoDB2, the database the message tests query. No row gives an empty string, so a
    // caller must rule that out before using the result as an expected value.
    auto q = sys_->SqlPool().PopQuery(kDemoDB2);
    if (q->Open("SELECT " + field + " FROM " + table + " WHERE SelfID = :id", {{"id", id}}) < 1) return {};
    q->Rows().First();
    return q->Rows().AsText(0);
  }

  // Plain pointers, so that the objects live exactly from SetUpTestSuite to TearDownTestSuite and
  // not until static destruction.
  static testkit::TempDir* dir_;
  static TSysPublic* sys_;
  static testkit::CapturedLog* log_;
  static std::vector<std::pair<std::string, int>> inserted_;  // (table, BillID) of this test's bills
};

testkit::TempDir* BillsTest::dir_ = nullptr;
TSysPublic* BillsTest::sys_ = nullptr;
testkit::CapturedLog* BillsTest::log_ = nullptr;
std::vector<std::pair<std::string, int>> BillsTest::inserted_;

// ---- Settings.

TEST_F(BillsTest, SystemValues) {
  // The last three names have no setting and must give "". The one with quotes shows that a name
  // is compared as a plain value: taken as SQL text, its OR part would be true for any row.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"SaleDefaultTaxRate", "13"}, {"BillNumberNewBill", "0"}, {"NoSuchSetting", ""}, {"", ""},
      {"x' OR '1'='1", ""},
  };
  const auto before = LogSize();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getSystemValue(Sys(), kDemoDB2, c.name), c.value);
  }
  // Compared as a number, so the test does not depend on how the rate is written in the table.
  EXPECT_EQ(StringToDouble(getSystemValue(Sys(), kDemoDB, "BuyDefaultTaxRate")), 13);
  // Both setting readers log their failures under "getBillNumber". A name without a row is an
  // ordinary answer, not a failure, so nothing may appear there.
  EXPECT_TRUE(Logged("getBillNumber", before).empty());
}

TEST_F(BillsTest, UserOptions) {
  const struct {
    int id;
    bool on;
  } cases[] = {
      {2, true},     // stats 1
      {47, true},    // stats 1
      {8, false},    // stats 0
      {192, false},  // stats 2 is not "on"
      {3, false},    // no row
      {-1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(getUserOption(Sys(), kDemoDB2, c.id), c.on);
  }
}

TEST_F(BillsTest, UserOptionReadsTheRowItNames) {
  auto q = Sys().SqlPool().PopQuery(kDemoDB2);
  // The brackets are needed because ORDER is a reserved word. The shared Memo text lets one DELETE
  // remove both rows.
  q->Execute(
      "INSERT INTO UserOption ([order], stats, Memo) VALUES (9001, 1, 'bills_pgtest'), (9002, 2, "
      "'bills_pgtest')");
  // Both answers are kept in locals so that the rows are already deleted when the checks run.
  const bool on = getUserOption(Sys(), kDemoDB2, 9001);
  const bool two = getUserOption(Sys(), kDemoDB2, 9002);
  q->Execute("DELETE FROM UserOption WHERE Memo = 'bills_pgtest'");
  EXPECT_TRUE(on);
  EXPECT_FALSE(two);
  EXPECT_FALSE(getUserOption(Sys(), kDemoDB2, 9001)) << "the row is gone: nothing is cached";
}

TEST_F(BillsTest, FailedSettingReadsAreLoggedAndAnswerNothing) {
  const struct {
    const char* database;
    const char* logged;  // part of the logged message
  } cases[] = {
      {"no_such_db", "连接数据库失败"},  // a database the pool does not list
      {"master", "systemoption"},        // a database without the settings tables
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database);
    auto before = LogSize();
    EXPECT_EQ(getSystemValue(Sys(), c.database, "SaleDefaultTaxRate"), "");
    auto logged = Logged("getBillNumber", before);
    // ASSERT rather than EXPECT, since logged[0] is read next and an empty vector has no such
    // element.
    ASSERT_EQ(logged.size(), 1u);
    // Both sides are lower-cased because the database's message may spell the table name in
    // another case.
    EXPECT_THAT(ToLowerAscii(logged[0]), HasSubstr(ToLowerAscii(c.logged)));

    // Measured again, otherwise the entry of the first read would be counted with the second.
    before = LogSize();
    // Option 2 is on in kDemoDB2, as UserOptions shows, so false here comes from the failed read
    // and not from a stored value.
    EXPECT_FALSE(getUserOption(Sys(), c.database, 2));
    logged = Logged("getBillNumber", before);
    ASSERT_EQ(logged.size(), 1u);
  }
  // The borrowed query went back even after the failure.
  EXPECT_EQ(getSystemValue(Sys(), kDemoDB2, "SaleDefaultTaxRate"), "13");
}

// ---- Posting.

TEST_F(BillsTest, PostingASaleRunsTheOrdinaryProcedureAndLeavesTheOutArguments) {
  const int id = InsertBill("BillMasterAll", 115, "bills_pgtest sale");
  auto proc = Sys().SqlPool().PopPro(kBillsDB);
  // Four different non-empty texts, so that an argument set to "", or swapped with another, would
  // be noticed.
  std::string ware = "keep-w", client = "keep-c", account = "keep-a", stock = "keep-s";
  EXPECT_EQ(UpdateBillTransfer(*proc, kBoss, "00001", 1, 115, id, 0, ware, client, account, stock), 0);
  // The return value can still be read from the procedure object after UpdateBillTransfer has
  // answered it.
  EXPECT_EQ(GetProcResult(*proc), 0);
  // Read back through a separate query, which shows that the change reached the database and is
  // not just a result code of 0.
  EXPECT_EQ(DraftOf("BillMasterAll", id), kDraftPosted);
  EXPECT_EQ(ware, "keep-w");
  EXPECT_EQ(client, "keep-c");
  EXPECT_EQ(account, "keep-a");
  EXPECT_EQ(stock, "keep-s");
}

TEST_F(BillsTest, PostingAnOrderRunsTheOrderProcedure) {
  // The bill kind selects the procedure, not the sign of the id: the same -id gives -102 with kind
  // 115 and 0 with kind 114.
  const int id = InsertBill("BillMasterOrder", 114, "bills_pgtest order");
  auto proc = Sys().SqlPool().PopPro(kBillsDB);
  std::string w, c, a, s;
  // The ordinary procedure does not know the order bill, whichever way it is addressed.
  EXPECT_EQ(UpdateBillTransfer(*proc, kBoss, "00001", 0, 115, -id, 0, w, c, a, s), -102);
  // Checked between the two calls, so that the posted state below can only come from the second
  // one.
  EXPECT_EQ(DraftOf("BillMasterOrder", id), 0);
  // The order procedure addresses order bills by the negated id.
  EXPECT_EQ(UpdateBillTransfer(*proc, kBoss, "00001", 0, 114, -id, 0, w, c, a, s), 0);
  EXPECT_EQ(DraftOf("BillMasterOrder", id), kDraftPosted);
}

TEST_F(BillsTest, NegativeCodesCopyTheReportedIds) {
  // The memo tells the posting procedure how to fail. "FAIL:-52:" sets the code, and the four
  // parts after it come back in the order ware, client, account, stock.
  const int id =
      InsertBill("BillMasterAll", 115, std::string("FAIL:-52:") + kWare + ":SN-77:0000100001:0000100001");
  auto proc = Sys().SqlPool().PopPro(kBillsDB);
  std::string ware = "w", client = "c", account = "a", stock = "s";
  EXPECT_EQ(UpdateBillTransfer(*proc, kBoss, "00001", 0, 115, id, 0, ware, client, account, stock), -52);
  EXPECT_EQ(GetProcResult(*proc), -52);
  EXPECT_EQ(ware, kWare);
  // The out arguments do not hold an id for every code: with -52 the client argument carries a
  // serial number.
  EXPECT_EQ(client, "SN-77");
  EXPECT_EQ(account, "0000100001");
  EXPECT_EQ(stock, "0000100001");
  EXPECT_EQ(DraftOf("BillMasterAll", id), 0) << "a failed posting leaves the draft";

  // The arguments go into GetErrorMessage in the order posting filled them, and the text for -52
  // prints the client argument as the serial number.
  auto query = Sys().SqlPool().PopQuery(kDemoDB2);
  EXPECT_EQ(GetErrorMessage(*query, kBoss, -52, ware, client, account, stock, kBoss),
            "在过帐时发生下列错误，不能过帐。\r错误类型：库存中已经存在相同的序列号!\r序列号为：SN-77");

  // An unknown bill: the database's ids (empty) replace what the caller held.
  ware = "w";
  EXPECT_EQ(UpdateBillTransfer(*proc, kBoss, "00001", 0, 115, 987654321, 0, ware, client, account, stock),
            -102);
  // `client` still held "SN-77" from the posting before, so an empty value proves it was
  // overwritten. After a result of 0 the arguments stay as they were, as the sale test shows.
  EXPECT_EQ(ware, "");
  EXPECT_EQ(client, "");
}

TEST_F(BillsTest, ProcedureWithoutReturnValueGivesMinusOne) {
  // A missing return value must not look like 0, which callers take as a successful posting.
  auto proc = Sys().SqlPool().PopPro(kBillsDB);
  proc->Prepare("P_TestNumbers");
  proc->AddIn("@Count", std::int64_t{2});
  proc->ExecProc();
  EXPECT_EQ(GetProcResult(*proc), -1);
}

TEST_F(BillsTest, ErrorMessagesNameTheRecordsTheOperatorSees) {
  const std::string P = "在过帐时发生下列错误，不能过帐。\r";
  // The expected texts are read from the base tables instead of being written here, so the test
  // does not depend on the wording of the demo records.
  const auto wareCode = BaseField("WareInfo", "CodeName", kWare);
  const auto wareName = BaseField("WareInfo", "LongName", kWare);
  const auto hiddenCode = BaseField("WareInfo", "CodeName", kHiddenWare);
  const auto clientName = BaseField("ClientInfo", "LongName", "0000100001");
  const auto accountName = BaseField("AccountInfo", "LongName", "000010000200002");
  const auto stockName = BaseField("StockInfo", "LongName", "0000100002");
  // With an empty name the expected message would equal the one for a hidden or unknown record,
  // and the checks below could no longer tell these cases apart.
  ASSERT_FALSE(wareCode.empty() || wareName.empty() || hiddenCode.empty() || clientName.empty() ||
               accountName.empty() || stockName.empty());

  auto q = Sys().SqlPool().PopQuery(kDemoDB2);
  // Each code looks at one kind of record: -1 and -99 at the ware, -133 at the client, -134 at the
  // account and -135 at the stock. The other ids are passed empty.
  EXPECT_EQ(GetErrorMessage(*q, kBoss, -1, kWare, "", "", "", ""),
            P + "错误类型：库存数量不够\r商品编号：" + wareCode + "\r商品全名：" + wareName);
  EXPECT_EQ(GetErrorMessage(*q, kBoss, -133, "", "0000100001", "", "", ""),
            P + "错误类型：单位已经删除，或者分类，不能过帐!\r单位：" + clientName);
  EXPECT_EQ(GetErrorMessage(*q, kBoss, -134, "", "", "000010000200002", "", ""),
            P + "错误类型：科目已经删除，或者分类，不能过帐!\r科目：" + accountName);
  EXPECT_EQ(GetErrorMessage(*q, kBoss, -135, "", "", "", "0000100002", ""),
            P + "错误类型：仓库已经删除，或者分类，不能过帐!\r仓库：" + stockName);

  // The limited operator may not see this ware or this stock: the names stay empty.
  EXPECT_EQ(GetErrorMessage(*q, kBoss, -99, kHiddenWare, "", "", "", ""),
            P + "错误类型：商品已经删除，或者分类，不能过帐!\r商品编号：" + hiddenCode + "\r商品名称：" +
                BaseField("WareInfo", "LongName", kHiddenWare));
  // Same code and same ware as the call before; only the operator differs, so the empty fields
  // come from that operator's rights. The labels stay in the message.
  EXPECT_EQ(GetErrorMessage(*q, kLimited, -99, kHiddenWare, "", "", "", ""),
            P + "错误类型：商品已经删除，或者分类，不能过帐!\r商品编号：\r商品名称：");
  EXPECT_EQ(GetErrorMessage(*q, kLimited, -135, "", "", "", "0000100002", ""),
            P + "错误类型：仓库已经删除，或者分类，不能过帐!\r仓库：");
  // Unknown ids and codes.
  EXPECT_EQ(GetErrorMessage(*q, kBoss, -1, "no-such-ware", "", "", "", ""),
            P + "错误类型：库存数量不够\r商品编号：\r商品全名：");
  // A code without a text of its own is printed as its number, and the ware passed along is not
  // mentioned.
  EXPECT_EQ(GetErrorMessage(*q, kBoss, -7, kWare, "", "", "", ""), P + "错误类型：-7");
}

// ---- Cash and bank accounts.

std::vector<std::string> Accounts(TSysPublic& sys, const char* database, const char* operatorID, int flag) {
  // Runs the filter in a real query, the way a caller would. The table must carry the alias A,
  // because the condition names A.SelfID.
  const auto cond = GetCashBankSql(sys, database, operatorID, flag);
  auto q = sys.SqlPool().PopQuery(database);
  // The caller's own condition and parameters sit beside the filter's.
  auto params = cond.params;
  params.emplace_back("Deleted", std::int64_t{0});
  // The sort gives a fixed order, which ElementsAreArray needs since it compares position by
  // position.
  q->Open("SELECT A.SelfID FROM F_AccountInfoEx() A WHERE A.Deleted = :Deleted AND " + cond.sql +
              " ORDER BY A.SelfID",
          params);
  std::vector<std::string> ids;
  auto& rows = q->Rows();
  for (rows.First(); !rows.Eof(); rows.Next()) ids.push_back(rows.AsText(0));
  return ids;
}

TEST_F(BillsTest, CashBankFlagsSelectTheirAccounts) {
  // The four bank ids share the prefix 0000100002, so a single LIKE pattern on the parent finds
  // the parent and its children.
  const std::vector<std::string> cash = {"0000100001"};
  const std::vector<std::string> bank = {"0000100002", "000010000200001", "000010000200002",
                                         "000010000200003"};
  // Sorts after joining because the query returns one sorted list, not one group per special
  // account. With flag 5, 0000100003 lands between the bank accounts and 0000200001.
  const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  const struct {
    const char* database;
    int flag;
    std::vector<std::string> ids;
  } cases[] = {
      {kDemoDB2, 0, join({cash, bank})},
      {kDemoDB2, 1, {"0000200001"}},
      {kDemoDB2, 2, {"0000200002"}},
      {kDemoDB2, 3, join({cash, bank, {"0000200001"}})},
      {kDemoDB2, 4, join({cash, bank, {"0000200002"}})},
      {kDemoDB2, 5, join({cash, bank, {"0000200001", "0000100003"}})},
      {kDemoDB, 5, join({cash, bank, {"0000200001"}})},  // no cash-coupon account here
      {kDemoDB2, 101, {"00003", "0000300001", "0000300002", "0000300003", "0000300004"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.database) + " flag " + std::to_string(c.flag));
    EXPECT_THAT(Accounts(Sys(), c.database, kBoss, c.flag), ElementsAreArray(c.ids));
  }
}

// Only 000010000200002 disappears; its parent 0000100002 and its siblings stay. The rights
// condition compares whole ids, while the account condition compares prefixes.
TEST_F(BillsTest, CashBankHidesTheAccountsTheOperatorMayNotSee) {
  EXPECT_THAT(Accounts(Sys(), kDemoDB2, kLimited, 0),
              ElementsAreArray({"0000100001", "0000100002", "000010000200001", "000010000200003"}));
  EXPECT_THAT(Accounts(Sys(), kDemoDB2, kLimited, 1), ElementsAreArray({"0000200001"}));
}

TEST_F(BillsTest, CashBankFailures) {
  auto before = LogSize();
  try {
    GetCashBankSql(Sys(), kDemoDB2, kBoss, 7);
    ADD_FAILURE() << "flag 7 must be refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "账户类型错误：7");
  }
  // The flag is checked before any database work and outside the logged block, so a wrong flag
  // leaves no entry.
  EXPECT_TRUE(Logged("GetCashBankSql", before).empty());

  // The first name fails when the query is borrowed, the second when the keys are looked up. Both
  // must end the same way: one log entry and a runtime_error with the same message.
  for (const char* database : {"no_such_db", "master"}) {
    SCOPED_TRACE(database);
    before = LogSize();
    try {
      GetCashBankSql(Sys(), database, kBoss, 0);
      ADD_FAILURE() << "a failed lookup must not give a condition";
    } catch (const std::invalid_argument&) {
      ADD_FAILURE() << "not a flag error";
    } catch (const std::runtime_error& e) {
      const auto logged = Logged("GetCashBankSql", before);
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_THAT(logged[0], HasSubstr(e.what()));
    }
  }
}

}  // namespace
}  // namespace torvik
