#pragma once
// The two steps of PrepareSql after lexing. Internal to db/.

#include <vector>

#include "db/tsql.h"
#include "db/tsql_lexer.h"

namespace torvik::db::tsql {

// Refuses a batch that SQL Server would refuse or run differently although PostgreSQL accepts it:
//   - a "#" table created by a batch that binds parameters (the driver sends such a batch through
//     sp_executesql, and a "#" table dies with the scope that created it);
//   - more than kMaxBoundParameters bound parameters;
//   - TOP with a placeholder or variable not in parentheses;
//   - ORDER BY in a sub-query or derived table without TOP;
//   - a literal holding non-ASCII text without N'...' (it would pass through the database's code
//     page).
void CheckSqlServerRules(const std::vector<Statement>& batch);

// The batch in PostgreSQL for the stand-in. Throws SqlRefused for T-SQL outside the known subset.
PreparedSql TranslateToPostgres(const std::vector<Statement>& batch);

}  // namespace torvik::db::tsql
