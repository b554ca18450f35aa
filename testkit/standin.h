#pragma once
// The PostgreSQL stand-in of the inventory database, as the tests that need it reach it (the CTest
// fixture starts it and sets TORVIK_STANDIN_PORT and ODBCSYSINI).

#include <string>

#include "db/sql_pool.h"

namespace torvik::testkit {

struct Standin {
  std::string host = "127.0.0.1";
  int port = 25432;
  std::string user = "postgres";
  std::string password;

  // This build's stand-in (TORVIK_STANDIN_PORT in the environment names another); also points the
  // ODBC driver manager at the stand-in's driver list unless ODBCSYSINI is set.
  static Standin FromEnvironment();
  // "127.0.0.1,25432": the server address as the cloud hands it out.
  std::string DBUrl() const { return host + "," + std::to_string(port); }
  // The configuration that reaches it: psqlODBC, PostgreSQL dialect.
  static db::DbConfig Config();
};

// Runs PostgreSQL text ("?" placeholders) on `database` of this build's stand-in as it is, past the
// T-SQL step, on a connection of its own: for tests that administer the stand-in (ending a backend,
// inserting a row and reading its identity). Answers the rows of the first result (empty without one).
db::OdbcRows StandinSql(const std::string& database, const std::string& pgSql,
                        const std::vector<db::SqlValue>& params = {});

// The first column of the first row StandinSql answers, as text ("" when there is no row).
std::string StandinText(const std::string& database, const std::string& pgSql,
                        const std::vector<db::SqlValue>& params = {});

// Inserts one row into `table` of `database` on such a connection: `columns` are the column names
// and their values. Answers the new row's value of column `returning` (an integer column, such as an
// identity), or 0 when `returning` is empty.
std::int64_t StandinInsert(const std::string& database, const std::string& table,
                           const db::SqlParams& columns, const std::string& returning = {});

// Rows a test inserts into one stand-in database, deleted again when the object goes (newest first):
// tests of other processes share the databases, so a test leaves only what it found.
class StandinRows {
 public:
  explicit StandinRows(std::string database) : database_(std::move(database)) {}
  ~StandinRows();
  StandinRows(const StandinRows&) = delete;
  StandinRows& operator=(const StandinRows&) = delete;

  // Inserts a row (StandinInsert). With `returning` it answers that column of the new row and the row
  // is later deleted by it; otherwise the row with exactly these values is deleted.
  std::int64_t Insert(const std::string& table, const db::SqlParams& columns,
                      const std::string& returning = {});

 private:
  struct Row {
    std::string table;
    db::SqlParams key;
  };
  std::string database_;
  std::vector<Row> rows_;
};

// Inserts a bill master (BillType, Memo, PrintCount 0) into `table` (BillMasterAll or BillMasterOrder)
// of `database` on such a connection; answers the BillID the stand-in's identity gave it.
int InsertStandinBill(const std::string& database, const std::string& table, int billType,
                      const std::string& memo);

inline constexpr const char* kDemoDB = "torvik_demo";
inline constexpr const char* kDemoDB2 = "torvik_demo2";

}  // namespace torvik::testkit
