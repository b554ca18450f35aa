/*
 * Checks the write journal in two halves: building an entry from a method, its request and its
 * reply, and keeping entries in a size-rotated file. The entry tests feed one fixed caller and
 * hand-made envelopes to WriteJournalEntry and compare the returned members, so they touch no
 * file. The file tests append equally long lines to a journal in a temporary folder, then read
 * them back through LastLines, which makes the place of each line predictable.
 */
#include "direct/write_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "direct/direct_call.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using ::testing::ElementsAre;

// The two tokens are filled in so that the tests can prove they stay out of the entry.
DirectParams Caller() {
  DirectParams p;
  p.database = "torvik_demo";
  p.operatorid = "0000100001";
  p.tenantoperatorid = 1024;
  p.deviceid = "phone-7";
  p.stoken = "SERVER-TOKEN";
  p.ctoken = "PHONE-TOKEN";
  return p;
}

std::string Envelope(int code, const Json& result = nullptr) {
  return MakeDirectResult(code, code == 0 ? "" : "refused", result);
}

// The rows cover both sources of the id. A new bill sends billid 0 and gets 57 in the reply, so 57
// wins; a refused one has a non-zero code, so its reply is not searched and the 12 from the
// request stays. Numbers in the request or reply are expected as text.
TEST(WriteJournalEntry, NamesWhatEachWritingMethodTouched) {
  struct Case {
    const char* name;
    const char* method;
    const char* data;
    std::string reply;
    Json type;  // null: no type member
    const char* id;
    // Held as Json so that a row can expect null, which an empty reply gives.
    Json code;
  } const cases[] = {
      {"new record: the id it got", "saveBasic", R"({"basictype":304,"name":"x"})",
       Envelope(0, {{"id", "0000200018"}}), "304", "0000200018", 0},
      {"changed record", "saveBasic", R"({"basictype":304,"basicid":"0000200003"})",
       Envelope(0, {{"id", "0000200003"}}), "304", "0000200003", 0},
      {"refused new record: no id", "saveBasic", R"({"basictype":304,"name":""})", Envelope(-102001), "304",
       "", -102001},
      {"delete, names in any case", "deleteBasic", R"({"BasicType":304,"BASICID":"0000200018"})", Envelope(0),
       "304", "0000200018", 0},
      {"picture", "saveImage", R"({"wareid":"00001000010000100001","image":"data:image/png;base64,AAAA"})",
       Envelope(0), nullptr, "00001000010000100001", 0},
      {"new bill", "saveBill", R"({"billtype":11,"billid":0,"lines":[]})", Envelope(0, {{"billid", 57}}),
       "11", "57", 0},
      {"refused bill keeps the id sent", "saveBill", R"({"billtype":11,"billid":12})", Envelope(-102001),
       "11", "12", -102001},
      {"receipt for a bill", "savePay", R"({"billid":57,"sumto":10})", Envelope(0, Json::object()), nullptr,
       "57", 0},
      {"print count", "addBillPrintCount", R"({"billtype":11,"billid":57})", Envelope(0), "11", "57", 0},
      {"bill number advanced", "setBillNumber", R"({"billtype":11})", Envelope(0, Json::object()), "11", "",
       0},
      {"colour added", "addCSGroupItem", R"({"cstype":0,"groupid":"00002","name":"橙色"})",
       Envelope(0, {{"CSTypeID", "00009"}}), "0", "00009", 0},
      {"colour removed", "delCSGroupItem", R"({"cstype":0,"groupid":"00002","cstypeid":"00009"})",
       Envelope(0), "0", "00009", 0},
      {"no envelope: the request failed", "saveBasic", R"({"basictype":304,"basicid":"7"})", "", "304", "7",
       nullptr},
  };
  const auto time = std::chrono::system_clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = WriteJournalEntry(c.method, Caller(), ParamTree::Parse(c.data), c.reply, time);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)["method"], c.method);
    EXPECT_EQ((*entry)["id"], c.id);
    EXPECT_EQ((*entry)["error_code"], c.code);
    // Asked with contains because reading a missing key of a const Json through [] is undefined.
    if (c.type.is_null())
      EXPECT_FALSE(entry->contains("type"));
    else
      EXPECT_EQ((*entry)["type"], c.type);
    EXPECT_EQ((*entry)["database"], "torvik_demo");
    EXPECT_EQ((*entry)["operatorid"], "0000100001");
    EXPECT_EQ((*entry)["tenantoperatorid"], 1024);
    EXPECT_EQ((*entry)["deviceid"], "phone-7");
    const auto text = entry->dump();
    // dump leaves UTF-8 unescaped by default, so the colour name would be found if it had slipped
    // in.
    for (const char* secret : {"SERVER-TOKEN", "PHONE-TOKEN", "base64", "橙色"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

// An unlisted method returns before its data or reply is looked at, so an empty tree and a default
// time are enough.
TEST(WriteJournalEntry, ReadingMethodsAreNotJournaled) {
  for (const char* method : {"getBasicList", "getBillEdit", "checkUser", "test", "noSuchMethod"})
    EXPECT_FALSE(WriteJournalEntry(method, Caller(), ParamTree(), Envelope(0), {}).has_value()) << method;
}

TEST(WriteJournalEntry, OutsideValuesAreCut) {
  auto caller = Caller();
  caller.deviceid = std::string(5000, 'd');
  const auto entry = WriteJournalEntry("deleteBasic", caller,
                                       ParamTree::Parse(R"({"basicid":")" + std::string(5000, '7') + "\"}"),
                                       Envelope(0), {});
  ASSERT_TRUE(entry);
  EXPECT_LE((*entry)["deviceid"].get<std::string>().size(), 64u);
  EXPECT_LE((*entry)["id"].get<std::string>().size(), 64u);
}

// Requests are matched by exact name, so a misspelt table entry would silently leave that method's
// writes out of the journal.
TEST(WriteJournalEntry, EveryJournaledMethodIsAMethod) {
  const auto methods = DirectMethods();
  for (const auto name : JournaledMethods())
    EXPECT_TRUE(std::any_of(methods.begin(), methods.end(), [&](const DirectMethod& m) {
      return m.name == name;
    })) << name;
}

// Lines of one size whatever their number.
Json Line(int n) {
  // The pad gives up one character per digit: 39 for n = 1, 38 for n = 35. It must not go below
  // zero, so n can have at most 40 digits.
  return {{"n", n}, {"pad", std::string(40 - std::to_string(n).size(), 'x')}};
}

TEST(WriteJournal, RotatesBySizeAndServesTheLastLinesInOrder) {
  testkit::TempDir dir;
  const auto file = dir.Path() / "journal.log";
  // The extra byte is the newline that Append adds.
  const auto lineBytes = Line(0).dump().size() + 1;
  // The tenth line fills the file to exactly maxBytes and still fits; the eleventh would pass it
  // and causes the rotation.
  TWriteJournal journal({file, lineBytes * 10, 2});  // ten lines a file, two rotated files kept
  for (int n = 1; n <= 35; ++n) ASSERT_TRUE(journal.Append(Line(n)));

  // 35 lines: 31-35 in the file, 21-30 in .1, 11-20 in .2; 1-10 were rotated away.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "journal.log.1"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "journal.log.2"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "journal.log.3"));
  EXPECT_LE(std::filesystem::file_size(file), lineBytes * 10);

  const auto numbers = [&](std::size_t count) {
    std::vector<int> out;
    for (const auto& line : journal.LastLines(count)) out.push_back(Json::parse(line)["n"]);
    return out;
  };
  EXPECT_THAT(numbers(3), ElementsAre(33, 34, 35));
  // Five lines come from the current file, and the two newest of .1 complete the seven.
  EXPECT_THAT(numbers(7), ElementsAre(29, 30, 31, 32, 33, 34, 35));
  const auto all = numbers(1000);
  ASSERT_EQ(all.size(), 25u);
  EXPECT_EQ(all.front(), 11);
  EXPECT_EQ(all.back(), 35);
  EXPECT_EQ(journal.Failures(), 0u);

  // A new journal on the same file goes on where the last one stopped.
  TWriteJournal again({file, lineBytes * 10, 2});
  ASSERT_TRUE(again.Append(Line(36)));
  EXPECT_EQ(Json::parse(again.LastLines(1).front())["n"], 36);
  EXPECT_EQ(again.LastLines(1000).size(), 26u);
}

TEST(WriteJournal, AFileThatCannotBeWrittenIsCounted) {
  testkit::TempDir dir;
  // A plain file where the journal's folder should be makes both creating the folder and opening
  // the file fail.
  testkit::WriteFile(dir.Path() / "plain", "not a folder");
  TWriteJournal journal({dir.Path() / "plain" / "journal.log", 1 << 20, 2});
  EXPECT_FALSE(journal.Append(Line(1)));
  EXPECT_FALSE(journal.Append(Line(2)));
  // The file stays unopened after a failure, so the second Append tries again and is counted too.
  EXPECT_EQ(journal.Failures(), 2u);
  EXPECT_TRUE(journal.LastLines(10).empty());
}

}  // namespace
}  // namespace torvik
