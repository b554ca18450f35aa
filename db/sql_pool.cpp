#include "db/sql_pool.h"

#include <algorithm>
#include <map>

#include "core/text.h"
#include "db/editions.h"

namespace torvik::db {

namespace {

// A value in braces, a "}" inside doubled.
std::string Braced(std::string_view v) {
  std::string out = "{";
  for (const char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// An ODBC connection-string value, braced when it holds characters that would end or open one.
std::string OdbcValue(std::string_view v) {
  if (v.find_first_of(";{}=") == std::string_view::npos && TrimAscii(v) == v) return std::string(v);
  return Braced(v);
}

}  // namespace

DbAddress SplitDBUrl(std::string_view dbUrl) {
  DbAddress a;
  const auto comma = dbUrl.find(',');
  if (comma == std::string_view::npos) {
    a.host = std::string(dbUrl);
    return a;
  }
  a.host = std::string(dbUrl.substr(0, comma));
  auto rest = dbUrl.substr(comma + 1);
  rest = rest.substr(0, rest.find(','));
  if (const auto port = ParseInt32(rest)) a.port = *port;
  return a;
}

DriverFamily DriverFamilyOf(const DbConfig& config) {
  if (config.dialect == SqlDialect::PostgreSql) return DriverFamily::PostgreSql;
  const auto driver = ToLowerAscii(config.driver);
  if (driver.find("freetds") != std::string::npos || driver.find("tdsodbc") != std::string::npos)
    return DriverFamily::FreeTds;
  return DriverFamily::Microsoft;
}

std::string BuildConnectionString(const DbConfig& config, const DbAddress& address, std::string_view database,
                                  std::string_view user, std::string_view password) {
  const std::string port = std::to_string(address.port);
  std::string cs = "DRIVER=" + Braced(config.driver) + ";";
  switch (DriverFamilyOf(config)) {
    case DriverFamily::FreeTds:
      // FreeTDS does not read "host,port"; its encryption comes from freetds.conf.
      cs += "SERVER=" + OdbcValue(address.host) + ";PORT=" + port + ";DATABASE=" + OdbcValue(database) +
            ";UID=" + OdbcValue(user) + ";PWD=" + OdbcValue(password) +
            ";TDS_Version=7.4;ClientCharset=UTF-8;APP=Torvik;";
      break;
    case DriverFamily::Microsoft:
      cs += "Server=" + OdbcValue(address.host + "," + port) + ";Database=" + OdbcValue(database) +
            ";UID=" + OdbcValue(user) + ";PWD=" + OdbcValue(password) +
            ";Encrypt=" + OdbcValue(config.encrypt) +
            ";TrustServerCertificate=" + (config.trustServerCertificate ? "yes" : "no") + ";APP=Torvik;";
      break;
    case DriverFamily::PostgreSql:
      cs += "SERVER=" + OdbcValue(address.host) + ";PORT=" + port + ";DATABASE=" + OdbcValue(database) +
            ";UID=" + OdbcValue(user) + ";PWD=" + OdbcValue(password) +
            ";BoolsAsChar=0;TextAsLongVarchar=0;MaxVarcharSize=8190;";
      break;
  }
  return cs;
}

namespace {

// psqlODBC switches the process's locale while it logs in, to learn the client's encoding, and frees
// the name of the locale another thread's login is reading at that moment: its logins go one at a time.
std::unique_lock<std::mutex> SerializeLoginIfNeeded(const DbConfig& config) {
  static std::mutex psqlLogins;
  if (DriverFamilyOf(config) != DriverFamily::PostgreSql) return {};
  return std::unique_lock(psqlLogins);
}

}  // namespace

std::unique_ptr<OdbcConnection> GetConnection(TLog& log, const DbConfig& config, const DbAddress& address,
                                              std::string_view database, std::string_view user,
                                              std::string_view password) {
  log.Log("连接数据库，服务器：[" + address.host + ":" + std::to_string(address.port) + "]数据库：[" +
          std::string(database) + "]");
  try {
    const auto serialized = SerializeLoginIfNeeded(config);
    auto c = std::make_unique<OdbcConnection>(
        OdbcEnvironment::Shared(), BuildConnectionString(config, address, database, user, password),
        config.loginTimeoutSeconds);
    log.Log("连接数据库成功");
    return c;
  } catch (const std::exception& e) {
    log.Log(std::string("连接数据库失败，") + e.what());
    return nullptr;
  }
}

// ---- Lent objects.

namespace {

// The link to the server is gone: the driver says so through SQL_ATTR_CONNECTION_DEAD where it
// answers that, and through a diagnostic of class 08 (connection exception) in any case. psqlODBC,
// for one, answers "08S01 ... connection lost" to each statement after the server ended the
// connection, while its dead flag may still read false.
bool ConnectionLost(const OdbcConnection& connection, const OdbcError& error) {
  if (connection.IsDead()) return true;
  const auto& records = error.Records();
  return std::any_of(records.begin(), records.end(),
                     [](const OdbcDiag& d) { return d.sqlState.starts_with("08"); });
}

}  // namespace

OdbcOutcome TDbObject::Run(std::string_view sql, const SqlParams& params, const RowStream* stream) {
  const auto prepared = PrepareSql(sql, dialect_);
  const auto values = BindByName(prepared, params);
  try {
    auto outcome = OdbcExecute(*conn_->odbc, prepared.text, values, queryTimeout_, stream);
    conn_->lastUsed = std::chrono::steady_clock::now();
    return outcome;
  } catch (const OdbcError& e) {
    if (ConnectionLost(*conn_->odbc, e)) conn_->broken = true;
    throw;
  }
}

int TQuery::Open(std::string_view sql, const SqlParams& params) {
  Close();
  auto outcome = Run(sql, params);
  if (outcome.results.empty()) return 0;
  rows_ = std::move(outcome.results.front());
  return rows_->RecordCount();
}

long long TQuery::OpenEach(std::string_view sql, const SqlParams& params,
                           const std::function<void(const IResultSet& row)>& onRow) {
  Close();
  const RowStream stream{{}, onRow};
  return Run(sql, params, &stream).rowsStreamed;
}

long long TQuery::Execute(std::string_view sql, const SqlParams& params) {
  Close();
  return Run(sql, params).rowsAffected;
}

OdbcRows& TQuery::Rows() {
  if (!rows_) throw std::runtime_error("Query is not open");
  return *rows_;
}

long long TCommand::Execute(std::string_view sql, const SqlParams& params) {
  return Run(sql, params).rowsAffected;
}

void TStoredProc::Prepare(std::string name) {
  name_ = std::move(name);
  params_.clear();
  values_.clear();
  result_ = -1;
  rows_.reset();
  outs_.reset();
}

void TStoredProc::AddIn(std::string name, SqlValue value) {
  params_.push_back({std::move(name), ProcParam::Dir::In, {}});
  values_.push_back(std::move(value));
}

void TStoredProc::AddInOut(std::string name, std::string sqlType, SqlValue value) {
  params_.push_back({std::move(name), ProcParam::Dir::InOut, std::move(sqlType)});
  values_.push_back(std::move(value));
}

void TStoredProc::AddOut(std::string name, std::string sqlType) {
  params_.push_back({std::move(name), ProcParam::Dir::Out, std::move(sqlType)});
  values_.emplace_back();
}

std::string ProcCallBatch(std::string_view name, const std::vector<ProcParam>& params) {
  // Out values come back through variables and one closing SELECT, which every driver reads the same
  // way (FreeTDS has no reliable named output binding).
  std::string declare = "DECLARE @RETURN_VALUE int";
  std::string exec = "EXEC @RETURN_VALUE = " + std::string(name);
  std::string select = "SELECT @RETURN_VALUE AS RETURN_VALUE";
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto& p = params[i];
    const std::string bare = p.name.starts_with('@') ? p.name.substr(1) : p.name;
    const std::string placeholder = ":p" + std::to_string(i);
    exec += (i ? ", @" : " @") + bare + " = ";
    if (p.dir == ProcParam::Dir::In) {
      exec += placeholder;
      continue;
    }
    const std::string var = "@p" + std::to_string(i);
    declare += ", " + var + " " + p.sqlType;
    if (p.dir == ProcParam::Dir::InOut) declare += " = " + placeholder;
    exec += var + " OUTPUT";
    select += ", " + var + " AS [" + bare + "]";
  }
  return "SET NOCOUNT ON; " + declare + "; " + exec + "; " + select;
}

void TStoredProc::ExecProc() {
  ExecProc(nullptr);
}

void TStoredProc::ExecProc(const std::function<void(const IResultSet& row)>& onRow) {
  SqlParams bound;
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (params_[i].dir != ProcParam::Dir::Out) bound.emplace_back("p" + std::to_string(i), values_[i]);
  // The batch's closing SELECT of the result code is never the procedure's rows.
  const RowStream stream{[](const std::vector<FieldInfo>& fields) {
                           return std::none_of(fields.begin(), fields.end(), [](const FieldInfo& f) {
                             return EqualsIgnoreCase(f.name, "RETURN_VALUE");
                           });
                         },
                         onRow};
  auto outcome = Run(ProcCallBatch(name_, params_), bound, onRow ? &stream : nullptr);

  rows_.reset();
  outs_.reset();
  result_ = -1;
  // The closing SELECT comes last; whatever the procedure answered comes before it (the stand-in's
  // translation keeps that order).
  auto& results = outcome.results;
  if (!results.empty() && results.back().FindField("RETURN_VALUE") >= 0) {
    outs_ = std::move(results.back());
    results.pop_back();
  }
  if (!results.empty()) rows_ = std::move(results.front());
  if (!outs_) return;
  outs_->First();
  if (!outs_->Eof()) {
    const int col = outs_->FindField("RETURN_VALUE");
    if (!outs_->IsNull(col)) result_ = static_cast<int>(outs_->AsInt64(col));
  }
}

std::string TStoredProc::OutText(std::string_view name) const {
  if (!outs_) return {};
  if (name.starts_with('@')) name.remove_prefix(1);
  auto rows = *outs_;
  rows.First();
  if (rows.Eof()) return {};
  const int col = rows.FindField(name);
  return col < 0 ? std::string() : rows.AsText(col);
}

// ---- The pool.

TSqlPool::TSqlPool(TLog& log, DbConfig config) : log_(log), config_(std::move(config)) {
  table_.rehash(1361);
}

TSqlPool::~TSqlPool() {
  Clear();
}

TSqlPool::Credentials TSqlPool::CurrentCredentials() const {
  std::lock_guard lock(credentialsMu_);
  return credentials_;
}

std::string TSqlPool::ConnectError(std::string_view pvDBName) const {
  return "连接数据库失败，服务器：[" + CurrentCredentials().url + "]数据库：[" + std::string(pvDBName) + "]";
}

void TSqlPool::Init(const std::string& pvDBUrl, const std::string& pvDBUserName, const std::string& pvDBPwd,
                    const std::string& pvVersion, std::uint64_t paramSerial) {
  std::string url = pvDBUrl;
  bool changed = false;
  {
    std::lock_guard lock(credentialsMu_);
    if (paramSerial != 0 && paramSerial < credentials_.paramSerial) {
      // A caller that read the parameters before a newer change: keep the newer ones.
      url = credentials_.url;
    } else {
      changed = credentials_.url != pvDBUrl || credentials_.user != pvDBUserName ||
                credentials_.password != pvDBPwd;
      credentials_ = {pvDBUrl, pvDBUserName, pvDBPwd, credentials_.generation + (changed ? 1 : 0),
                      paramSerial};
    }
  }
  log_.Log("初始化数据库连接池，服务器：[" + url + "]");
  // Connections of other parameters may reach another server: none is lent again. With the same
  // parameters the old list stays in use while the catalogue is read, so other phones' requests go
  // on meanwhile (a phone asks for the list whenever it opens its database screen).
  if (changed) Clear();
  log_.Log("查找账套：");
  std::vector<std::string> names;
  try {
    auto query = PopQuery(kMaster);
    try {
      const auto& edition = EditionOf(pvVersion);
      for (const auto catalogue : {edition.firstCatalogue, edition.secondCatalogue}) {
        try {
          if (query->Open("SELECT * FROM " + std::string(catalogue)) < 1) continue;
        } catch (const OdbcError&) {
          continue;  // a catalogue this server does not have
        }
        auto& rows = query->Rows();
        const int col = rows.FindField("dbname");
        if (col < 0) throw std::runtime_error("Field 'dbname' not found");
        for (rows.First(); !rows.Eof(); rows.Next()) {
          const auto name = std::string(TrimAscii(rows.AsText(col)));
          const bool known = std::any_of(names.begin(), names.end(),
                                         [&](const std::string& n) { return EqualsIgnoreCase(n, name); });
          if (known || name.empty()) continue;
          names.push_back(name);
          log_.Log(" " + name);
        }
      }
    } catch (const std::exception& e) {
      log_.Log(std::string("错误，") + e.what());
    }
  } catch (...) {
    Clear();  // "master" cannot be reached: the pool stays empty
    throw;
  }
  ReplaceDBList(std::move(names));
}

void TSqlPool::ReplaceDBList(std::vector<std::string> names) {
  std::vector<std::shared_ptr<ConList>> dropped;
  {
    std::lock_guard lock(tableMu_);
    std::lock_guard listLock(DBListLocker);
    for (auto it = table_.begin(); it != table_.end();) {
      const auto& listed = it->second->name;
      const bool keep =
          listed == kMaster || std::any_of(names.begin(), names.end(),
                                           [&](const std::string& n) { return EqualsIgnoreCase(n, listed); });
      if (keep) {
        ++it;
      } else {
        dropped.push_back(std::move(it->second));
        it = table_.erase(it);
      }
    }
    DBList_ = std::move(names);
  }
  // Connections of databases no longer listed close outside the table's lock.
  for (auto& list : dropped) {
    std::deque<std::unique_ptr<PooledConnection>> idle;
    std::lock_guard lock(list->mu);
    list->removed = true;
    idle.swap(list->idle);
  }
}

void TSqlPool::Clear() {
  std::vector<std::shared_ptr<ConList>> lists;
  {
    // Both at once: a borrower that found its name listed either gets its list before this, and the
    // list is dropped here, or finds the name gone.
    std::lock_guard lock(tableMu_);
    std::lock_guard listLock(DBListLocker);
    for (auto& [name, list] : table_) lists.push_back(std::move(list));
    table_.clear();
    DBList_.clear();
  }
  // Connections close outside the table's lock; a worker still holding a list keeps it alive.
  for (auto& list : lists) {
    std::deque<std::unique_ptr<PooledConnection>> idle;
    {
      std::lock_guard lock(list->mu);
      list->removed = true;
      idle.swap(list->idle);
    }
  }
}

void TSqlPool::AssumeDBList(std::vector<std::string> names) {
  std::lock_guard lock(tableMu_);
  std::lock_guard listLock(DBListLocker);
  DBList_ = std::move(names);
}

bool TSqlPool::CheckDBName(std::string_view pvDBName) const {
  if (pvDBName == kMaster) return true;
  std::lock_guard lock(DBListLocker);
  return std::any_of(DBList_.begin(), DBList_.end(),
                     [&](const std::string& n) { return EqualsIgnoreCase(n, pvDBName); });
}

std::vector<std::string> TSqlPool::DBList() const {
  std::lock_guard lock(DBListLocker);
  return DBList_;
}

std::shared_ptr<TSqlPool::ConList> TSqlPool::GetConList(std::string_view pvDBName) {
  std::lock_guard lock(tableMu_);
  std::string listed;
  if (pvDBName == kMaster) {
    listed = kMaster;
  } else {
    std::lock_guard listLock(DBListLocker);
    const auto it = std::find_if(DBList_.begin(), DBList_.end(),
                                 [&](const std::string& n) { return EqualsIgnoreCase(n, pvDBName); });
    if (it == DBList_.end()) return nullptr;
    listed = *it;
  }
  if (testHookAfterNameCheck_) testHookAfterNameCheck_();
  auto& list = table_[ToLowerAscii(listed)];
  if (!list) {
    list = std::make_shared<ConList>();
    list->name = listed;
  }
  return list;
}

bool TSqlPool::IsConnected(PooledConnection& c) const {
  if (c.broken || c.odbc->IsDead()) return false;
  if (std::chrono::steady_clock::now() - c.lastUsed <= config_.validateAfterIdle) return true;
  // Idle for a while: the server may have dropped it meanwhile, which the driver only finds out by
  // trying.
  try {
    OdbcExecute(*c.odbc, "SELECT 1", {}, config_.queryTimeoutSeconds);
    c.lastUsed = std::chrono::steady_clock::now();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<PooledConnection> TSqlPool::PopConnection(std::string_view pvDBName) {
  const auto list = GetConList(pvDBName);
  if (!list) return nullptr;
  // The list's lock is held only to take from it: checking an idle connection and logging in take
  // round trips (a login up to its timeout), and other borrowers of the database must not wait on
  // them.
  for (;;) {
    std::unique_ptr<PooledConnection> c;
    {
      std::lock_guard lock(list->mu);
      if (list->idle.empty()) break;
      c = std::move(list->idle.front());
      list->idle.pop_front();
    }
    if (IsConnected(*c)) return c;
  }
  if (testHookBeforeOpen_) testHookBeforeOpen_(list->name);
  const auto credentials = CurrentCredentials();
  auto odbc = GetConnection(log_, config_, SplitDBUrl(credentials.url), list->name, credentials.user,
                            credentials.password);
  if (!odbc) return nullptr;
  auto c = std::make_unique<PooledConnection>();
  c->odbc = std::move(odbc);
  c->generation = credentials.generation;
  return c;
}

std::unique_ptr<PooledConnection> TSqlPool::LendConnection(std::string_view pvDBName) {
  auto c = PopConnection(pvDBName);
  if (!c) throw std::runtime_error(ConnectError(pvDBName));
  CountLent(pvDBName, +1);
  return c;
}

void TSqlPool::CountLent(std::string_view pvDBName, int change) noexcept {
  try {
    std::lock_guard lock(lentMu_);
    auto& count = lent_[ToLowerAscii(pvDBName)];
    count = change > 0 ? count + 1 : (count > 0 ? count - 1 : 0);
  } catch (...) {
  }
}

void TSqlPool::PushConnection(std::string_view pvDBName,
                              std::unique_ptr<PooledConnection> connection) noexcept {
  if (!connection) return;
  CountLent(pvDBName, -1);
  if (connection->broken) return;  // a dead connection is closed, never lent again
  // A connection opened with other credentials than the current ones (an Init changed them while it
  // was lent) is closed: it may reach another server or login.
  if (connection->generation != CurrentCredentials().generation) return;
  try {
    // The database's list, made anew when an Init dropped the old one while the connection was lent;
    // none when the database is no longer listed, and the connection closes here.
    const auto list = GetConList(pvDBName);
    if (!list) return;
    std::lock_guard lock(list->mu);
    if (!list->removed) list->idle.push_back(std::move(connection));
  } catch (...) {
  }
}

QueryLease TSqlPool::PopQuery(std::string_view pvDBName) {
  auto c = LendConnection(pvDBName);
  return QueryLease(*this, std::string(pvDBName), std::make_unique<TQuery>(std::move(c), config_));
}

SqlLease TSqlPool::PopSql(std::string_view pvDBName) {
  auto c = LendConnection(pvDBName);
  return SqlLease(*this, std::string(pvDBName), std::make_unique<TCommand>(std::move(c), config_));
}

ProcLease TSqlPool::PopPro(std::string_view pvDBName) {
  auto c = LendConnection(pvDBName);
  return ProcLease(*this, std::string(pvDBName), std::make_unique<TStoredProc>(std::move(c), config_));
}

void TSqlPool::Push(std::string_view pvDBName, std::unique_ptr<TDbObject> object) noexcept {
  if (object) PushConnection(pvDBName, object->ReleaseConnection());
}

std::unique_ptr<PooledConnection> TSqlPool::PopTransactionConnection(std::string_view pvDBName) {
  auto c = LendConnection(pvDBName);
  return c;
}

void TSqlPool::PushTransactionConnection(std::string_view pvDBName,
                                         std::unique_ptr<PooledConnection> connection) noexcept {
  // A connection still in a transaction would hand its open work to the next borrower.
  if (connection && connection->odbc->InTransaction()) {
    CountLent(pvDBName, -1);
    return;
  }
  PushConnection(pvDBName, std::move(connection));
}

Transaction::Transaction(TSqlPool& pool, std::string_view database)
    : pool_(pool), database_(database), conn_(pool.PopTransactionConnection(database)) {
  try {
    conn_->odbc->BeginTransaction();
  } catch (...) {
    conn_->broken = true;
    pool_.PushTransactionConnection(database_, std::move(conn_));
    throw;
  }
  query_ = std::make_unique<TQuery>(*conn_, pool.Config());
  proc_ = std::make_unique<TStoredProc>(*conn_, pool.Config());
}

Transaction::~Transaction() {
  query_.reset();
  proc_.reset();
  if (conn_->odbc->InTransaction()) {
    try {
      conn_->odbc->EndTransaction(false);
    } catch (...) {
      conn_->broken = true;
    }
  }
  pool_.PushTransactionConnection(database_, std::move(conn_));
}

void Transaction::Commit() {
  try {
    conn_->odbc->EndTransaction(true);
  } catch (const OdbcError& e) {
    if (ConnectionLost(*conn_->odbc, e)) conn_->broken = true;
    throw;
  }
}

std::vector<PoolStats> TSqlPool::Stats() const {
  std::map<std::string, PoolStats> byName;
  {
    std::lock_guard lock(tableMu_);
    for (const auto& [key, list] : table_) {
      std::lock_guard listLock(list->mu);
      auto& stats = byName[key];
      stats.name = list->name;
      stats.idle = list->idle.size();
    }
  }
  {
    std::lock_guard lock(lentMu_);
    for (const auto& [key, count] : lent_) {
      if (count == 0) continue;
      auto& stats = byName[key];
      if (stats.name.empty()) stats.name = key;
      stats.inUse = count;
    }
  }
  std::vector<PoolStats> out;
  for (auto& [key, stats] : byName) out.push_back(std::move(stats));
  return out;
}

std::size_t TSqlPool::IdleCount(std::string_view pvDBName) const {
  std::lock_guard lock(tableMu_);
  const auto it = table_.find(ToLowerAscii(pvDBName));
  if (it == table_.end()) return 0;
  std::lock_guard listLock(it->second->mu);
  return it->second->idle.size();
}

}  // namespace torvik::db
