/*
 * Checks how PageKeys folds, numbers and limits keys, using JSON rows alone and no database.
 */
#include "direct/page_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace torvik {
namespace {

// Leading spaces count, and the non-ASCII letter passes through unchanged while the A beside it is
// lowered.
TEST(PageKeys, ComparedKeysIgnoreTrailingSpacesAndAsciiCase) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {{"00001", "00001"}, {"ABc  ", "abc"}, {"  a", "  a"}, {"   ", ""}, {"", ""}, {"李A ", "李a"}};
  for (const auto& c : cases) EXPECT_EQ(ComparedKey(c.text), c.key) << c.text;
}

TEST(PageKeys, DistinctKeysInTheOrderFirstMet) {
  const Json rows = Json::parse(R"([{"ID": "b"}, {"id": "a"}, {"id": "B "}, {"id": ""}, {}, {"id": 0},
                                     {"id": 7}, {"id": "a"}])");
  const auto keys = PageKeys::OfMember(rows, "id");
  // Eight rows give four keys: "B " repeats "b", the second "a" repeats the first, and the empty
  // and missing ids bind nothing. The number 0 becomes the text "0" and is a key here.
  EXPECT_EQ(keys.InList(), ":K0, :K1, :K2, :K3");
  // Names and texts of the bound values.
  std::vector<std::pair<std::string, std::string>> bound;
  for (const auto& [name, value] : keys.Params({{"X", std::string("x")}}))
    bound.emplace_back(name, std::get<std::string>(value));
  EXPECT_EQ(bound, (std::vector<std::pair<std::string, std::string>>{
                       {"K0", "b"}, {"K1", "a"}, {"K2", "0"}, {"K3", "7"}, {"X", "x"}}));
  EXPECT_EQ(keys.KeyOfRow(2), "b");
  EXPECT_EQ(keys.KeyOfRow(4), "");

  // With zeroIsNone the row holding 0 loses its key, so 7 moves up from K3 to K2.
  const auto noZero = PageKeys::OfMember(rows, "id", /*zeroIsNone=*/true);
  EXPECT_EQ(noZero.InList(), ":K0, :K1, :K2");
  EXPECT_EQ(noZero.KeyOfRow(5), "");

  EXPECT_TRUE(PageKeys::OfMember(Json::object(), "id").Empty());
  EXPECT_TRUE(PageKeys::OfMember(Json::array(), "id").Empty());
}

TEST(PageKeys, MoreKeysThanOneStatementTakesAreRefused) {
  Json rows = Json::array();
  // The <= makes 2001 distinct keys, one too many; erasing the last row leaves exactly the limit.
  for (std::size_t i = 0; i <= PageKeys::kMaxKeys; ++i) rows.push_back({{"id", std::to_string(i)}});
  EXPECT_THROW(PageKeys::OfMember(rows, "id"), std::length_error);
  rows.erase(rows.size() - 1);
  EXPECT_EQ(PageKeys::OfMember(rows, "id").Params().size(), PageKeys::kMaxKeys);
}

}  // namespace
}  // namespace torvik
