// The statement pool and paging against the PostgreSQL stand-in (bench/db_bench.sh starts it with
// 100k wares and sets TORVIK_STANDIN_PORT and ODBCSYSINI).
//
//   PopPush            borrowing and giving back a pooled query object, uncontended
//   WarePage/...       one page of 30 wares, ordered like the ware list, fetched by
//     Keys             the page statement of DirectPageQueryEx (TOP keys joined back)
//     LimitOffset      a hand-written PostgreSQL LIMIT/OFFSET statement on a connection of its own
//                      (sent as it is, past the T-SQL translation)
//     KeysWithTotals   DirectPageQueryEx as a handler runs it (totals statement, then the page)
//     LimitWithCount   LIMIT/OFFSET plus a COUNT(*) for the totals
// The page number is the benchmark's argument.
//   Prepare/...        checking and translating one statement (PrepareSql), without the database

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/log.h"
#include "db/paged_query.h"
#include "db/sql_pool.h"

namespace {

using namespace torvik;

struct Fixture {
  TLog log;
  std::unique_ptr<db::TSqlPool> pool;

  Fixture() {
    db::DbConfig config;
    config.driver = "PostgreSQL Unicode";
    config.dialect = db::SqlDialect::PostgreSql;
    pool = std::make_unique<db::TSqlPool>(log, config);
    const char* port = std::getenv("TORVIK_STANDIN_PORT");
    const std::string url = std::string("127.0.0.1,") + (port ? port : "25432");
    pool->Init(url, "postgres", "", "");
    raw = db::GetConnection(log, config, db::SplitDBUrl(url), "torvik_demo", "postgres", "");
  }

  std::unique_ptr<db::OdbcConnection> raw;  // PostgreSQL text goes here as it is
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

constexpr const char* kDb = "torvik_demo";
constexpr int kPageSize = 30;

db::PageSelect WareSelect() {
  db::PageSelect s;
  s.select = "SELECT A.IndexID,A.SelfID,A.ParentID,A.CodeName,A.LongName,A.Standard,A.UnitName0,A.PrepPrice4";
  s.from = " FROM WareInfo A";
  s.where = "WHERE A.Deleted = 0 AND A.NodeSum = 0 AND A.SelfID LIKE :prefix";
  s.idFields = {"A.IndexID"};
  s.orderFields = {"A.ParentID", "A.OrderNo", "A.IndexID"};
  s.params = {{"prefix", std::string("%")}};
  return s;
}

std::string LimitOffset(int page) {
  return "SELECT A.IndexID,A.SelfID,A.ParentID,A.CodeName,A.LongName,A.Standard,A.UnitName0,A.PrepPrice4 "
         "FROM "
         "WareInfo A WHERE A.Deleted = 0 AND A.NodeSum = 0 AND A.SelfID ILIKE ? ORDER BY "
         "A.ParentID,A.OrderNo,"
         "A.IndexID LIMIT 30 OFFSET " +
         std::to_string(page * kPageSize);
}

int RowCount(db::TQuery& q) {
  q.Open(db::TotalsStatement(WareSelect(), {}), WareSelect().params);
  q.Rows().First();
  return static_cast<int>(q.Rows().AsInt64(0));
}

void PopPush(benchmark::State& state) {
  auto& pool = *Shared().pool;
  { auto warm = pool.PopQuery(kDb); }
  for (auto _ : state) {
    auto q = pool.PopQuery(kDb);
    benchmark::DoNotOptimize(&q.Get());
  }
}
BENCHMARK(PopPush);

void Keys(benchmark::State& state) {
  auto q = Shared().pool->PopQuery(kDb);
  const int rows = RowCount(*q);
  const auto plan = db::PageStatement(WareSelect(), static_cast<int>(state.range(0)), kPageSize, rows);
  for (auto _ : state) benchmark::DoNotOptimize(q->Open(plan.sql, WareSelect().params));
}

// The reference statement on the raw connection: rows read like a query's.
int RawPage(const std::string& sql) {
  return db::OdbcExecute(*Shared().raw, sql, {std::string("%")}).results.front().RecordCount();
}

void Limit(benchmark::State& state) {
  const auto sql = LimitOffset(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RawPage(sql));
}

void KeysWithTotals(benchmark::State& state) {
  auto& f = Shared();
  auto q = f.pool->PopQuery(kDb);
  for (auto _ : state) {
    Json totals = Json::array();
    benchmark::DoNotOptimize(
        db::DirectPageQueryEx(f.log, *q, WareSelect(), static_cast<int>(state.range(0)), kPageSize, totals));
  }
}

void LimitWithCount(benchmark::State& state) {
  auto q = Shared().pool->PopQuery(kDb);
  const auto sql = LimitOffset(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(RowCount(*q));
    benchmark::DoNotOptimize(RawPage(sql));
  }
}

// What the translation step costs per statement, against the same text only checked (SQL Server).
void Prepare(benchmark::State& state) {
  const auto dialect = state.range(0) ? db::SqlDialect::PostgreSql : db::SqlDialect::SqlServer;
  const auto sql = db::PageStatement(WareSelect(), 100, kPageSize, 100000).sql;
  for (auto _ : state) benchmark::DoNotOptimize(db::PrepareSql(sql, dialect));
}
BENCHMARK(Prepare)->Name("Prepare/PageStatement")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Page 0, a middle page and a late page of the ~100k wares.
BENCHMARK(Keys)->Name("WarePage/Keys")->Arg(0)->Arg(100)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Limit)->Name("WarePage/LimitOffset")->Arg(0)->Arg(100)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeysWithTotals)->Name("WarePage/KeysWithTotals")->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LimitWithCount)->Name("WarePage/LimitWithCount")->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
