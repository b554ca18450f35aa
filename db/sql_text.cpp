/*
 * Turns T-SQL with named placeholders into driver text, and lines up the values for it. PrepareSql
 * lexes the text, splits it and checks the rules, then either translates it or copies it token by
 * token. It leaves a list of placeholder names that BindByName later walks to put caller values in
 * "?" order.
 */
#include "db/sql_text.h"

#include <stdexcept>
#include <unordered_map>

#include "core/text.h"
#include "db/tsql_lexer.h"
#include "db/tsql_steps.h"

namespace torvik::db {

SqlDialect SqlDialectFromName(std::string_view name) {
  if (EqualsIgnoreCase(name, "sqlserver")) return SqlDialect::SqlServer;
  if (EqualsIgnoreCase(name, "postgresql")) return SqlDialect::PostgreSql;
  throw std::invalid_argument("unknown database dialect: " + std::string(name) +
                              " (sqlserver or postgresql)");
}

PreparedSql PrepareSql(std::string_view tsql, SqlDialect dialect) {
  const auto tokens = tsql::Lex(tsql);
  const auto batch = tsql::SplitStatements(tokens);
  tsql::CheckSqlServerRules(batch);
  if (dialect == SqlDialect::PostgreSql) return tsql::TranslateToPostgres(batch);

  // SQL Server takes the text as written; only the placeholders change.
  PreparedSql out;
  // Enough for the whole result: a placeholder has at least two characters and shrinks to one, and
  // other tokens, comments and spacing included, are copied unchanged.
  out.text.reserve(tsql.size());
  for (const auto& t : tokens) {
    if (t.kind == tsql::Tok::Placeholder) {
      out.text += '?';
      out.names.push_back(ToLowerAscii(tsql::SigilName(t)));
    } else {
      out.text.append(t.text);
    }
  }
  return out;
}

std::string LikeContains(std::string_view value) {
  return "%" + std::string(value) + "%";
}

std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "[";
  for (const char c : name) {
    quoted += c;
    // The doubling keeps a bracket from ending the name early: a]b becomes [a]]b].
    if (c == ']') quoted += ']';
  }
  return quoted + "]";
}

std::string LikeBeginsWith(std::string_view value) {
  return std::string(value) + "%";
}

std::vector<SqlValue> BindByName(const PreparedSql& prepared, const SqlParams& params) {
  // A page's statement binds up to a thousand keys: names are looked up in a table, not compared
  // each with each. The first value given for a name counts.
  std::unordered_map<std::string, const SqlValue*> byName;
  byName.reserve(params.size());
  for (const auto& [n, v] : params) {
    std::string_view key = n;
    if (key.starts_with(':')) key.remove_prefix(1);
    // The map holds pointers into params, which outlives it, so values are copied once per
    // placeholder and not here.
    byName.try_emplace(ToLowerAscii(key), &v);
  }
  std::vector<SqlValue> values;
  values.reserve(prepared.names.size());
  // Walking the statement's names, not the params, repeats shared values and ignores params the
  // text doesn't mention.
  for (const auto& name : prepared.names) {
    const auto found = byName.find(ToLowerAscii(name));
    if (found == byName.end()) throw std::invalid_argument("Parameter '" + name + "' has no value");
    values.push_back(*found->second);
  }
  return values;
}

}  // namespace torvik::db
