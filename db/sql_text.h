#pragma once
// Statement texts as the product writes them (named placeholders, T-SQL bracket quoting) turned into
// what the driver takes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/odbc.h"

namespace torvik::db {

// Values of named placeholders: ":name" in the text, given here as "name" (case ignored). Positional
// helpers use the names "1", "2", ...
using SqlParams = std::vector<std::pair<std::string, SqlValue>>;

struct PreparedSql {
  std::string text;                // with "?" for every placeholder
  std::vector<std::string> names;  // lower-cased placeholder name of each "?", in order
};

// Replaces every ":name" outside string literals, quoted identifiers and comments by "?". A "::"
// (a cast) is left alone. With `bracketsToQuotes` (PostgreSQL), "[Name]" becomes "\"name\"".
PreparedSql PrepareSql(std::string_view sql, bool bracketsToQuotes);

// The values for the placeholders in order, each name's value repeated wherever it occurs. Throws
// std::invalid_argument naming the first placeholder that has no value.
std::vector<SqlValue> BindByName(const PreparedSql& prepared, const SqlParams& params);

}  // namespace torvik::db
