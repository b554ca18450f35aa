/*
 * Pins how request parameters are read out of JSON: what text parses to a usable tree, and how a
 * member's value turns into text, an integer or a double. The cases go through ParamTree and the
 * free functions beneath it, FindMember, MemberInt and MemberNumber, since the tree's getters hand
 * its root to these. Each case builds its own input, so the tests share no state and run in any
 * order.
 */
#include "direct/param_tree.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

TEST(ParamTree, ObjectsAndArraysParseEverythingElseIsEmpty) {
  struct Case {
    std::string data;
    bool empty;
  } cases[] = {
      {R"({"a":1})", false},
      {"[1,2]", false},
      {"{}", true},
      {"", true},
      {"not json", true},
      {"42", true},
      {"\"text\"", true},
      {"null", true},
      {"{\"a\":\"\xFF\"}", true},  // invalid UTF-8
      {"{\"a\":1", true},
      {std::string(65, '[') + std::string(65, ']'), true},  // deeper than the cap
      {std::string(64, '[') + std::string(64, ']'), false},
  };
  // The failure message shows at most 20 characters of the input, which keeps the 130-character
  // nesting cases short.
  for (const auto& c : cases) {
    const auto tree = ParamTree::Parse(c.data);
    EXPECT_EQ(tree.Empty(), c.empty) << c.data.substr(0, 20);
    if (c.empty) {
      EXPECT_TRUE(tree.Root().is_object()) << c.data.substr(0, 20);
    }
  }
}

TEST(ParamTree, MembersAreFoundWithoutRegardToCase) {
  const auto tree = ParamTree::Parse(R"({"BillType": 11, "Name":"李", "ok":true, "n":null, "sub":{"A":1}})");
  EXPECT_EQ(tree.GetString("billtype"), "11");
  EXPECT_EQ(tree.GetString("NAME"), "李");
  EXPECT_EQ(tree.GetString("OK"), "true");
  // A null that is present reads as "" and not as the fallback "x"; only a missing member gives
  // the fallback. The integer and number getters differ: there null gives the fallback too.
  EXPECT_EQ(tree.GetString("n", "x"), "");
  EXPECT_EQ(tree.GetString("missing", "dflt"), "dflt");
  EXPECT_EQ(tree.GetString("sub"), R"({"A":1})");
  ASSERT_NE(tree.Find("SUB"), nullptr);
  EXPECT_EQ(FindMember(*tree.Find("SUB"), "a")->get<int>(), 1);
  EXPECT_EQ(FindMember(Json::array({1}), "a"), nullptr);
}

TEST(ParamTree, IntegersFromNumbersBooleansAndTexts) {
  struct Case {
    const char* member;
    int expected;
  };
  const auto tree = ParamTree::Parse(
      R"({"i": 308, "neg": -3, "f": 2.9, "t": true, "s": " 12 ", "n": null, "big": 4294967296, "bad": "12a",
          "empty": "", "obj": {}})");
  // The fallback 7 is no member's own value, so a 7 proves the fallback was taken. 2.9 must give
  // 2, truncated and not rounded to 3.
  for (const auto& c : {Case{"I", 308}, Case{"neg", -3}, Case{"f", 2}, Case{"t", 1}, Case{"s", 12},
                        Case{"n", 7}, Case{"missing", 7}}) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(tree.GetInt(c.member, 7), c.expected);
  }
  // 4294967296 is 2^32, which must raise instead of wrapping to 0. An empty text raises as well:
  // it does not count as absent.
  for (const char* member : {"big", "bad", "empty", "obj"}) {
    SCOPED_TRACE(member);
    EXPECT_THROW(tree.GetInt(member), std::invalid_argument);
  }
}

TEST(ParamTree, NumbersFromNumbersBooleansAndTexts) {
  struct Case {
    const char* member;
    double expected;
  };
  const auto element = Json::parse(
      R"({"Price": 12.5, "i": -3, "t": false, "s": " 0.95 ", "e": "1e3", "n": null, "bad": "12a", "plus": "+5",
          "twice": "1.2.3", "inf": "inf", "empty": "", "arr": [1]})");
  for (const auto& c : {Case{"price", 12.5}, Case{"i", -3}, Case{"t", 0}, Case{"s", 0.95}, Case{"e", 1000},
                        Case{"plus", 5}, Case{"n", 7}, Case{"missing", 7}}) {
    SCOPED_TRACE(c.member);
    EXPECT_DOUBLE_EQ(MemberNumber(element, c.member, 7), c.expected);
  }
  for (const char* member : {"bad", "twice", "inf", "empty", "arr"}) {
    SCOPED_TRACE(member);
    EXPECT_THROW(MemberNumber(element, member), std::invalid_argument);
  }
  EXPECT_EQ(MemberInt(element, "I"), -3);
  EXPECT_EQ(MemberInt(Json::array(), "i", 4), 4) << "an array has no members";
}

}  // namespace
}  // namespace torvik
