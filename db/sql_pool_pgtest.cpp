// The statement pool, the ODBC layer and paging against the PostgreSQL stand-in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "db/paged_query.h"
#include "db/sql_pool.h"
#include "direct/http_server.h"
#include "direct/record_convert.h"
#include "testkit/capture_log.h"
#include "testkit/http_client.h"
#include "testkit/standin.h"

namespace torvik::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::kDemoDB;
using testkit::kDemoDB2;
using testkit::Standin;

class PoolTest : public ::testing::Test {
 protected:
  PoolTest() : standin_(Standin::FromEnvironment()), captured_(log_) {}

  // The pool comes back without an Init, so its database list is empty. Tests use it to look at
  // that state, or to make the first Init themselves with other parameters or an expected failure.
  std::unique_ptr<TSqlPool> MakePool(DbConfig config = Standin::Config()) {
    return std::make_unique<TSqlPool>(log_, std::move(config));
  }
  // The password is a text that would be easy to find in the log, so that a test can search for
  // it. No serial is passed, so it stays 0 and the parameters are taken unconditionally.
  std::unique_ptr<TSqlPool> InitPool(const std::string& version = "", DbConfig config = Standin::Config()) {
    auto pool = MakePool(std::move(config));
    pool->Init(standin_.DBUrl(), standin_.user, "pw-not-to-be-logged", version);
    return pool;
  }
  // Gives the server's process id for the connection behind `q`, which is what
  // pg_terminate_backend expects. It opens a statement on `q`, so rows held there before the call
  // are replaced.
  static std::int64_t BackendPid(TQuery& q) {
    q.Open("SELECT @@SPID AS pid");
    q.Rows().First();
    return q.Rows().AsInt64(0);
  }

  // Declaration order matters here: captured_ is constructed from log_, so log_ has to come before
  // it, and it is destroyed after it.
  Standin standin_;
  TLog log_;
  testkit::CapturedLog captured_;
};

TEST_F(PoolTest, InitReadsBothCataloguesOfTheEditionWithoutDuplicates) {
  struct Case {
    const char* version;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {kDemoDB, kDemoDB2}},    // default catalogues; the second repeats a name
      {"VK", {kDemoDB2, kDemoDB}},  // order of the first catalogue
      {"PF", {}},                   // empty first catalogue, missing second one: skipped
  };
  // Each edition gets a fresh pool, but the captured log runs on through the three, so the checks
  // after the loop look at the lines of three Inits together.
  for (const auto& c : cases) {
    auto pool = InitPool(c.version);
    EXPECT_EQ(pool->DBList(), c.expected) << c.version;
  }
  const auto texts = captured_.Texts();
  EXPECT_THAT(texts, ::testing::Contains("初始化数据库连接池，服务器：[" + standin_.DBUrl() + "]"));
  EXPECT_THAT(texts, ::testing::Contains("查找账套："));
  EXPECT_THAT(texts, ::testing::Contains(std::string(" ") + kDemoDB));
  EXPECT_THAT(texts, ::testing::Contains("连接数据库，服务器：[127.0.0.1:" + std::to_string(standin_.port) +
                                         "]数据库：[master]"));
  EXPECT_THAT(texts, ::testing::Contains("连接数据库成功"));
  // The search covers the whole capture, including the connection lines, because a password could
  // slip in through any message built from the connection parameters.
  for (const auto& t : texts) EXPECT_EQ(t.find("pw-not-to-be-logged"), std::string::npos) << t;
}

// The two kinds of name follow different rules: "master" must match exactly and is accepted before
// any Init, while a listed name matches in any case and is unknown until Init has read the
// catalogues.
TEST_F(PoolTest, NamesAreCheckedBeforeAnyConnection) {
  auto pool = MakePool();
  EXPECT_TRUE(pool->CheckDBName("master"));
  EXPECT_FALSE(pool->CheckDBName("MASTER"));
  EXPECT_FALSE(pool->CheckDBName(kDemoDB));
  pool->Init(standin_.DBUrl(), standin_.user, "", "");
  EXPECT_TRUE(pool->CheckDBName("TORVIK_Demo"));

  // Opening a connection writes a log line before it tries, so an unchanged number of lines after
  // the refusal shows that the name was rejected without contacting the server.
  const auto before = captured_.Texts().size();
  try {
    pool->PopQuery("no_such_db");
    FAIL() << "an unlisted database must be refused";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "连接数据库失败，服务器：[" + standin_.DBUrl() + "]数据库：[no_such_db]");
  }
  EXPECT_EQ(captured_.Texts().size(), before) << "no connection may be tried";
}

// The same process id under both spellings proves that one connection was reused. The idle count
// goes 1, 0, 1: returned, lent again under the other spelling, returned.
TEST_F(PoolTest, NamesDifferingInCaseShareIdleConnections) {
  auto pool = InitPool();
  std::int64_t pid = 0;
  {
    auto q = pool->PopQuery(kDemoDB);
    pid = BackendPid(*q);
  }
  EXPECT_EQ(pool->IdleCount(kDemoDB), 1u);
  {
    auto q = pool->PopQuery("TORVIK_DEMO");
    EXPECT_EQ(BackendPid(*q), pid);
    EXPECT_EQ(pool->IdleCount(kDemoDB), 0u);
  }
  EXPECT_EQ(pool->IdleCount(kDemoDB), 1u);
}

// Idle and lent connections.
using Counts = std::pair<std::size_t, std::size_t>;

TEST_F(PoolTest, StatsCountLentAndIdleConnectionsWhateverBecomesOfThem) {
  auto pool = InitPool();
  // Stats leaves out a database that has neither idle nor lent connections, so a missing entry is
  // read as zero of both.
  const auto demo = [&] {
    for (const auto& s : pool->Stats())
      if (s.name == kDemoDB) return std::pair{s.idle, s.inUse};
    return Counts(0, 0);
  };
  EXPECT_EQ(demo(), Counts(0, 0));
  {
    auto q = pool->PopQuery(kDemoDB);
    auto p = pool->PopPro("TORVIK_DEMO");  // names in any case are one database
    // A transaction borrows a connection of its own and counts as lent like the two leases, which
    // makes three. When the scope ends all three go back, giving 3 idle and 0 lent.
    Transaction tx(*pool, kDemoDB);
    EXPECT_EQ(demo(), Counts(0, 3));
  }
  EXPECT_EQ(demo(), Counts(3, 0));
  {
    // A connection that dies while lent is closed on its way back, and no longer counted as lent.
    Transaction tx(*pool, kDemoDB);
    EXPECT_EQ(demo(), Counts(2, 1));
    testkit::StandinSql("master", "SELECT pg_terminate_backend(?)", {BackendPid(tx.Query())});
    // pg_terminate_backend only signals the session and returns before it has ended. The pause
    // lets it die first; without it the next statement could still succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_THROW(tx.Query().Open("SELECT 1"), OdbcError);
  }
  // Of the three idle connections one was lent and died. It leaves the lent count when given back
  // but does not rejoin the idle ones, so 2 and 0 remain.
  EXPECT_EQ(demo(), Counts(2, 0));
  // A borrowing that finds no connection counts nothing.
  EXPECT_THROW(pool->PopQuery("no_such_database"), std::runtime_error);
  for (const auto& s : pool->Stats()) EXPECT_EQ(s.inUse, 0u) << s.name;
}

TEST_F(PoolTest, LoginsAtOnceAllSucceed) {
  // Many phones at once on a pool that has no idle connection: every borrower logs in at the same
  // moment. The stand-in's driver changes the process's locale while it logs in.
  constexpr int kRounds = 30, kBorrowers = 8;
  for (int round = 0; round < kRounds; ++round) {
    // A new pool per round is what forces the logins: Init has left no idle connection for this
    // database, so the eight threads find nothing to reuse. A pool kept from the round before
    // would hand out its idle connections instead.
    auto pool = InitPool();
    std::atomic<int> answered{0};
    std::vector<std::thread> borrowers;
    for (int i = 0; i < kBorrowers; ++i)
      borrowers.emplace_back([&] {
        // An exception leaving a thread function ends the process, so a failed login here stops
        // the test program instead of showing up as a lower count.
        auto q = pool->PopQuery(kDemoDB);
        if (q->Open("SELECT 1 AS one") == 1) ++answered;
      });
    for (auto& t : borrowers) t.join();
    EXPECT_EQ(answered, kBorrowers) << "round " << round;
  }
}

TEST_F(PoolTest, StatementsAndTheirTimeAreCountedForTheProcessAndPerThread) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  // One statement goes out before the counters are read, so that whatever the first use of the
  // connection costs is not part of the differences measured below.
  q->Open("SELECT 1 AS one");
  const auto mine = StatementsSentByThisThread();
  const auto all = StatementsSent();
  const auto time = StatementTimeOfThisThread();
  q->Open("SELECT 1 AS one");
  q->Open("SELECT 2 AS two");
  EXPECT_EQ(StatementsSentByThisThread(), mine + 2);
  const auto timeAfter = StatementTimeOfThisThread();
  EXPECT_GT(timeAfter, time) << "the statements' time is the thread's";
  // `q` is still lent, so this thread has to get another connection. Its own count is compared
  // with at least one more, which leaves room for anything the borrowing itself sends.
  std::thread([&] {
    const auto theirs = StatementsSentByThisThread();
    auto other = pool->PopQuery(kDemoDB);
    other->Open("SELECT 3 AS three");
    EXPECT_GE(StatementsSentByThisThread(), theirs + 1);
  }).join();
  EXPECT_EQ(StatementsSentByThisThread(), mine + 2) << "another thread's statements are not this thread's";
  EXPECT_EQ(StatementTimeOfThisThread(), timeAfter);
  // Two statements here and one in the other thread make at least three for the process. The
  // comparison is not exact because opening the second connection may add to the total.
  EXPECT_GE(StatementsSent(), all + 3);
}

TEST_F(PoolTest, ConnectionKilledMidStatementIsNotLentAgain) {
  auto pool = InitPool();
  {
    auto q = pool->PopQuery(kDemoDB);
    const auto pid = BackendPid(*q);
    // The kill comes 300 ms into a wait of 5 s, so it lands while the statement is running. The
    // process id is captured by value and the kill goes over a separate connection, since this one
    // is busy.
    std::thread killer([pid] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      testkit::StandinSql("master", "SELECT pg_terminate_backend(?)", {pid});
    });
    EXPECT_THROW(q->Execute("WAITFOR DELAY '00:00:05'"), OdbcError);
    // Used again, as a handler that caught the failure might: the driver now says the link is gone.
    EXPECT_THROW(q->Open("SELECT 1"), OdbcError);
    // The join must be reached before the thread object is destroyed, or the program would
    // terminate. The checks above are therefore EXPECTs, which carry on after a failure, and not
    // ASSERTs, which would return early.
    killer.join();
  }
  EXPECT_EQ(pool->IdleCount(kDemoDB), 0u) << "a connection the server ended is closed, not kept";
  EXPECT_EQ(pool->PopQuery(kDemoDB)->Open("SELECT 1"), 1);
}

TEST_F(PoolTest, ConnectionDroppedWhileIdleIsReplaced) {
  DbConfig config = Standin::Config();
  // With a limit of zero the returned connection is checked before it is lent again. Under a
  // longer limit, such as the 5 s default of DbConfig, a connection idle for about 50 ms would be
  // lent unchecked and the dead one would reach the borrower.
  config.validateAfterIdle = std::chrono::milliseconds(0);
  auto pool = InitPool("", config);
  std::int64_t pid = 0;
  {
    auto q = pool->PopQuery(kDemoDB);
    pid = BackendPid(*q);
  }
  testkit::StandinSql("master", "SELECT pg_terminate_backend(?)", {pid});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto q = pool->PopQuery(kDemoDB);
  EXPECT_NE(BackendPid(*q), pid);
}

// Here the session dies between two statements of one borrower, so the failure appears when the
// next statement is sent. The pool does not retry for the borrower; it drops the connection on
// return and opens another for the next one.
TEST_F(PoolTest, ConnectionKilledInUseFailsTheStatementAndIsNotLentAgain) {
  auto pool = InitPool();
  {
    auto q = pool->PopQuery(kDemoDB);
    const auto pid = BackendPid(*q);
    testkit::StandinSql("master", "SELECT pg_terminate_backend(?)", {pid});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_THROW(q->Open("SELECT 1"), OdbcError);
  }
  EXPECT_EQ(pool->IdleCount(kDemoDB), 0u);
  auto again = pool->PopQuery(kDemoDB);
  EXPECT_EQ(again->Open("SELECT 1"), 1);
}

// The rows of TestWrites under `tag`, read on a connection of their own (so only committed work).
std::vector<std::int64_t> CommittedWrites(const std::string& tag) {
  auto rows = testkit::StandinSql(kDemoDB, "SELECT N FROM TestWrites WHERE Tag = ? ORDER BY N", {tag});
  std::vector<std::int64_t> values;
  for (rows.First(); !rows.Eof(); rows.Next()) values.push_back(rows.AsInt64(0));
  return values;
}

// Writes one row through the query object and one through the stored procedure, so a test can see
// whether both belong to the same transaction. A negative `nested` makes the procedure undo its
// own row and answer -1. Nothing is committed here; that is left to the caller.
void WriteInTransaction(Transaction& tx, const std::string& tag, int outer, int nested) {
  tx.Query().Execute("INSERT INTO TestWrites (Tag, N) VALUES (:Tag, :N)",
                     {{"Tag", tag}, {"N", std::int64_t{outer}}});
  tx.Proc().Prepare("P_TestNestedWrite");
  tx.Proc().AddIn("@Tag", tag);
  tx.Proc().AddIn("@N", std::int64_t{nested});
  tx.Proc().ExecProc();
}

TEST_F(PoolTest, TransactionsAreAllOrNothingOnOneConnection) {
  auto pool = InitPool();
  // The process id in the tag keeps these rows apart from what other runs wrote to the shared
  // table, and the delete that follows clears rows left under the same tag.
  const std::string tag = "tx-" + std::to_string(::getpid());
  testkit::StandinSql(kDemoDB, "DELETE FROM TestWrites WHERE Tag LIKE ?", {tag + "%"});
  {
    Transaction tx(*pool, kDemoDB);
    WriteInTransaction(tx, tag + "-commit", 1, 2);
    EXPECT_EQ(tx.Proc().GetProcResult(), 0);
    // The query and the procedure share the connection: the procedure's row is already visible to it,
    // nothing is visible elsewhere before the commit.
    EXPECT_EQ(tx.Query().Open("SELECT N FROM TestWrites WHERE Tag = :Tag", {{"Tag", tag + "-commit"}}), 2);
    // CommittedWrites reads over another connection, so an empty answer shows that the two rows
    // visible inside the transaction have not been committed yet.
    EXPECT_TRUE(CommittedWrites(tag + "-commit").empty());
    tx.Commit();
  }
  EXPECT_EQ(CommittedWrites(tag + "-commit"), (std::vector<std::int64_t>{1, 2}));

  // Leaving without a commit, or on an exception, undoes both writes.
  {
    Transaction tx(*pool, kDemoDB);
    WriteInTransaction(tx, tag + "-scope", 1, 2);
  }
  EXPECT_TRUE(CommittedWrites(tag + "-scope").empty());
  // The bad column name throws before Commit is reached, and unwinding destroys the Transaction,
  // which rolls back the two writes already made.
  EXPECT_THROW(
      {
        Transaction tx(*pool, kDemoDB);
        WriteInTransaction(tx, tag + "-throw", 1, 2);
        tx.Query().Open("SELECT no_such_column FROM TestWrites");
        tx.Commit();
      },
      OdbcError);
  EXPECT_TRUE(CommittedWrites(tag + "-throw").empty());

  // A procedure that undoes its own nested work leaves the caller's transaction going.
  {
    Transaction tx(*pool, kDemoDB);
    WriteInTransaction(tx, tag + "-nested", 1, -5);
    // With 1 and -5 the procedure removes its own row and reports -1, without throwing. The outer
    // insert is untouched, so the commit leaves just {1}.
    EXPECT_EQ(tx.Proc().GetProcResult(), -1);
    tx.Commit();
  }
  EXPECT_EQ(CommittedWrites(tag + "-nested"), (std::vector<std::int64_t>{1}));

  // Connections come back to the pool committing every statement again.
  const auto idle = pool->IdleCount(kDemoDB);
  EXPECT_GE(idle, 1u);
  {
    auto sql = pool->PopSql(kDemoDB);
    sql->Execute("INSERT INTO TestWrites (Tag, N) VALUES (:Tag, 9)", {{"Tag", tag + "-after"}});
  }
  // No Commit is called for this insert. Finding it from another connection proves that the reused
  // connection has left transaction mode; had it not, the row would be invisible here.
  EXPECT_EQ(CommittedWrites(tag + "-after"), (std::vector<std::int64_t>{9}));
  EXPECT_EQ(pool->IdleCount(kDemoDB), idle);
  testkit::StandinSql(kDemoDB, "DELETE FROM TestWrites WHERE Tag LIKE ?", {tag + "%"});
}

// The rollback at the end of the scope cannot work on a dead session, so the connection has to be
// closed instead of returned. The second Transaction then shows that a new connection can be
// opened and a transaction started on it.
TEST_F(PoolTest, ATransactionWhoseConnectionDiesIsNotLentAgain) {
  auto pool = InitPool();
  {
    Transaction tx(*pool, kDemoDB);
    const auto pid = BackendPid(tx.Query());
    testkit::StandinSql("master", "SELECT pg_terminate_backend(?)", {pid});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_THROW(tx.Query().Open("SELECT 1"), OdbcError);
  }
  EXPECT_EQ(pool->IdleCount(kDemoDB), 0u);
  Transaction again(*pool, kDemoDB);
  EXPECT_EQ(again.Query().Open("SELECT 1"), 1);
}

TEST_F(PoolTest, RefusedAndSilentServers) {
  {
    auto pool = MakePool();
    // Nothing listens on port 1.
    EXPECT_THROW(pool->Init("127.0.0.1,1", "postgres", "", ""), std::runtime_error);
    EXPECT_TRUE(pool->DBList().empty());
    EXPECT_TRUE(captured_.Contains("连接数据库失败，"));
  }
  // A listener that accepts and never answers: the login timeout ends the wait.
  boost::asio::io_context ioc;
  // Port 0 lets the system pick a free port. No accept call is needed: the operating system
  // completes the TCP handshake for a listening socket, so the driver believes it is connected and
  // waits for a login answer that never comes.
  boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  DbConfig config = Standin::Config();
  config.loginTimeoutSeconds = 1;
  auto pool = MakePool(config);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(pool->Init("127.0.0.1," + std::to_string(silent.local_endpoint().port()), "postgres", "", ""),
               std::runtime_error);
  // The limit is far above the configured 1 s, to allow for a slow machine, yet still shows that
  // the wait is bounded.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(PoolTest, StatementErrorCarriesTheDriversMessage) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  try {
    q->Open("SELECT * FROM no_such_table_here");
    FAIL();
  } catch (const OdbcError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no_such_table_here"));
    EXPECT_EQ(e.SqlState(), "42P01");
  }
  EXPECT_EQ(q->Open("SELECT 1"), 1) << "the connection survives a statement error";
}

TEST_F(PoolTest, ClearWhileBorrowedClosesTheConnectionOnReturn) {
  auto pool = InitPool();
  {
    auto q = pool->PopQuery(kDemoDB);
    // Clear cannot reach the lent connection, because the lease owns it. It marks the old list as
    // removed, and the connection is closed when it comes back.
    pool->Clear();
    EXPECT_FALSE(pool->CheckDBName(kDemoDB));
    EXPECT_EQ(q->Open("SELECT 1"), 1) << "a borrowed connection stays usable";
  }
  EXPECT_EQ(pool->IdleCount(kDemoDB), 0u);
}

// A returned connection is kept when two things hold: its database is still listed, and the
// credentials it was opened with are still the current ones. The first two cases meet both, "PF"
// fails the first, and the last fails the second.
TEST_F(PoolTest, ConnectionsBorrowedBeforeAnInitComeBackWhenStillListed) {
  struct Case {
    const char* name;
    std::string version;  // of the second Init
    std::string url;      // of the second Init
    std::size_t idle;     // idle connections of torvik_demo after the lease is back
  } cases[] = {
      {"still listed, same server", "", standin_.DBUrl(), 1},
      {"still listed, other catalogue", "VK", standin_.DBUrl(), 1},
      {"no longer listed", "PF", standin_.DBUrl(), 0},
      // The same server written otherwise: connections of the old parameters are not kept.
      {"other server parameters", "", "localhost," + std::to_string(standin_.port), 0},
  };
  for (const auto& c : cases) {
    auto pool = InitPool();
    {
      auto q = pool->PopQuery(kDemoDB);
      // This Init runs while the connection is lent, so what becomes of the connection is decided
      // later, when the inner scope ends and the lease gives it back.
      pool->Init(c.url, standin_.user, "pw-not-to-be-logged", c.version);
      EXPECT_EQ(q->Open("SELECT 1"), 1) << c.name;
    }
    EXPECT_EQ(pool->IdleCount(kDemoDB), c.idle) << c.name;
  }
}

TEST_F(PoolTest, NoListOutlivesAClearThatRacesABorrowing) {
  auto pool = InitPool();
  std::thread clearer;
  bool once = false;
  // The moment after a borrowing found its name listed: a Clear from another thread gets its chance.
  pool->SetTestHookAfterNameCheck([&] {
    if (once) return;
    once = true;
    // Clear gets a thread of its own and is not joined here, because the borrowing may hold the
    // table locks at this point; waiting for Clear inside the hook could then block both for ever.
    // The 200 ms give it time to run or to queue for the locks.
    clearer = std::thread([&] { pool->Clear(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  {
    auto q = pool->PopQuery(kDemoDB);
    EXPECT_EQ(q->Open("SELECT 1"), 1);
  }
  // The connection is already back by now, but Clear may still be finishing. Joining first makes
  // the two checks below look at the final state.
  clearer.join();
  pool->SetTestHookAfterNameCheck({});
  EXPECT_TRUE(pool->DBList().empty());
  EXPECT_EQ(pool->IdleCount(kDemoDB), 0u) << "the connection of a name that left the list is closed";
}

TEST_F(PoolTest, BorrowersGoOnWhileTheListIsReadAgain) {
  // A phone asking for the database list makes the pool read it again; other phones' requests must
  // not fail meanwhile, and their idle connections stay.
  auto pool = InitPool();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) pool->Init(standin_.DBUrl(), standin_.user, "pw-not-to-be-logged", "");
  });
  int failures = 0, borrowings = 0;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
       std::chrono::steady_clock::now() < until; ++borrowings) {
    // Failures are counted instead of thrown, since an exception leaving the test here would
    // destroy the reader thread while it is still running and end the process.
    try {
      pool->PopQuery(kDemoDB)->Open("SELECT 1");
    } catch (const std::exception&) {
      ++failures;
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0) << "of " << borrowings;
  // Borrowings in this loop follow one another, each returning its connection before the next, so
  // one connection serves them all. A higher count would mean that extra ones were opened, and 0
  // that an Init had dropped it.
  EXPECT_EQ(pool->IdleCount(kDemoDB), 1u);
}

TEST_F(PoolTest, AStaleInitDoesNotUndoANewerOne) {
  const std::string down = "127.0.0.1,1";  // nothing listens there
  auto pool = MakePool();
  pool->Init(standin_.DBUrl(), standin_.user, "pw", "", 2);
  // A caller that read the parameters before the change of serial 2 comes late: the newer ones stay.
  EXPECT_NO_THROW(pool->Init(down, standin_.user, "pw", "", 1));
  EXPECT_FALSE(pool->DBList().empty());
  EXPECT_EQ(pool->PopQuery(kDemoDB)->Open("SELECT 1"), 1);
  // Newer parameters, or unnumbered ones, are taken.
  EXPECT_THROW(pool->Init(down, standin_.user, "pw", "", 3), std::runtime_error);
  // Serial 3 was taken by the failed call above, and an equal serial is not smaller, so it is
  // accepted again. That lets a caller repeat an Init with the same number after a failure.
  pool->Init(standin_.DBUrl(), standin_.user, "pw", "", 3);
  EXPECT_THROW(pool->Init(down, standin_.user, "pw", ""), std::runtime_error);
}

TEST_F(PoolTest, ASlowLoginHoldsUpNoOtherBorrowerOfTheDatabase) {
  auto pool = InitPool();
  // The optional allows the lease to end in the middle of the test, since a Lease cannot be
  // assigned to. Holding it now leaves the pool without an idle connection, so the next borrower
  // has to log in.
  auto first = std::make_optional(pool->PopQuery(kDemoDB));
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<bool> loginDone{false};
  // The next login of a connection hangs until released (at most 10 s).
  pool->SetTestHookBeforeOpen([&, once = false](std::string_view) mutable {
    // Only the first login hangs. A second pass would call set_value on a promise already set,
    // which throws.
    if (std::exchange(once, true)) return;
    entered.set_value();
    released.wait_for(std::chrono::seconds(10));
  });
  std::thread slow([&] {
    auto q = pool->PopQuery(kDemoDB);  // no idle connection: logs in
    loginDone = true;
  });
  // The first connection must not go back before the slow thread is inside its login; otherwise
  // that thread could simply take it from the pool and nothing would hang.
  entered.get_future().wait();
  // Meanwhile the first borrower gives its connection back and another borrower takes it.
  first.reset();
  {
    auto q = pool->PopQuery(kDemoDB);
    EXPECT_EQ(q->Open("SELECT 1"), 1);
  }
  // If the login held a lock the others need, the return and the borrowing above would wait until
  // the hook gives up after 10 s, and the login would probably be done by now. The time limit
  // turns a deadlock into a failed check.
  EXPECT_FALSE(loginDone) << "the other borrower did not wait for the login";
  release.set_value();
  slow.join();
  // The hook refers to the promise and the future by reference, and those locals are destroyed
  // before the pool, so it is taken out first.
  pool->SetTestHookBeforeOpen({});
}

TEST_F(PoolTest, StatementTimeoutCancelsAndTheConnectionStaysUsable) {
  DbConfig config = Standin::Config();
  config.queryTimeoutSeconds = 1;
  auto pool = InitPool("", config);
  {
    auto q = pool->PopQuery(kDemoDB);
    const auto started = std::chrono::steady_clock::now();
    try {
      q->Execute("WAITFOR DELAY '00:00:05'");
      FAIL() << "the statement must be cancelled";
    } catch (const OdbcError& e) {
      EXPECT_THAT(e.what(), HasSubstr("cancel")) << e.what();
    }
    // The bound of 4 s lies between the timeout of 1 s and the 5 s the statement would take, so it
    // tells a cancelled statement from one that ran to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(q->Open("SELECT 1"), 1);
  }
  EXPECT_EQ(pool->IdleCount(kDemoDB), 1u);
}

TEST_F(PoolTest, ClosingTheServiceWaitsForAHungStatementOnlyUntilItsTimeout) {
  DbConfig config = Standin::Config();
  config.queryTimeoutSeconds = 1;
  auto pool = InitPool("", config);
  std::promise<void> entered;
  HttpServer server([&](const DirectHttpRequest&) {
    // Signals that the handler is running, so that Stop is called with a request in progress. It
    // can be set once only, which suits the single request sent here.
    entered.set_value();
    DirectHttpReply reply;
    try {
      // The lease is a temporary of this statement. When the timeout throws, unwinding gives the
      // connection back before the catch block writes the reply, so the idle count is settled by
      // the time the reply arrives.
      pool->PopQuery(kDemoDB)->Execute("WAITFOR DELAY '00:01:00'");
      reply.body = "finished";
    } catch (const std::exception& e) {
      reply.body = e.what();
    }
    return reply;
  });
  HttpServer::Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  server.Start(options);
  // The request runs on another thread because this one has to call Stop while the reply is still
  // pending.
  auto reply = std::async(std::launch::async, [&] { return testkit::Send(server.BoundPort(), {}); });
  entered.get_future().wait();
  const auto started = std::chrono::steady_clock::now();
  server.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
      << "the statement timeout (1 s) ends the wait, not the statement (60 s)";
  EXPECT_THAT(reply.get().body, HasSubstr("cancel")) << "the phone hears why";
  EXPECT_EQ(pool->IdleCount(kDemoDB), 1u) << "the connection came back usable";
}

TEST_F(PoolTest, GroupingNeedsEverySelectedColumnAsOnSqlServer) {
  // SQL Server does not take a column from the primary key's group: neither does the stand-in.
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  EXPECT_THROW(q->Open("SELECT A.IndexID, A.LongName FROM WareInfo A GROUP BY A.IndexID"), OdbcError);
  // The same query with both columns grouped succeeds, which shows that the refusal above came
  // from the grouping and not from a wrong table or column name.
  EXPECT_GT(q->Open("SELECT A.IndexID, A.LongName FROM WareInfo A GROUP BY A.IndexID, A.LongName"), 0);
}

TEST_F(PoolTest, RowsConvertByColumnType) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  ASSERT_EQ(q->Open("SELECT * FROM DemoTypes ORDER BY 1"), 2);
  Json rows;
  DataSetToQJson(q->Rows(), rows);
  ASSERT_EQ(rows.size(), 2u);
  // The dump keeps Chinese characters as they are instead of escaping them, so they can be
  // searched for, and replaces invalid UTF-8 where the default would throw.
  const auto text = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  const auto& full = rows[0];
  const auto& nulls = rows[1];
  // Find members by the value kind they must have; names follow the stand-in's DemoTypes columns.
  int checked = 0;
  for (const auto& [name, value] : full.items()) {
    const auto& none = nulls[name];
    if (value.is_boolean()) {
      EXPECT_TRUE(value.get<bool>()) << name;
      // A null boolean must arrive as false. A JSON null would make get<bool> throw, so this also
      // checks the type.
      EXPECT_FALSE(none.get<bool>()) << name;
      ++checked;
    }
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1. That is the value looked for further down
    // as ":1,".
    if (value == 4294967297LL) ADD_FAILURE() << name << ": 64-bit values are written as 32-bit integers";
  }
  EXPECT_GT(checked, 0);
  const std::string dump = text(full);
  // Dates are written with a dot between minutes and seconds. A time without a date gets
  // 1899-12-30, a date without a time gets 00:00.00.000, and a null gets both, as the checks here
  // and at the end show.
  EXPECT_THAT(dump, HasSubstr("\"2017-03-05 14:07.09.042\""));
  EXPECT_THAT(dump, HasSubstr("\"1899-12-30 14:07.09.042\""));
  EXPECT_THAT(dump, HasSubstr("\"2017-03-05 00:00.00.000\""));
  EXPECT_THAT(dump, HasSubstr("\"中文\""));
  EXPECT_THAT(dump, HasSubstr(":12.5"));
  EXPECT_THAT(dump, HasSubstr(":0.25"));
  EXPECT_THAT(dump, HasSubstr(":1,")) << "4294967297 keeps its low 32 bits";
  EXPECT_THAT(text(nulls), HasSubstr("\"1899-12-30 00:00.00.000\""));
}

TEST_F(PoolTest, StreamedRowsAreTheRowsAQueryHolds) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  // The second SELECT is there to be ignored: both ways of reading must stop after the first
  // result, or the streamed array would hold a third row.
  const std::string sql = "SELECT * FROM DemoTypes ORDER BY 1; SELECT 1 AS other";
  q->Open(sql);
  Json held;
  DataSetToQJson(q->Rows(), held);

  Json streamed = Json::array();
  EXPECT_EQ(q->OpenEach(sql, {}, [&](const IResultSet& row) { RecordToQJson(row, streamed.emplace_back()); }),
            2);
  EXPECT_EQ(streamed, held) << "values of every kind, nulls included; only the first result";
  EXPECT_FALSE(q->Active());
}

TEST_F(PoolTest, AFailureWhileStreamingLeavesTheConnectionUsable) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  int seen = 0;
  EXPECT_THROW(q->OpenEach("EXEC P_TestNumbers @Count = 500, @Factor = 1", {},
                           [&](const IResultSet&) {
                             if (++seen == 3) throw std::runtime_error("reply too large");
                           }),
               std::runtime_error);
  EXPECT_EQ(seen, 3) << "reading stops at the failure";
  // After the exception 497 of the 500 rows are unread. The next statement works only if the
  // cursor was closed on the way out.
  EXPECT_EQ(q->Open("SELECT 1"), 1);
}

// A temporary table of n rows (ID 1..n, Grp = ID % 3, Qty = ID * 2) on the query's connection.
void MakeNumbers(TQuery& q, int n) {
  // Temporary tables belong to the session, so the later paging has to run on this same query
  // object. The drop comes first because a pooled connection may still carry the table from an
  // earlier use.
  q.Execute("DROP TABLE IF EXISTS #Numbers; CREATE TABLE #Numbers (ID int, Grp int, Qty numeric(18,4))");
  q.Execute("INSERT INTO #Numbers (ID, Qty) EXEC P_TestNumbers @Count = :n, @Factor = 2",
            {{"n", std::int64_t{n}}});
  q.Execute("UPDATE #Numbers SET Grp = ID % 3");
}

// A limit of 1000 lets through all 57 rows the tests create. It is a named parameter so that a
// test can shrink the result, down to nothing with 0, without touching the text.
PageSelect NumbersSelect() {
  PageSelect s;
  s.select = "SELECT A.ID,A.Qty";
  s.from = " FROM #Numbers A";
  s.where = "WHERE A.ID <= :upto";
  s.idFields = {"A.ID"};
  s.orderFields = {"A.ID"};
  s.params = {{"upto", std::int64_t{1000}}};
  return s;
}

std::vector<int> Ids(TQuery& q) {
  std::vector<int> ids;
  auto& rows = q.Rows();
  for (rows.First(); !rows.Eof(); rows.Next()) ids.push_back(static_cast<int>(rows.AsInt64(0)));
  return ids;
}

TEST_F(PoolTest, DirectPageQueryExPages) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  MakeNumbers(*q, 57);
  struct Case {
    int page;
    int count;
    int first;
    // Pages count from 0. With 57 rows at 30 a page, page 0 holds 1 to 30, page 1 the remaining
    // 27, and page 2 is past the end and empty, while the totals still report 57 rows on 2 pages.
    int last;
  } cases[] = {{0, 30, 1, 30}, {1, 27, 31, 57}, {2, 0, 0, 0}};
  for (const auto& c : cases) {
    Json totals = Json::array();
    EXPECT_EQ(DirectPageQueryEx(log_, *q, NumbersSelect(), c.page, 30, totals), c.count) << c.page;
    const auto ids = Ids(*q);
    ASSERT_EQ(static_cast<int>(ids.size()), c.count);
    if (c.count) {
      EXPECT_EQ(ids.front(), c.first);
      EXPECT_EQ(ids.back(), c.last);
    }
    // The totals go in as an array and come back as an object, with the numbers written as text.
    EXPECT_EQ(totals, Json::parse(R"({"totalnum":"57","pagenum":"2"})")) << totals.dump();
  }
  EXPECT_TRUE(captured_.Contains("lvSql:"));
  EXPECT_TRUE(captured_.Contains("pvSelect:SELECT A.ID,A.Qty"));
}

TEST_F(PoolTest, DirectPageQueryExEdges) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  MakeNumbers(*q, 57);

  auto none = NumbersSelect();
  none.params = {{"upto", std::int64_t{0}}};
  Json totals = Json::array();
  EXPECT_EQ(DirectPageQueryEx(log_, *q, none, 0, 30, totals), 0);
  EXPECT_EQ(totals, Json::parse(R"({"totalnum":"0","pagenum":"0"})"));

  auto desc = NumbersSelect();
  desc.orderFields = {"A.ID DESC"};
  totals = Json::array();
  DirectPageQueryEx(log_, *q, desc, 0, 5, totals);
  EXPECT_EQ(Ids(*q), (std::vector<int>{57, 56, 55, 54, 53}));

  // Totals go with grouping: each total is the sum of the per-group sums.
  auto grouped = NumbersSelect();
  grouped.select = "SELECT A.Grp,SUM(A.Qty) Qty";
  grouped.idFields = {"A.Grp"};
  grouped.orderFields = {"A.Grp"};
  grouped.groupFields = {"A.Grp"};
  // On the way in, the array names the columns to total. Qty is twice the ID, so the sum is 57 *
  // 58 = 3306, returned under the lower-case key. The three groups count as three rows, which
  // makes 2 pages of 2.
  totals = Json::array({"A.Qty Qty"});
  EXPECT_EQ(DirectPageQueryEx(log_, *q, grouped, 0, 2, totals), 2);
  EXPECT_EQ(totals, Json::parse(R"({"qty":"3306","totalnum":"3","pagenum":"2"})")) << totals.dump();

  totals = Json::array();
  // A page size of 0 is refused with an exception here, unlike RunProcByPage, where it means the
  // whole result.
  EXPECT_THROW(DirectPageQueryEx(log_, *q, NumbersSelect(), 0, 0, totals), std::runtime_error);
}

// The texts as callers write them: table and foot begin with a comma.
ProcPageCallbacks Produce75(std::string filter, std::vector<std::string>* calls,
                            std::string foot = ", SUM(Qty) Qty") {
  // Each callback notes its name in `calls`, so a test can check which were used and in what
  // order. The lambdas copy the texts but only the pointer to `calls`, so that vector must outlive
  // them.
  return {[=] {
            calls->push_back("filter");
            return filter;
          },
          [=] {
            calls->push_back("table");
            return std::string(",[N] [int],[Qty] [numeric] (28, 8)");
          },
          [=] {
            calls->push_back("statement");
            return std::string("EXEC P_TestNumbers @Count = 75, @Factor = :factor");
          },
          [=] {
            calls->push_back("foot");
            return foot;
          }};
}

// Work tables the query's connection still holds.
int WorkTables(TQuery& q) {
  q.Open("SELECT F_TestWorkTables() AS n");
  q.Rows().First();
  return static_cast<int>(q.Rows().AsInt64(0));
}

std::vector<int> DetailIds(const Json& detail) {
  std::vector<int> ids;
  // The work table's ID is an identity column, so it arrives as text.
  for (const auto& row : detail) ids.push_back(std::stoi(row["id"].get<std::string>()));
  return ids;
}

// Both ends are included and the direction follows from the arguments: Range(75, 46) counts down
// through 30 numbers, while Range(1, 75) counts up.
std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) r.push_back(i);
  return r;
}

TEST_F(PoolTest, RunProcByPageRangesAndDirections) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  struct Case {
    int page, size;
    bool orderChange;
    std::vector<int> ids;
  } cases[] = {
      {2, 30, false, Range(61, 75)}, {0, 30, true, Range(75, 46)},
      {2, 30, true, Range(15, 1)},   {3, 30, false, {}},
      {0, 0, true, Range(1, 75)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    // The old element must be gone afterwards: DetailIds looks up "id" in each row and could not
    // read it from a plain string.
    Json detail = Json::array({"stale"}), foot = Json::object();
    RunProcByPage(*q, c.page, c.size, Produce75("", &calls), detail, foot, c.orderChange,
                  {{"factor", std::int64_t{2}}});
    EXPECT_EQ(DetailIds(detail), c.ids) << c.page << "/" << c.size << "/" << c.orderChange;
    EXPECT_EQ(foot["totalnum"], 75);
    // The foot covers the whole result and not the page: with factor 2 the sum is 2 * (75 * 76 /
    // 2) = 5700, the same even for the empty page 3.
    EXPECT_EQ(foot["qty"], 5700.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"filter", "table", "statement", "foot"}));
  }
  EXPECT_EQ(WorkTables(*q), 0) << "work tables are dropped";
}

TEST_F(PoolTest, RunProcByPageFootWithOrWithoutItsComma) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  for (const char* foot : {", SUM(Qty) Qty, MAX(N) Most", "SUM(Qty) Qty, MAX(N) Most", ""}) {
    std::vector<std::string> calls;
    Json detail, result = Json::object();
    RunProcByPage(*q, 0, 10, Produce75("", &calls, foot), detail, result, false,
                  {{"factor", std::int64_t{1}}});
    EXPECT_EQ(result["totalnum"], 75) << foot;
    if (*foot) {
      EXPECT_EQ(result["qty"], 2850.0) << foot;
      EXPECT_EQ(result["most"], 75) << foot;
    } else {
      // An empty foot text adds no sums, so the row count is the single member left.
      EXPECT_EQ(result.size(), 1u);
    }
  }
}

TEST_F(PoolTest, RunProcByPageDropsItsWorkTableWhenAStepFails) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  std::vector<std::string> calls;
  Json detail, foot = Json::object();
  auto failing = Produce75("", &calls);
  // Only the statement step is replaced, so the filter and table texts stay valid and the failure
  // comes from the missing procedure. The work table must be dropped on this path too.
  failing.setStatement = [] { return std::string("EXEC P_NoSuchProcedure @A = :factor"); };
  EXPECT_THROW(RunProcByPage(*q, 0, 10, failing, detail, foot, false, {{"factor", std::int64_t{1}}}),
               OdbcError);
  EXPECT_EQ(WorkTables(*q), 0);
  EXPECT_EQ(q->Open("SELECT 1"), 1) << "the connection stays usable";
}

TEST_F(PoolTest, RunProcByPageFilterRenumbers) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  std::vector<std::string> calls;
  Json detail, foot = Json::object();
  RunProcByPage(*q, 0, 30, Produce75("N % :every = 0 OR N IS NULL", &calls), detail, foot, false,
                {{"factor", std::int64_t{1}}, {"every", std::int64_t{7}}});
  // Of 1 to 75, ten numbers are multiples of 7, from 7 to 70. The rows that stay are numbered
  // again from 1 without gaps, so the first has id 1 and n 7, and the total counts the filtered
  // rows.
  EXPECT_EQ(DetailIds(detail), Range(1, 10));
  EXPECT_EQ(detail[0]["n"], 7);
  EXPECT_EQ(foot["totalnum"], 10);
}

TEST_F(PoolTest, StoredProcedureResultCodeAndOutValues) {
  auto pool = InitPool();
  auto p = pool->PopPro(kDemoDB);
  p->Prepare("P_TestEcho");
  p->AddIn("@a", std::int64_t{21});
  p->AddInOut("@b", "nvarchar(50)");
  p->ExecProc();
  EXPECT_EQ(p->GetProcResult(), 42);
  EXPECT_EQ(p->OutText("@b"), "!") << "an in-out parameter gets the empty text as input";

  // Prepare drops the parameters of the call before; the second call adds its own. The procedure
  // answers twice @a as its code, so -3 gives -6, and the code may be negative without meaning a
  // failure.
  p->Prepare("P_TestEcho");
  p->AddIn("@a", std::int64_t{-3});
  p->AddInOut("@b", "nvarchar(50)", std::string("中"));
  p->ExecProc();
  EXPECT_EQ(p->GetProcResult(), -6);
  // The out value is found without the "@" although it was added with one.
  EXPECT_EQ(p->OutText("b"), "中!");

  // On the connection that just ran P_TestEcho: nothing of that call's code is left over.
  p->Prepare("P_TestNumbers");
  p->AddIn("@Count", std::int64_t{3});
  p->ExecProc();
  EXPECT_EQ(p->GetProcResult(), -1) << "no result code given";
  ASSERT_NE(p->ResultRows(), nullptr);
  EXPECT_EQ(p->ResultRows()->RecordCount(), 3);
}

TEST_F(PoolTest, StoredProcedureRowsComeWithTheResultCode) {
  auto pool = InitPool();
  auto p = pool->PopPro(kDemoDB);
  struct Case {
    int count, code;
  } cases[] = {{3, 7}, {0, -5}, {2, 0}};
  for (const auto& c : cases) {
    p->Prepare("P_TestRowsAndCode");
    p->AddIn("@Count", std::int64_t{c.count});
    p->AddIn("@Code", std::int64_t{c.code});
    p->ExecProc();
    EXPECT_EQ(p->GetProcResult(), c.code);
    ASSERT_NE(p->ResultRows(), nullptr);
    EXPECT_EQ(p->ResultRows()->RecordCount(), c.count);

    // Streamed: the same rows one at a time, never the batch's closing result code.
    int streamed = 0;
    // No Prepare comes before this, so the call runs again with the parameters already set. The
    // counter is raised inside the check, which therefore expects 1, 2, 3 in order; the batch's
    // closing row with the code would fail it or raise the count.
    p->ExecProc([&](const IResultSet& row) { EXPECT_EQ(row.AsInt64(0), ++streamed); });
    EXPECT_EQ(streamed, c.count);
    EXPECT_EQ(p->GetProcResult(), c.code) << c.count;
  }
}

TEST_F(PoolTest, ChineseTextRoundTrips) {
  auto pool = InitPool();
  auto q = pool->PopQuery(kDemoDB);
  const std::string text = "华为 充电器 20W ‘引号’ 𠀀";
  ASSERT_EQ(q->Open("SELECT :t AS t, LEN(:t) AS n", {{"t", text}}), 1);
  q->Rows().First();
  EXPECT_EQ(q->Rows().AsText(0), text);
  // The length is counted in whole characters: 16 up to and including the last space, and 1 for
  // the final character, which lies outside the basic plane. Counted in UTF-16 units it would be
  // 18.
  EXPECT_EQ(q->Rows().AsInt64(1), 17);
}

}  // namespace
}  // namespace torvik::db
