#pragma once
// A thin RAII layer over the ODBC W API. Handles are non-copyable owners: constructors throw
// OdbcError, destructors never throw. Texts are UTF-8 on our side, UTF-16 on the driver's side.

#ifdef _WIN32
// Windows' ODBC headers build on its base types.
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/result_set.h"

namespace torvik::db {

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

// One diagnostic record of a failed ODBC call.
struct OdbcDiag {
  std::string sqlState;
  int nativeError = 0;
  std::string message;
};

// A failed ODBC call with all its diagnostic records. what() is the driver's message (all records'
// messages joined by a line break), which handlers pass on to the phone.
class OdbcError : public std::runtime_error {
 public:
  OdbcError(std::string what, std::vector<OdbcDiag> records);
  const std::vector<OdbcDiag>& Records() const { return records_; }
  // SQLSTATE of the first record, empty when there is none.
  std::string SqlState() const { return records_.empty() ? std::string() : records_.front().sqlState; }

 private:
  std::vector<OdbcDiag> records_;
};

// A value bound to a statement parameter.
struct Blob {
  std::string bytes;
};
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// The ODBC environment (version 3). One per process is enough; connections share it.
class OdbcEnvironment {
 public:
  OdbcEnvironment();
  ~OdbcEnvironment();
  OdbcEnvironment(const OdbcEnvironment&) = delete;
  OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;
  SQLHENV Handle() const { return env_; }
  static std::shared_ptr<OdbcEnvironment> Shared();

 private:
  SQLHENV env_ = SQL_NULL_HENV;
};

// One open connection. Not thread-safe: one user at a time.
class OdbcConnection {
 public:
  // Connects with `connectionString` (never logged: it holds the password). The login timeout is
  // always set, so a server that never answers fails after `loginTimeoutSeconds`.
  OdbcConnection(std::shared_ptr<OdbcEnvironment> env, const std::string& connectionString,
                 int loginTimeoutSeconds);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  SQLHDBC Handle() const { return dbc_; }
  // True when the driver knows the connection is gone (asks the driver only, no round trip).
  bool IsDead() const;

  // Starts a transaction: statements from here on are one unit until EndTransaction (the driver's
  // manual-commit mode; a procedure's own BEGIN/COMMIT nests inside it on SQL Server).
  void BeginTransaction();
  // Commits or rolls back the open transaction and returns to committing every statement. Throws
  // OdbcError when the driver fails; the connection is then in doubt.
  void EndTransaction(bool commit);
  bool InTransaction() const { return inTransaction_; }

 private:
  std::shared_ptr<OdbcEnvironment> env_;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool inTransaction_ = false;
};

// The rows of one result set, read whole into memory. Implements the reply conversions' cursor.
class OdbcRows final : public IResultSet {
 public:
  using Cell = std::variant<std::monostate, std::int64_t, bool, std::string, DateTimeValue>;

  OdbcRows() = default;
  OdbcRows(std::vector<FieldInfo> fields, std::vector<std::vector<Cell>> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {}

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  const FieldInfo& Field(int index) const override;
  void First() override { row_ = 0; }
  bool Eof() const override { return row_ >= rows_.size(); }
  void Next() override { ++row_; }
  bool IsNull(int index) const override;
  std::int64_t AsInt64(int index) const override;
  bool AsBoolean(int index) const override;
  double AsDouble(int index) const override;
  DateTimeValue AsDateTime(int index) const override;
  std::string AsText(int index) const override;

  int RecordCount() const { return static_cast<int>(rows_.size()); }
  // Makes the set one row, positioned on it, and answers that row for a reader to fill: rows read
  // one at a time reuse it.
  std::vector<Cell>& OnlyRow();
  // Index of the column named `name` (ASCII case ignored), or -1.
  int FindField(std::string_view name) const;
  // Text of column `name` in the current row; throws when there is no such column.
  std::string TextOf(std::string_view name) const;

 private:
  const Cell& At(int index) const;
  std::vector<FieldInfo> fields_;
  std::vector<std::vector<Cell>> rows_;
  std::size_t row_ = 0;
};

// Rows handed over one at a time instead of being held: for results too large to keep whole. The
// first result whose columns `accepts` (every result when it is empty) is streamed: `row` sees the
// cursor on each of its rows, valid during the call only.
struct RowStream {
  std::function<bool(const std::vector<FieldInfo>& fields)> accepts;
  std::function<void(const IResultSet& row)> row;
};

// What one execution produced: every result set that had columns, in order (a streamed one with
// its columns and no rows), the row count of the last statement that changed rows (-1 when
// unknown) and the number of rows streamed.
struct OdbcOutcome {
  std::vector<OdbcRows> results;
  long long rowsAffected = -1;
  long long rowsStreamed = 0;
};

// Statements sent to database servers (each one round trip at least) since the process started: by
// every thread, and by the calling thread. A request's handler runs on one thread, so the difference of
// the second around a call counts that call's statements.
std::uint64_t StatementsSent();
std::uint64_t StatementsSentByThisThread();
// Time the calling thread spent in statements: sending them, waiting for the server and fetching
// their rows (what a row function given to a statement does with each row included).
std::chrono::nanoseconds StatementTimeOfThisThread();

// Runs `sql` (with `?` placeholders) on `connection`, binding `params` in order, and reads every
// result, streaming one through `stream` when it is given. A statement still running after
// `timeoutSeconds` (0: no limit) is cancelled by the driver and fails. Throws OdbcError (and what
// the stream throws); afterwards the connection may be dead (check IsDead).
OdbcOutcome OdbcExecute(OdbcConnection& connection, const std::string& sql,
                        const std::vector<SqlValue>& params, int timeoutSeconds = 0,
                        const RowStream* stream = nullptr);

}  // namespace torvik::db
