#pragma once
// Statement texts as the product writes them (T-SQL with named placeholders) and the values bound to
// them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/odbc.h"
#include "db/tsql.h"

namespace torvik::db {

// Values of named placeholders: ":name" in the text, given here as "name" (case ignored). Positional
// helpers use the names "1", "2", ...
using SqlParams = std::vector<std::pair<std::string, SqlValue>>;

// LIKE patterns of a value bound as a parameter: "%value%" and "value%". "%" and "_" in the value
// stay wildcards.
std::string LikeContains(std::string_view value);
std::string LikeBeginsWith(std::string_view value);

// A name the server did not write itself (a column named by the account database) as a T-SQL quoted
// identifier: in brackets, a "]" inside doubled.
std::string QuotedIdentifier(std::string_view name);

// The values for the placeholders in order, each name's value repeated wherever it occurs. Throws
// std::invalid_argument naming the first placeholder that has no value.
std::vector<SqlValue> BindByName(const PreparedSql& prepared, const SqlParams& params);

}  // namespace torvik::db
