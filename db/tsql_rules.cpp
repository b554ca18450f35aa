// Rules of SQL Server that a batch must keep, checked before the batch leaves, whatever the database.

#include <algorithm>

#include "db/tsql_steps.h"

namespace torvik::db::tsql {

namespace {

bool IsNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether the statement creates a connection-local "#" table: CREATE TABLE #x, or SELECT ... INTO #x.
bool CreatesTempTable(const Statement& s) {
  const auto& t = s.tokens;
  if (t.size() >= 3 && IsWord(t[0], "CREATE") && IsWord(t[1], "TABLE") && t[2].kind == Tok::TempName &&
      !t[2].text.starts_with("##"))
    return true;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (IsWord(t[i], "INTO") && t[i + 1].kind == Tok::TempName && !t[i + 1].text.starts_with("##") &&
        IsWord(t[0], "SELECT"))
      return true;
  return false;
}

// A sub-query or derived table "(SELECT ...)" starting at `open` may only order its rows when it
// also limits them (SQL Server error 1033).
void CheckSubqueryOrder(const Statement& s, std::size_t open) {
  const auto close = static_cast<std::size_t>(s.match[open]);
  std::size_t i = open + 2;
  if (i < close && (IsWord(s.tokens[i], "DISTINCT") || IsWord(s.tokens[i], "ALL"))) ++i;
  const bool limited = i < close && IsWord(s.tokens[i], "TOP");
  for (std::size_t j = open + 1; j < close; ++j) {
    if (IsSymbol(s.tokens[j], "(")) {
      j = static_cast<std::size_t>(s.match[j]);
      continue;
    }
    if (IsWord(s.tokens[j], "OFFSET")) return;
    if (!limited && IsWord(s.tokens[j], "ORDER") && j + 1 < close && IsWord(s.tokens[j + 1], "BY"))
      Refuse("ORDER BY in a sub-query or derived table without TOP (SQL Server refuses it)", s, j);
  }
}

}  // namespace

void CheckSqlServerRules(const std::vector<Statement>& batch) {
  std::size_t placeholders = 0;
  const Statement* creating = nullptr;
  for (const auto& s : batch) {
    const auto& t = s.tokens;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind == Tok::Placeholder) ++placeholders;
      if (t[i].kind == Tok::String && !t[i].national && IsNonAscii(t[i].text))
        Refuse("a literal with non-ASCII text must be written N'...'", s, i);
      if (IsWord(t[i], "TOP") && i + 1 < t.size() &&
          (t[i + 1].kind == Tok::Placeholder || t[i + 1].kind == Tok::Variable))
        Refuse("TOP with a parameter needs parentheses: TOP (:n)", s, i);
      if (IsSymbol(t[i], "(") && i + 1 < t.size() && IsWord(t[i + 1], "SELECT")) CheckSubqueryOrder(s, i);
    }
    if (!creating && CreatesTempTable(s)) creating = &s;
  }
  if (creating && placeholders > 0)
    Refuse(
        "a # table must be created by a batch without bound parameters (SQL Server runs a batch with "
        "parameters through sp_executesql and drops the table when that call ends); create it in a batch "
        "of its own",
        *creating, 0);
  if (placeholders > kMaxBoundParameters)
    throw SqlRefused("a batch binds " + std::to_string(placeholders) +
                     " parameters; SQL Server takes at most " + std::to_string(kMaxBoundParameters));
}

}  // namespace torvik::db::tsql
