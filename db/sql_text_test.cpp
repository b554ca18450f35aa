#include "db/sql_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace torvik::db {
namespace {

using ::testing::ElementsAre;

TEST(PrepareSql, PlaceholdersOutsideLiteralsIdentifiersAndComments) {
  struct Case {
    const char* sql;
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :Id AND B = :id", "SELECT * FROM T WHERE A = ? AND B = ?", {"id", "id"}},
      {"WHERE A = ':x' AND B = :y", "WHERE A = ':x' AND B = ?", {"y"}},
      {"WHERE A = 'it''s :x' AND B=:1", "WHERE A = 'it''s :x' AND B=?", {"1"}},
      {"SELECT \"a:b\", [c:d] FROM t", "SELECT \"a:b\", [c:d] FROM t", {}},
      {"SELECT 1 -- :x\n, :y", "SELECT 1 -- :x\n, ?", {"y"}},
      {"SELECT /* :x */ :y", "SELECT /* :x */ ?", {"y"}},
      {"SELECT a::int, :p", "SELECT a::int, ?", {"p"}},
      {"SELECT ':' + name, 'x:'", "SELECT ':' + name, 'x:'", {}},
      {"SELECT :a,:b", "SELECT ?,?", {"a", "b"}},
      {"unterminated 'lit :x", "unterminated 'lit :x", {}},
  };
  for (const auto& c : cases) {
    const auto p = PrepareSql(c.sql, false);
    EXPECT_EQ(p.text, c.text) << c.sql;
    EXPECT_EQ(p.names, c.names) << c.sql;
  }
}

TEST(PrepareSql, BracketsBecomeQuotedLowerCaseNamesForPostgreSql) {
  EXPECT_EQ(PrepareSql("SELECT [Order], stats FROM UserOption", true).text,
            "SELECT \"order\", stats FROM UserOption");
  EXPECT_EQ(PrepareSql("SELECT [Order] FROM t WHERE a = '[x]'", false).text,
            "SELECT [Order] FROM t WHERE a = '[x]'");
  EXPECT_EQ(PrepareSql("SELECT '[x]'", true).text, "SELECT '[x]'");
}

TEST(BindByName, EveryOccurrenceBoundAndMissingNamesRefused) {
  const auto p = PrepareSql("WHERE a = :X OR b = :y OR c = :x", false);
  const auto values = BindByName(p, {{"y", std::int64_t{2}}, {":x", std::string("v")}});
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(std::get<std::string>(values[0]), "v");
  EXPECT_EQ(std::get<std::int64_t>(values[1]), 2);
  EXPECT_EQ(std::get<std::string>(values[2]), "v");
  EXPECT_THROW(BindByName(p, {{"x", std::string("v")}}), std::invalid_argument);
}

}  // namespace
}  // namespace torvik::db
