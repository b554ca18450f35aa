#pragma once
// The statement pool: open connections per account database, lent out inside fresh query, command
// and stored-procedure objects, and the list of account databases of the installed edition.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "db/odbc.h"
#include "db/sql_text.h"
#include "db/tsql.h"

namespace torvik::db {

// How this installation reaches its database server.
struct DbConfig {
  std::string driver = "FreeTDS";  // ODBC driver name (or the path of its library)
  SqlDialect dialect = SqlDialect::SqlServer;
  int loginTimeoutSeconds = 10;
  // Seconds one statement may run before the driver cancels it; 0 waits for ever.
  int queryTimeoutSeconds = 60;
  // Microsoft's drivers: "yes" (encrypt, the default of Driver 18), "no" or "strict" (TDS 8), and
  // whether the server's certificate is trusted without checking it.
  std::string encrypt = "yes";
  bool trustServerCertificate = false;
  // A connection idle for longer than this is checked with a round trip before it is lent again;
  // one used more recently is lent as it is.
  std::chrono::milliseconds validateAfterIdle{std::chrono::seconds(5)};
};

// "host" or "host,port": the port, 1433 when missing or not a number.
struct DbAddress {
  std::string host;
  int port = 1433;
};
DbAddress SplitDBUrl(std::string_view dbUrl);

// Which way a driver takes its connection string.
enum class DriverFamily {
  FreeTds,     // SERVER=host;PORT=n; TDS version and character set given
  Microsoft,   // Microsoft's ODBC drivers: Server=host,port (no Port keyword); Encrypt and
               // TrustServerCertificate given explicitly, so Driver 17 and 18 behave alike
  PostgreSql,  // psqlODBC, for the stand-in
};
// The PostgreSQL dialect means psqlODBC; otherwise a driver whose name (or library) names FreeTDS is
// FreeTDS, and any other is taken for one of Microsoft's.
DriverFamily DriverFamilyOf(const DbConfig& config);

// The ODBC connection string for the driver's family. Values are braced where they need it, so a
// password holding ";", "=" or "}" cannot add options.
std::string BuildConnectionString(const DbConfig& config, const DbAddress& address, std::string_view database,
                                  std::string_view user, std::string_view password);

// Opens a connection, logging "连接数据库，服务器：[host:port]数据库：[db]" and then "连接数据库成功" or
// "连接数据库失败，<message>". Answers nullptr on failure. The password is never logged.
std::unique_ptr<OdbcConnection> GetConnection(TLog& log, const DbConfig& config, const DbAddress& address,
                                              std::string_view database, std::string_view user,
                                              std::string_view password);

class TSqlPool;

// The connections of one account database at a moment.
struct PoolStats {
  std::string name;
  std::size_t idle = 0;   // in the pool
  std::size_t inUse = 0;  // lent out (leases and transactions)
};

// A pooled connection with what the pool knows about it.
struct PooledConnection {
  std::unique_ptr<OdbcConnection> odbc;
  std::uint64_t generation = 0;  // of the credentials it was opened with
  std::chrono::steady_clock::time_point lastUsed = std::chrono::steady_clock::now();
  bool broken = false;  // a failure left it dead: never lent again
};

// What the three lent objects share: one connection and a way to run statements on it.
class TDbObject {
 public:
  // An object that owns its connection (a lent object: the lease gives the connection back).
  TDbObject(std::unique_ptr<PooledConnection> connection, const DbConfig& config)
      : owned_(std::move(connection)),
        conn_(owned_.get()),
        dialect_(config.dialect),
        queryTimeout_(config.queryTimeoutSeconds) {}
  // An object on a connection another owns (a Transaction's), which must outlive it.
  TDbObject(PooledConnection& connection, const DbConfig& config)
      : conn_(&connection), dialect_(config.dialect), queryTimeout_(config.queryTimeoutSeconds) {}
  virtual ~TDbObject() = default;
  TDbObject(const TDbObject&) = delete;
  TDbObject& operator=(const TDbObject&) = delete;

  // Runs the T-SQL `sql` (see PrepareSql: checked, and translated for the stand-in) with its named
  // placeholders bound from `params`, within the statement timeout. A failure that kills the
  // connection marks it broken.
  OdbcOutcome Run(std::string_view sql, const SqlParams& params, const RowStream* stream = nullptr);
  // The connection it owns, for the pool; nullptr for one it only uses.
  std::unique_ptr<PooledConnection> ReleaseConnection() { return std::move(owned_); }

 private:
  std::unique_ptr<PooledConnection> owned_;
  PooledConnection* conn_;
  SqlDialect dialect_;
  int queryTimeout_;
};

// A query: opens statements that answer rows and keeps the first result's rows.
class TQuery : public TDbObject {
 public:
  using TDbObject::TDbObject;
  // Closes, runs and opens `sql`; answers the row count of its first result with columns (0 when it
  // answers none).
  int Open(std::string_view sql, const SqlParams& params = {});
  // Runs `sql` and hands the rows of its first result with columns to `onRow` one at a time (the
  // cursor is valid during the call only), so that they are never held together. Answers how many
  // there were; the query is left closed.
  long long OpenEach(std::string_view sql, const SqlParams& params,
                     const std::function<void(const IResultSet& row)>& onRow);
  // Closes and runs a statement that answers no rows; answers the changed row count (-1 unknown).
  long long Execute(std::string_view sql, const SqlParams& params = {});
  void Close() { rows_.reset(); }
  bool Active() const { return rows_.has_value(); }
  // The open rows; throws when the query is not open.
  OdbcRows& Rows();

 private:
  std::optional<OdbcRows> rows_;
};

// A command: statements without rows.
class TCommand : public TDbObject {
 public:
  using TDbObject::TDbObject;
  long long Execute(std::string_view sql, const SqlParams& params = {});
};

// A stored-procedure parameter: name (with or without "@"), direction, and for out and in-out
// parameters the T-SQL type of the variable that receives the value.
struct ProcParam {
  enum class Dir { In, Out, InOut };
  std::string name;
  Dir dir = Dir::In;
  std::string sqlType = "nvarchar(max)";
};

// The T-SQL batch that calls procedure `name` with `params`: DECLARE a variable per out or in-out
// parameter, EXEC with named arguments, SELECT the result code as RETURN_VALUE and each out value
// under its parameter's name. An in value or in-out input of parameter i is the placeholder ":p<i>".
std::string ProcCallBatch(std::string_view name, const std::vector<ProcParam>& params);

// A stored procedure called by name with named parameters.
class TStoredProc : public TDbObject {
 public:
  using TDbObject::TDbObject;
  // Starts a new call of `name`; parameters added before are dropped.
  void Prepare(std::string name);
  void AddIn(std::string name, SqlValue value);
  // An in-out parameter gets the empty text as input unless a value is given.
  void AddInOut(std::string name, std::string sqlType, SqlValue value = std::string());
  void AddOut(std::string name, std::string sqlType);
  // Runs the call. Rows the procedure answers are kept (ResultRows), then the result code and the out
  // values.
  void ExecProc();
  // The same, handing the rows the procedure answers to `onRow` one at a time (the cursor is valid
  // during the call only) instead of keeping them.
  void ExecProc(const std::function<void(const IResultSet& row)>& onRow);
  // The result code: the return value, or -1 when the procedure gave none.
  int GetProcResult() const { return result_; }
  // The text of an out or in-out parameter after ExecProc ("" when null or unknown).
  std::string OutText(std::string_view name) const;
  // The rows the procedure answered, if it answered any.
  OdbcRows* ResultRows() { return rows_ ? &*rows_ : nullptr; }

 private:
  std::string name_;
  std::vector<ProcParam> params_;
  std::vector<SqlValue> values_;
  int result_ = -1;
  std::optional<OdbcRows> rows_;
  std::optional<OdbcRows> outs_;
};

// A borrowed object: gives it back to the pool, under the name it was borrowed under, on every path.
template <class T>
class Lease {
 public:
  Lease(TSqlPool& pool, std::string database, std::unique_ptr<T> object)
      : pool_(&pool), database_(std::move(database)), object_(std::move(object)) {}
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease();

  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }
  T& Get() const { return *object_; }

 private:
  TSqlPool* pool_;
  std::string database_;
  std::unique_ptr<T> object_;
};

// Work that must be all-or-nothing: one connection of the database, borrowed for the scope, with a
// query and a stored-procedure object on it, inside one transaction. Commit() makes the work
// permanent; leaving the scope without it (a failure, an early return) rolls all of it back. The
// connection goes back to the pool only with no transaction open: when the rollback fails it is
// closed instead.
class Transaction {
 public:
  // Throws like TSqlPool::PopQuery when no connection can be had, and OdbcError when the transaction
  // cannot be started.
  Transaction(TSqlPool& pool, std::string_view database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  TQuery& Query() { return *query_; }
  TStoredProc& Proc() { return *proc_; }
  // Commits; afterwards the objects keep working outside any transaction.
  void Commit();

 private:
  TSqlPool& pool_;
  std::string database_;
  std::unique_ptr<PooledConnection> conn_;
  std::unique_ptr<TQuery> query_;
  std::unique_ptr<TStoredProc> proc_;
};

using QueryLease = Lease<TQuery>;
using SqlLease = Lease<TCommand>;
using ProcLease = Lease<TStoredProc>;

class TSqlPool {
 public:
  static constexpr std::string_view kMaster = "master";

  TSqlPool(TLog& log, DbConfig config);
  ~TSqlPool();
  TSqlPool(const TSqlPool&) = delete;
  TSqlPool& operator=(const TSqlPool&) = delete;

  // Takes new connection parameters and rebuilds the database list from the edition's catalogue
  // tables. Throws the connection error when "master" cannot be reached (the pool then stays empty).
  // With unchanged parameters the old list serves borrowers until the new one replaces it, and idle
  // connections of databases still listed are kept.
  // `paramSerial` orders the parameters of concurrent callers: parameters with a smaller serial than
  // those taken already are stale and left (the list is read again with the newer ones); 0 always
  // takes them.
  void Init(const std::string& pvDBUrl, const std::string& pvDBUserName, const std::string& pvDBPwd,
            const std::string& pvVersion, std::uint64_t paramSerial = 0);
  // Closes every idle connection, drops the per-database lists and empties the database list.
  void Clear();
  // True for exactly "master", or a listed name (case ignored).
  bool CheckDBName(std::string_view pvDBName) const;
  // The account databases found at the last Init, in the order found.
  std::vector<std::string> DBList() const;

  // A new object on a connection of the database. Throws std::runtime_error
  // "连接数据库失败，服务器：[<DBUrl>]数据库：[<name>]" when no connection can be had.
  QueryLease PopQuery(std::string_view pvDBName);
  SqlLease PopSql(std::string_view pvDBName);
  ProcLease PopPro(std::string_view pvDBName);

  // Gives an object's connection back (Lease does this). Never throws.
  void Push(std::string_view pvDBName, std::unique_ptr<TDbObject> object) noexcept;
  // A connection of the database for a Transaction, and its way back (closed when it is broken or
  // still in a transaction). Never throws.
  std::unique_ptr<PooledConnection> PopTransactionConnection(std::string_view pvDBName);
  void PushTransactionConnection(std::string_view pvDBName,
                                 std::unique_ptr<PooledConnection> connection) noexcept;

  const DbConfig& Config() const { return config_; }
  // Idle connections of a database (for tests and the window); 0 when it has no list.
  std::size_t IdleCount(std::string_view pvDBName) const;
  // Idle and lent connections of every database that has either, by name.
  std::vector<PoolStats> Stats() const;

  // Tests only: called when a borrowing has found its database name listed, before its list is looked
  // up (lets a test run an Init or Clear at that moment).
  void SetTestHookAfterNameCheck(std::function<void()> hook) { testHookAfterNameCheck_ = std::move(hook); }
  // Tests only: called before a new connection is opened for a borrower, with the database's name.
  void SetTestHookBeforeOpen(std::function<void(std::string_view)> hook) {
    testHookBeforeOpen_ = std::move(hook);
  }
  // Tests only: takes `names` as the database list without reading a catalogue (connections are
  // still opened with the parameters of the last Init).
  void AssumeDBList(std::vector<std::string> names);

 private:
  struct ConList {
    std::string name;  // as listed: the name connections are opened with
    std::mutex mu;
    std::deque<std::unique_ptr<PooledConnection>> idle;  // guarded by mu; oldest first
    bool removed = false;                                // guarded by mu; set by Clear
  };
  struct Credentials {
    std::string url, user, password;
    std::uint64_t generation = 0;   // changes whenever one of the three changes
    std::uint64_t paramSerial = 0;  // of the Init that set them
  };

  std::shared_ptr<ConList> GetConList(std::string_view pvDBName);
  // Makes `names` the database list and drops the connection lists of databases not on it.
  void ReplaceDBList(std::vector<std::string> names);
  std::unique_ptr<PooledConnection> PopConnection(std::string_view pvDBName);
  // PopConnection for a borrower, counted as lent; throws the connection error when none can be had.
  std::unique_ptr<PooledConnection> LendConnection(std::string_view pvDBName);
  void PushConnection(std::string_view pvDBName, std::unique_ptr<PooledConnection> connection) noexcept;
  bool IsConnected(PooledConnection& connection) const;
  Credentials CurrentCredentials() const;
  std::string ConnectError(std::string_view pvDBName) const;

  TLog& log_;
  const DbConfig config_;

  mutable std::mutex credentialsMu_;
  Credentials credentials_;  // guarded by credentialsMu_

  mutable std::mutex tableMu_;
  std::unordered_map<std::string, std::shared_ptr<ConList>> table_;  // lower-cased name; guarded by tableMu_

  // Lock order: tableMu_ before DBListLocker (GetConList and Clear hold both, so that a list exists
  // only for a listed name).
  mutable std::mutex DBListLocker;
  std::vector<std::string> DBList_;  // guarded by DBListLocker

  // Connections lent out, by lower-cased database name: counted when lent, uncounted when given back
  // (whatever then becomes of them).
  void CountLent(std::string_view pvDBName, int change) noexcept;
  mutable std::mutex lentMu_;
  std::unordered_map<std::string, std::size_t> lent_;  // guarded by lentMu_

  std::function<void()> testHookAfterNameCheck_;
  std::function<void(std::string_view)> testHookBeforeOpen_;
};

template <class T>
Lease<T>::~Lease() {
  if (object_) pool_->Push(database_, std::move(object_));
}

}  // namespace torvik::db
