#include "testkit/standin.h"

#include <cstdlib>

#include "core/text.h"

namespace torvik::testkit {

Standin Standin::FromEnvironment() {
  // This build's stand-in unless the environment names another; the ODBC driver manager must find
  // the stand-in's private driver list before the first connection.
  ::setenv("ODBCSYSINI", TORVIK_STANDIN_DEFAULT_ODBCSYSINI, /*overwrite=*/0);
  Standin s;
  s.port = TORVIK_STANDIN_DEFAULT_PORT;
  if (const char* port = std::getenv("TORVIK_STANDIN_PORT"))
    if (const auto p = ParseInt32(port)) s.port = *p;
  return s;
}

db::DbConfig Standin::Config() {
  db::DbConfig c;
  c.driver = "PostgreSQL Unicode";
  c.dialect = db::SqlDialect::PostgreSql;
  c.loginTimeoutSeconds = 5;
  return c;
}

db::OdbcRows StandinSql(const std::string& database, const std::string& pgSql,
                        const std::vector<db::SqlValue>& params) {
  const auto s = Standin::FromEnvironment();
  const auto config = Standin::Config();
  db::OdbcConnection connection(
      db::OdbcEnvironment::Shared(),
      db::BuildConnectionString(config, {s.host, s.port}, database, s.user, s.password),
      config.loginTimeoutSeconds);
  auto outcome = db::OdbcExecute(connection, pgSql, params);
  return outcome.results.empty() ? db::OdbcRows() : std::move(outcome.results.front());
}

std::int64_t StandinInsert(const std::string& database, const std::string& table,
                           const db::SqlParams& columns, const std::string& returning) {
  std::string names, marks;
  std::vector<db::SqlValue> values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(value);
  }
  auto rows = StandinSql(database,
                         "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")" +
                             (returning.empty() ? "" : " RETURNING " + returning),
                         values);
  if (returning.empty()) return 0;
  rows.First();
  return rows.AsInt64(0);
}

int InsertStandinBill(const std::string& database, const std::string& table, int billType,
                      const std::string& memo) {
  return static_cast<int>(StandinInsert(
      database, table,
      {{"BillType", std::int64_t{billType}}, {"Memo", memo}, {"PrintCount", std::int64_t{0}}}, "BillID"));
}

}  // namespace torvik::testkit
