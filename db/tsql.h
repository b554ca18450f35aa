#pragma once
// Every statement the server sends is T-SQL, written beside its caller with named placeholders
// (":name") for the values it binds. Before a text reaches the driver it passes one step here:
//   - rules of SQL Server that a batch must keep are checked for every database, so that a statement
//     that would fail at a customer fails in the tests too (see CheckSqlServerRules);
//   - for the PostgreSQL stand-in the text is translated from the T-SQL the product writes into
//     PostgreSQL; anything outside that subset is refused with the construct named.
// Placeholders become "?" in both cases.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::db {

enum class SqlDialect { SqlServer, PostgreSql };

// "sqlserver" or "postgresql" (case ignored); throws std::invalid_argument otherwise.
SqlDialect SqlDialectFromName(std::string_view name);

// A statement as the driver takes it.
struct PreparedSql {
  std::string text;                // with "?" for every placeholder
  std::vector<std::string> names;  // lower-cased placeholder name of each "?", in order
};

// A text the step refuses: what() names the construct or the rule and where it stands.
class SqlRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// SQL Server refuses a batch with more bound parameters than this.
inline constexpr std::size_t kMaxBoundParameters = 2100;

// Checks `tsql` and turns it into what the driver of `dialect` takes. Throws SqlRefused. Pure and
// thread-safe.
PreparedSql PrepareSql(std::string_view tsql, SqlDialect dialect);

}  // namespace torvik::db
