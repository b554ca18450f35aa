// The report filter grammar: what a phone may send as "expendsql" under the filter policy, and what is
// refused before any report procedure sees it.

#include "reports/expend_sql.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

// Builds the nested inputs of the depth cases; with `times` 0 the result is empty.
std::string Repeated(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

TEST(ExpendSql, SimpleFiltersAreAccepted) {
  for (const char* text : {
           "",
           "   ",
           "A.ClientID = '0000100001'",
           "a.clientid='0000100001' and A.StockID <> '00003'",
           "A.Quantity >= 10 AND A.Price < 99.5 OR A.Price > -1",
           "A.WareID IN ('0001', '0002', N'中文')",
           "A.WareID NOT IN (1, 2, 3)",
           "B.LongName LIKE N'%充电器%'",
           "B.LongName NOT LIKE 'x_y%'",
           "A.Qty BETWEEN 1 AND 5 AND (A.Memo = 'it''s' OR A.Memo IS NULL)",
           "NOT (A.Draft = 2) AND A.Memo IS NOT NULL",
           "((A.X = 1))",
           "A.Memo = ';--/* DROP TABLE x; */'",
           "A.Memo = '＇全角引号＇'",
       }) {
    EXPECT_EQ(RefuseExpendSql(text), std::nullopt) << text;
  }
}

// Comparing the exact reason also shows which stage refused. "A.X = 1; DROP ..." stops in Split at
// the semicolon, while the sub-select consists of permitted characters and fails in Reader, where
// IN needs a literal and finds the word SELECT.
TEST(ExpendSql, EverythingElseIsRefusedWithAReason) {
  // `text` is a std::string because the last cases are computed. "too long" comes to 8 + 4000 + 1
  // = 4009 bytes, just over the limit of 4000. The 40 parentheses and 100 NOTs stay far below that
  // length, so they reach the depth check and get its message.
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"a second statement", "A.X = 1; DROP TABLE BillMasterAll", "扩展条件含有不允许的字符"},
      {"a line comment", "A.X = 1 -- and the rest", "扩展条件含有不允许的字符"},
      {"a block comment", "A.X = 1 /* x */", "扩展条件含有不允许的字符"},
      {"a sub-select", "A.X IN (SELECT SelfID FROM LoginUser)", "扩展条件不是简单的筛选条件"},
      {"a sub-select compared", "A.X = (SELECT 1)", "扩展条件不是简单的筛选条件"},
      {"EXEC", "EXEC xp_cmdshell 'dir'", "扩展条件不是简单的筛选条件"},
      {"a condition after EXEC", "A.X = 1 EXEC sp_who", "扩展条件不是简单的筛选条件"},
      {"a quote that does not close", "A.X = 'abc", "扩展条件中的文字没有结束"},
      {"a doubled quote at the end", "A.X = 'abc''", "扩展条件中的文字没有结束"},
      {"a full-width quote", "A.X = ＇1＇ OR 1=1", "扩展条件含有不允许的字符"},
      {"a look-alike letter", "A.Ｘ = 1", "扩展条件含有不允许的字符"},
      {"a function call", "LEN(A.X) > 1", "扩展条件不是简单的筛选条件"},
      {"a column compared with a column", "A.X = A.Y", "扩展条件不是简单的筛选条件"},
      {"a constant condition", "1 = 1", "扩展条件不是简单的筛选条件"},
      {"a bracketed name", "A.[X] = 1", "扩展条件含有不允许的字符"},
      {"a double-quoted name", "\"X\" = 1", "扩展条件含有不允许的字符"},
      {"LIKE with a number", "A.X LIKE 5", "扩展条件不是简单的筛选条件"},
      {"an empty IN list", "A.X IN ()", "扩展条件不是简单的筛选条件"},
      {"a dangling AND", "A.X = 1 AND", "扩展条件不是简单的筛选条件"},
      {"an unclosed parenthesis", "(A.X = 1", "扩展条件不是简单的筛选条件"},
      {"a variable", "A.X = @p", "扩展条件含有不允许的字符"},
      {"UNION", "A.X = 1 UNION SELECT 1", "扩展条件不是简单的筛选条件"},
      {"a keyword for a column", "NULL = 1", "扩展条件不是简单的筛选条件"},
      {"too deep", Repeated("(", 40) + "A.X = 1" + Repeated(")", 40), "扩展条件的括号太多"},
      {"NOT upon NOT", Repeated("NOT ", 100) + "A.X = 1", "扩展条件的括号太多"},
      {"too long", "A.X IN (" + std::string(kMaxExpendSqlLength, '1') + ")", "扩展条件太长"},
  };
  // The expected reason is wrapped in an optional, so a text accepted by mistake shows up as a
  // mismatch and the remaining cases still run.
  for (const auto& c : cases)
    EXPECT_EQ(RefuseExpendSql(c.text), std::optional<std::string>(c.reason)) << c.what;
}

}  // namespace
}  // namespace torvik
