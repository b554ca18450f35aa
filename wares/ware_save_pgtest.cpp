// Saving wares over HTTP against the stand-in: a ware with units, prices and colour-size created and
// changed, the refusals that leave the stored ware as it was, and a failure made at each later step
// of a save, which must leave the ware exactly as it was before the request. On torvik_demo2, under a
// ware class of the test's own (ids beginning "T<pid>"), removed again when the test ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "testkit/phone_server.h"
#include "testkit/standin.h"

namespace torvik {
namespace {

using testkit::PhoneCaller;
using testkit::PhoneServer;

// The database goes into every helper call and into kCaller, so the requests and the direct checks
// look at the same data.
constexpr const char* kDB = testkit::kDemoDB2;
const PhoneCaller kCaller{.database = kDB};

// The server is shared by the tests, while the ware class and everything saved under it belong to
// one test: SetUp writes the class, TearDown deletes whatever carries the prefix. A test may
// therefore count on an empty class and need not clean up after itself.
class SaveWareTest : public ::testing::Test {
 protected:
  // The text given to PhoneServer settles the edition: the tests on this server see colour-size
  // rows written, the one that starts its own server with "ZZ" sees none.
  static void SetUpTestSuite() { server_ = std::make_unique<PhoneServer>("VK"); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // The class must be stored before a save, since NewWare names it as the parent and the ids of
    // the new wares are built on its id.
    testkit::StandinInsert(kDB, "WareInfo", {{"SelfID", Class()}, {"LongName", Prefix() + "类"}});
  }
  // gtest runs this after a failed assertion too, so a test that stops halfway leaves no rows and
  // no fail points for the next one. The hyphen that closes the prefix keeps processes apart:
  // "T12-%" does not match a row of "T123-".
  void TearDown() override {
    for (const auto& [table, column] :
         {std::pair{"WareInfo", "SelfID"}, std::pair{"WareMultiUnit", "WareID"},
          std::pair{"WareInfoColorSize", "WareID"}, std::pair{"WareInfoBarCode", "WareID"}})
      testkit::StandinSql(kDB, std::string("DELETE FROM ") + table + " WHERE " + column + " LIKE ?",
                          {Prefix() + "%"});
    testkit::StandinSql(kDB, "DELETE FROM TestFailPoints WHERE Code LIKE ?", {Prefix() + "%"});
  }

  // Ids, codes and barcodes of this test begin with this text.
  static std::string Prefix() { return "T" + std::to_string(::getpid()) + "-"; }
  // Wares created below the class have ids that begin with this one, which is how the deletion by
  // prefix reaches them.
  static std::string Class() { return Prefix() + "C"; }

  // A new ware of the test's class: three units (the base unit, 12 and 120 of it, the first two with
  // barcodes) and two colours.
  static Json NewWare(const std::string& code) {
    // Row 0 is the base unit, whose prices are kept on the ware record itself; rows 1 and 2 are
    // the extra units that go to WareMultiUnit. Barcodes are derived from the code, so wares with
    // different codes do not clash. Only colours (cstype 0) are named and no size, which leaves
    // the size to be filled in by the save.
    return {
        {"basictype", 308},
        {"parentid", Class()},
        {"code", code},
        {"name", code + "名"},
        {"barcode", code + "B"},
        {"standard", "500g"},
        {"brand", "测试牌"},
        {"warningup", 100},
        {"unit",
         Json::array({{{"unitid", "00001"},
                       {"unitrate", 1},
                       {"unitrownumber", 0},
                       {"unitbarcode", code + "B"},
                       {"prepprice1", 10},
                       {"minprice", 8}},
                      {{"unitid", "00002"},
                       {"unitrate", 12},
                       {"unitrownumber", 1},
                       {"unitbarcode", code + "U1"},
                       {"prepprice1", 110}},
                      {{"unitid", "00003"}, {"unitrate", 120}, {"unitrownumber", 2}, {"prepprice1", 1000}}})},
        {"colorsize", Json::array({{{"cstype", 0}, {"cstypeid", "00003"}, {"order", 1}},
                                   {{"cstype", 0}, {"cstypeid", "00004"}, {"order", 2}}})}};
  }

  static Json Save(const Json& data) { return server_->Call("saveBasic", data, kCaller); }

  // Saves NewWare(code); answers the ware's id.
  static std::string Created(const std::string& code) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
    // void.
    const auto reply = Save(NewWare(code));
    EXPECT_EQ(reply["error_code"], 0) << reply.dump();
    return reply["result"].value("id", "");
  }

  static std::string Text(const std::string& pgSql, const std::vector<db::SqlValue>& params = {}) {
    return testkit::StandinText(kDB, pgSql, params);
  }

  // Everything stored of ware `id`: its record, units, colours and sizes, barcodes, and its class's
  // size.
  static std::string Stored(const std::string& id) {
    // In PostgreSQL a NULL joined with || makes the whole text NULL, so each part that may have no
    // rows has its own coalesce. The rows are aggregated in a fixed order, so two texts differ
    // only when the stored data does. The class's NodeSum comes last and shows a save that changed
    // the class without leaving a ware.
    return Text(
        "SELECT coalesce((SELECT row_to_json(w)::text FROM WareInfo w WHERE w.SelfID = ?), 'no ware') || '|' "
        "|| "
        "coalesce((SELECT json_agg(u ORDER BY u.UnitRowNumber)::text FROM WareMultiUnit u WHERE u.WareID = "
        "?), '') "
        "|| '|' || coalesce((SELECT json_agg(c ORDER BY c.IndexID)::text FROM WareInfoColorSize c "
        "WHERE c.WareID = ?), '') || '|' || coalesce((SELECT json_agg(b ORDER BY b.IndexID)::text "
        "FROM WareInfoBarCode b WHERE b.WareID = ?), '') || '|' || (SELECT NodeSum FROM WareInfo WHERE "
        "SelfID = ?)",
        {id, id, id, id, Class()});
  }

  static std::unique_ptr<PhoneServer> server_;
};
std::unique_ptr<PhoneServer> SaveWareTest::server_;

TEST_F(SaveWareTest, ANewWareReadsBackWithItsUnitsColoursAndBarcodes) {
  const auto code = Prefix() + "N";
  const auto id = Created(code);
  // The class was empty, so its first ware gets the class id followed by "00001".
  EXPECT_EQ(id, Class() + "00001");

  const auto edit = server_->Call("getBasicEdit", {{"basicType", 308}, {"basicId", id}}, kCaller);
  ASSERT_EQ(edit["error_code"], 0) << edit.dump();
  const auto& ware = edit["result"];
  EXPECT_EQ(ware["name"], code + "名");
  EXPECT_EQ(ware["standard"], "500g");
  EXPECT_EQ(ware["brand"], "测试牌");
  EXPECT_EQ(testkit::Num(ware["warningup"]), 100);
  EXPECT_EQ(testkit::Num(ware["prepprice1"]), 10);
  EXPECT_EQ(testkit::Num(ware["minprice"]), 8);
  // ASSERT, because the lines below index the units up to [2], and a const Json array must not be
  // read past its end.
  ASSERT_EQ(ware["unit"].size(), 3u) << ware["unit"].dump();
  EXPECT_EQ(ware["unit"][0]["unitid"], "00001");
  EXPECT_EQ(ware["unit"][1]["unitid"], "00002");
  EXPECT_EQ(testkit::Num(ware["unit"][1]["unitrate"]), 12);
  EXPECT_EQ(testkit::Num(ware["unit"][1]["prepprice1"]), 110);
  EXPECT_EQ(testkit::Num(ware["unit"][2]["unitrate"]), 120);
  // Type and id are collected as pairs so that the order of the answer is checked as well: colours
  // first, then sizes.
  std::vector<std::pair<int, std::string>> colourSize;
  for (const auto& cs : ware["colorsize"]) colourSize.emplace_back(cs["cstype"].get<int>(), cs["cstypeid"]);
  EXPECT_EQ(colourSize, (std::vector<std::pair<int, std::string>>{{0, "00003"}, {0, "00004"}, {1, "00001"}}))
      << "the size every ware can have is added";

  // UnitNo is the unit's row number: 0 for the base unit, 1 for the second. The third unit was
  // sent without a barcode and has no row here.
  EXPECT_EQ(Text("SELECT string_agg(BarCode || ':' || UnitNo, ',' ORDER BY UnitNo) FROM WareInfoBarCode "
                 "WHERE WareID = ?",
                 {id}),
            code + "B:0," + code + "U1:1");
  // The values are compared as PostgreSQL writes them, so the decimals of the column type are part
  // of the expected text.
  EXPECT_EQ(Text("SELECT PrepPrice1Formula || ',' || MinPriceAdd || ',' || OutTaxRate FROM WareInfo WHERE "
                 "SelfID = ?",
                 {id}),
            "0,0.0000,0.0000")
      << "a new ware has no price formulas and no tax rates";
}

TEST_F(SaveWareTest, AChangeRewritesTheUnitsAndKeepsWhatThePhoneDoesNotSend) {
  const auto code = Prefix() + "U";
  const auto id = Created(code);
  // Four columns the request never mentions are set directly in the table. A save that wrote
  // defaults for members it did not receive would reset them.
  testkit::StandinSql(kDB,
                      "UPDATE WareInfo SET EnglishName = 'Kept', OutTaxRate = 9, PrepPrice2Formula = 3, "
                      "ShopPrice = 77 WHERE SelfID = ?",
                      {id});
  Json change = NewWare(code);
  change["basicid"] = id;
  change["name"] = "改名";
  // All four rates are above 0, so the rate check lets the request through and what is dropped is
  // dropped by the writing of the units. The base unit comes without a row number, "00005" claims
  // row 0 and the last one has an empty id; only "00004" qualifies as an extra unit.
  change["unit"] = Json::array({{{"unitid", "00001"}, {"unitrate", 1}, {"unitbarcode", code + "B"}},
                                {{"unitid", "00004"}, {"unitrate", 6}, {"unitrownumber", 1}},
                                {{"unitid", "00005"}, {"unitrate", 60}, {"unitrownumber", 0}},
                                {{"unitid", ""}, {"unitrate", 5}, {"unitrownumber", 2}}});
  // With the member gone the request names no colours, so the stored "00003" and "00004" are to be
  // taken away; no bill or stock uses them, which is why this is allowed.
  change.erase("colorsize");
  const auto reply = Save(change);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  EXPECT_EQ(reply["result"]["id"], id);

  EXPECT_EQ(Text("SELECT string_agg(UnitID || '*' || UnitRate::integer, ',' ORDER BY UnitRowNumber) "
                 "FROM WareMultiUnit WHERE WareID = ?",
                 {id}),
            "00004*6")
      << "the old units are gone; a unit without row number or id is not written";
  // The first value is the changed name and the next four are those set by hand above. The last
  // one, 6, is the rate of the unit in row 1: the ware record repeats it in UnitRate1, where 12
  // stood before.
  EXPECT_EQ(Text("SELECT LongName || ',' || EnglishName || ',' || OutTaxRate::integer || ',' || "
                 "PrepPrice2Formula || "
                 "',' || ShopPrice::integer || ',' || UnitRate1::integer FROM WareInfo WHERE SelfID = ?",
                 {id}),
            "改名,Kept,9,3,77,6");
  EXPECT_EQ(Text("SELECT string_agg(CSType || ':' || CSTypeID, ',' ORDER BY CSType) FROM WareInfoColorSize "
                 "WHERE WareID = ?",
                 {id}),
            "0:00001,1:00001")
      << "without colours and sizes the ware gets the ones every ware can have";
  EXPECT_EQ(Text("SELECT string_agg(BarCode, ',') FROM WareInfoBarCode WHERE WareID = ?", {id}), code + "B")
      << "the old unit's barcode is gone";
}

TEST_F(SaveWareTest, RefusalsLeaveTheWareAsItWas) {
  const auto code = Prefix() + "R";
  const auto id = Created(code);
  const auto before = Stored(id);
  const auto otherBarcode = Text("SELECT BarCode FROM WareInfo WHERE BarCode <> '' ORDER BY IndexID LIMIT 1");
  // update() replaces whole top-level members and does not merge below them, so a case that gives
  // "unit" sends exactly its own units. The rest stays a valid change of the ware, which leaves
  // the replaced member as the reason for the refusal.
  const auto change = [&](const Json& members) {
    Json data = NewWare(code);
    data["basicid"] = id;
    data.update(members);
    return data;
  };
  // A null rate leaves the member out of the request altogether, which is not the same as sending
  // 0.
  const auto unit = [](const char* unitID, Json rate, int row) {
    Json u = {{"unitid", unitID}, {"unitrownumber", row}};
    if (!rate.is_null()) u["unitrate"] = rate;
    return u;
  };
  // For the doubled row the units carry rows 0, 1 and 1, hence the [1] in the message. Zero,
  // negative and absent rates share one message.
  const struct {
    const char* what;
    Json data;
    std::string msg;  // the message, or a part of the database's message
  } cases[] = {
      {"a base unit of rate 0", change({{"unit", {unit("00001", 0, 0)}}}), "换算率不能为空!"},
      {"a unit without rate", change({{"unit", {unit("00001", 1, 0), unit("00002", nullptr, 1)}}}),
       "换算率不能为空!"},
      {"a negative rate", change({{"unit", {unit("00001", 1, 0), unit("00002", -12, 1)}}}),
       "换算率不能为空!"},
      {"a rate as text that is no number", change({{"unit", {unit("00001", "x", 0)}}}),
       "'x' is not a valid floating point value"},
      {"units that are no array", change({{"unit", "00001"}}), "商品单位必须是数组"},
      {"colours that are no array", change({{"colorsize", "00003"}}), "颜色尺码必须是数组"},
      {"a colour that does not exist", change({{"colorsize", {{{"cstype", 0}, {"cstypeid", "99999"}}}}}),
       "颜色【99999】不存在"},
      {"a size that does not exist", change({{"colorsize", {{{"cstype", 1}, {"cstypeid", "NOPE"}}}}}),
       "尺码【NOPE】不存在"},
      {"another ware's barcode", change({{"barcode", otherBarcode}}), "商品条码相同！"},
      {"a unit that does not exist", change({{"unit", {unit("00001", 1, 0), unit("NOPE", 2, 1)}}}),
       "计量单位[NOPE]不存在"},
      {"a unit row twice",
       change({{"unit", {unit("00001", 1, 0), unit("00002", 2, 1), unit("00003", 3, 1)}}}),
       "商品单位行号[1]重复"},
      {"a price that is no number",
       change({{"unit", {{{"unitid", "00001"}, {"unitrate", 1}, {"prepprice1", "abc"}}}}}),
       "'abc' is not a valid floating point value"},
      {"a name longer than its column", change({{"name", std::string(300, 'x')}}), "too long"},
      {"no such ware", change({{"basicid", Prefix() + "NONE"}}), "商品信息未找到"},
  };
  // The error code is the same for all cases, so only the message tells which check refused.
  // `before` is read once ahead of the loop: a trace left by one case also fails the cases after
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reply = Save(c.data);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_NE(reply["msg"].get<std::string>().find(c.msg), std::string::npos) << reply["msg"];
    EXPECT_TRUE(reply["result"].is_null());
    EXPECT_EQ(Stored(id), before);
  }
}

TEST_F(SaveWareTest, AColourStillInUseCannotBeTakenAway) {
  // A demo ware whose colour sits on sales lines; its sizes are sent as they are.
  const auto ware = Text(
      "SELECT w.SelfID FROM WareInfo w JOIN WareInfoColorSize c ON c.WareID = w.SelfID AND c.CSType = 0 "
      "WHERE EXISTS (SELECT 1 FROM BillDetailSell s JOIN BillDetailSellColorSize b ON b.DetailID = "
      "s.BillDetailID "
      "WHERE s.WareID = w.SelfID AND b.ColorID = c.CSTypeID) ORDER BY w.SelfID LIMIT 1");
  // Without such a ware the request below would carry an empty id and would not be a change of a
  // stored ware.
  ASSERT_FALSE(ware.empty());
  // Colour "00001" is the only one named, so the ware's other colours count as taken away.
  Json colourSize = Json::array({{{"cstype", 0}, {"cstypeid", "00001"}, {"order", 1}}});
  // If a size were missing from the request, the refusal could name that size instead of the
  // colour this test is about.
  auto sizes = testkit::StandinSql(
      kDB, "SELECT CSTypeID FROM WareInfoColorSize WHERE WareID = ? AND CSType = 1", {ware});
  for (sizes.First(); !sizes.Eof(); sizes.Next())
    colourSize.push_back({{"cstype", 1}, {"cstypeid", sizes.AsText(0)}, {"order", 1}});
  const auto before = Stored(ware);

  const auto reply =
      Save({{"basictype", 308}, {"basicid", ware}, {"name", "改名"}, {"colorsize", colourSize}});
  EXPECT_EQ(reply["error_code"], -102001);
  const auto msg = reply["msg"].get<std::string>();
  // The colour's name and the place that uses it depend on the demo data, so only the fixed parts
  // of the message are compared.
  EXPECT_TRUE(msg.starts_with("颜色【") && msg.find("】已经在") != std::string::npos &&
              msg.ends_with("中使用，不有修改!"))
      << msg;
  EXPECT_EQ(Stored(ware), before);
}

// Each round makes one step fail twice, once for a change and once for a new ware, because a new
// ware also has to vanish from its class's NodeSum.
TEST_F(SaveWareTest, AFailureAtAnyLaterStepLeavesTheWareAsItWas) {
  const auto code = Prefix() + "F";
  const auto id = Created(code);
  // The change touches the record, the barcode, a unit's rate (12 to 24), a unit's id and the
  // colours, so work that is not rolled back shows in Stored, whichever part it reached.
  Json change = NewWare(code);
  change["basicid"] = id;
  change["name"] = "改名";
  change["barcode"] = code + "B2";
  change["unit"][1]["unitrate"] = 24;
  change["unit"][2]["unitid"] = "00004";
  change["colorsize"] = Json::array({{{"cstype", 0}, {"cstypeid", "00005"}, {"order", 1}}});
  const auto before = Stored(id);
  const auto classBefore = Text("SELECT NodeSum FROM WareInfo WHERE SelfID = ?", {Class()});

  // The steps are listed in the order the save takes them after P_InsertWareInfo; the later the
  // step, the more has been written by the time it fails.
  for (const char* step : {"P_UpdateWareInfoAppend", "P_UpdateWareInfoAppendOther", "P_UpdateWareMultiUnit D",
                           "P_UpdateWareMultiUnit I2", "WareInfoColorSize", "P_UpdateOneWareBarCode"}) {
    SCOPED_TRACE(step);
    testkit::StandinInsert(kDB, "TestFailPoints", {{"Step", std::string(step)}, {"Code", code}});
    auto reply = Save(change);
    EXPECT_EQ(reply["error_code"], -102001);
    EXPECT_NE(reply["msg"].get<std::string>().find("injected failure"), std::string::npos) << reply.dump();
    EXPECT_EQ(Stored(id), before) << "a change";

    // The new ware needs a code other than that of the stored ware. It still begins with `code`,
    // so the one deletion at the end of the round removes both fail points. Two steps that
    // happened to share a number would not disturb each other, since neither leaves a ware or a
    // fail point behind.
    const auto newCode = code + "-" + std::to_string(std::hash<std::string>{}(step) % 1000);
    testkit::StandinInsert(kDB, "TestFailPoints", {{"Step", std::string(step)}, {"Code", newCode}});
    reply = Save(NewWare(newCode));
    EXPECT_EQ(reply["error_code"], -102001) << reply.dump();
    EXPECT_EQ(Text("SELECT count(*) FROM WareInfo WHERE CodeName = ?", {newCode}), "0") << "a new ware";
    EXPECT_EQ(Text("SELECT NodeSum FROM WareInfo WHERE SelfID = ?", {Class()}), classBefore);
    // A fail point left in place would stop the next round at the earlier step, and the step under
    // test would not be reached.
    testkit::StandinSql(kDB, "DELETE FROM TestFailPoints WHERE Code LIKE ?", {code + "%"});
  }

  // Without a failure the same change goes through on the connections the failures used.
  const auto reply = Save(change);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  // This also shows that Stored notices such a change, without which the equal texts above would
  // prove nothing.
  EXPECT_NE(Stored(id), before);
  EXPECT_EQ(Text("SELECT LongName FROM WareInfo WHERE SelfID = ?", {id}), "改名");
}

TEST_F(SaveWareTest, OutsideTheColourSizeEditionColoursAndSizesAreLeftAlone) {
  // A second server on the same database and with the same caller, so the edition is all that
  // differs from the other tests.
  PhoneServer other("ZZ");
  const auto code = Prefix() + "Z";
  const auto reply = other.Call("saveBasic", NewWare(code), kCaller);
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto id = reply["result"]["id"].get<std::string>();
  // Neither the two colours of the request nor the "00001" that the other edition fills in are
  // written.
  EXPECT_EQ(Text("SELECT count(*) FROM WareInfoColorSize WHERE WareID = ?", {id}), "0");
  // Units do not depend on the edition: rows 1 and 2 are stored here, the base unit on the ware
  // record.
  EXPECT_EQ(Text("SELECT count(*) FROM WareMultiUnit WHERE WareID = ?", {id}), "2");
}

}  // namespace
}  // namespace torvik
