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
  // A value that does not parse as an integer leaves the default port in place.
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
  // A statement without a result gives an empty row set, so callers can still use First and Eof on
  // it.
  return outcome.results.empty() ? db::OdbcRows() : std::move(outcome.results.front());
}

std::string StandinText(const std::string& database, const std::string& pgSql,
                        const std::vector<db::SqlValue>& params) {
  auto rows = StandinSql(database, pgSql, params);
  rows.First();
  return rows.Eof() ? std::string() : rows.AsText(0);
}

std::int64_t StandinInsert(const std::string& database, const std::string& table,
                           const db::SqlParams& columns, const std::string& returning) {
  std::string names, marks;
  std::vector<db::SqlValue> values;
  // Columns BillType and Memo give the names "BillType, Memo" and the marks "?, ?", with the
  // values in the same order. Only values are bound; table, column and `returning` names go into
  // the SQL as written.
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(value);
  }
  auto rows = StandinSql(database,
                         "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")" +
                             (returning.empty() ? "" : " RETURNING " + returning),
                         values);
  // Without a RETURNING clause the insert answers no row to read.
  if (returning.empty()) return 0;
  rows.First();
  return rows.AsInt64(0);
}

StandinRows::~StandinRows() {
  // Backwards, so that a row inserted later, which may refer to an earlier one, is gone before it.
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
    std::string condition;
    std::vector<db::SqlValue> values;
    for (const auto& [column, value] : it->key) {
      // A key of two columns becomes "BillType = ? AND Memo = ?", with its values bound in that
      // order.
      condition += (condition.empty() ? "" : " AND ") + column + " = ?";
      values.push_back(value);
    }
    // The try covers one row, so a failed delete does not keep the others from being tried, and no
    // exception leaves the destructor.
    try {
      StandinSql(database_, "DELETE FROM " + it->table + " WHERE " + condition, values);
    } catch (...) {
      // A test that failed half-way may have left the database unreachable; nothing more to do here.
    }
  }
}

std::int64_t StandinRows::Insert(const std::string& table, const db::SqlParams& columns,
                                 const std::string& returning) {
  const auto id = StandinInsert(database_, table, columns, returning);
  // Reached only when the insert succeeded, so a failed one leaves nothing to delete. With
  // `returning` "BillID" and a new id of 57 the key is just BillID = 57; without it the key is
  // every column given.
  rows_.push_back({table, returning.empty() ? columns : db::SqlParams{{returning, id}}});
  return id;
}

int InsertStandinBill(const std::string& database, const std::string& table, int billType,
                      const std::string& memo) {
  return static_cast<int>(StandinInsert(
      database, table,
      {{"BillType", std::int64_t{billType}}, {"Memo", memo}, {"PrintCount", std::int64_t{0}}}, "BillID"));
}

}  // namespace torvik::testkit
