// The service object's database helpers.

#include "core/sys_public.h"

namespace torvik {

// Takes address and account from the caller but the remaining connection settings from the pool's
// configuration.
std::unique_ptr<db::OdbcConnection> TSysPublic::GetConnection(int pvPort, const std::string& pvAddress,
                                                              const std::string& pvDBName,
                                                              const std::string& pvUserName,
                                                              const std::string& pvPassword) {
  return db::GetConnection(log_, sqlPool_.Config(), {pvAddress, pvPort}, pvDBName, pvUserName, pvPassword);
}

bool TSysPublic::CheckDatabaseExists(const std::string& pvDataBase) {
  // The sysdatabases view is looked up through a connection to the master database, so the check
  // does not need the database in question to exist.
  auto query = sqlPool_.PopQuery(db::TSqlPool::kMaster);
  return QuerySql(*query, "SELECT name FROM sysdatabases WHERE name = :1", {pvDataBase}) > 0;
}

// Values are bound by position: the first becomes parameter "1" for :1, the second "2" for :2. A
// result of 0 means either no rows or no open result set.
int TSysPublic::QuerySql(db::TQuery& pvQuery, std::string_view pvSql,
                         const std::vector<db::SqlValue>& pvParams) {
  db::SqlParams named;
  for (std::size_t i = 0; i < pvParams.size(); ++i) named.emplace_back(std::to_string(i + 1), pvParams[i]);
  pvQuery.Open(pvSql, named);
  return pvQuery.Active() ? pvQuery.Rows().RecordCount() : 0;
}

void TSysPublic::ExecuteSql(db::TQuery& pvQuery, std::string_view pvSql) {
  pvQuery.Execute(pvSql);
}

}  // namespace torvik
