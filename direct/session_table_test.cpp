#include "direct/session_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

namespace torvik {
namespace {

using Check = TSessionTable::Check;

TEST(SessionTable, FindComparesTheClientToken) {
  TSessionTable table;
  table.Store({7, 11, 1024, "c1"});
  EXPECT_EQ(table.Find(1024, "c1").check, Check::Ok);
  EXPECT_EQ(table.Find(1024, "c1").session->TenantAppID, 11);
  EXPECT_EQ(table.Find(1024, "C1").check, Check::TokenMismatch);
  EXPECT_EQ(table.Find(1025, "c1").check, Check::NoSession);
  EXPECT_FALSE(table.Find(1025, "c1").session.has_value());
}

TEST(SessionTable, RepeatedLoginUpdatesInPlaceAndIdZeroIsNeverFound) {
  TSessionTable table;
  table.Store({7, 11, 1024, "first"});
  table.Store({7, 12, 1024, "second"});
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(table.Find(1024, "first").check, Check::TokenMismatch);
  EXPECT_EQ(table.Find(1024, "second").session->TenantAppID, 12);

  table.Store({7, 11, 0, "zero"});
  EXPECT_EQ(table.Size(), 2u);
  EXPECT_EQ(table.Find(0, "zero").check, Check::NoSession);
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
}

// How long the session must wait before a check at `now`; a check let through is dropped unanswered.
std::chrono::seconds WaitAt(TSessionTable& table, int op, TSessionTable::Clock::time_point now) {
  return std::chrono::ceil<std::chrono::seconds>(table.BeginCheck(op, now).Wait());
}

// A check that runs and fails at `now`.
void FailAt(TSessionTable& table, int op, TSessionTable::Clock::time_point now) {
  auto ticket = table.BeginCheck(op, now);
  ASSERT_TRUE(ticket.Started());
  ticket.Failed(now);
}

TEST(SessionTable, FailedPasswordChecksSlowTheSessionDown) {
  using namespace std::chrono_literals;
  TSessionTable table;
  table.Store({7, 11, 1024, "c"});
  table.Store({7, 11, 2048, "d"});
  const auto t0 = TSessionTable::Clock::time_point{} + 1000h;
  // The wait after each failure in a row, the failure made when the last wait ran out.
  const std::chrono::seconds expected[] = {0s, 0s, 0s, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  auto now = t0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    ASSERT_EQ(WaitAt(table, 1024, now), 0s) << "failure " << i + 1;
    FailAt(table, 1024, now);
    EXPECT_EQ(WaitAt(table, 1024, now), expected[i]) << "failure " << i + 1;
    if (expected[i] > 0s) {
      EXPECT_EQ(WaitAt(table, 1024, now + expected[i] - 1s), 1s);
    }
    now += expected[i];
  }
  EXPECT_EQ(WaitAt(table, 1024, now + 10min), 0s) << "dropped checks counted nothing";
  now += 10min;
  for (int i = 0; i < 100; ++i) {
    FailAt(table, 1024, now);
    now += 60s;
  }
  EXPECT_EQ(WaitAt(table, 1024, now - 60s), 60s) << "never longer, however many failures";

  EXPECT_EQ(WaitAt(table, 2048, now), 0s) << "another session is not slowed";
  table.Store({7, 12, 1024, "c2"});
  EXPECT_EQ(WaitAt(table, 1024, now - 60s), 60s) << "a new login does not forget the failures";
  table.BeginCheck(1024, now).Succeeded();
  EXPECT_EQ(WaitAt(table, 1024, now), 0s);
  FailAt(table, 1024, now);
  EXPECT_EQ(WaitAt(table, 1024, now), 0s) << "a success starts the count again";
  for (int i = 0; i < 10; ++i) FailAt(table, 99, now);
  EXPECT_EQ(WaitAt(table, 99, now), 0s) << "no session, nothing kept";
  EXPECT_EQ(table.Size(), 2u);
}

TEST(SessionTable, ChecksInParallelGainNothing) {
  using namespace std::chrono_literals;
  using Ticket = TSessionTable::CheckTicket;
  TSessionTable table;
  table.Store({7, 11, 1024, "c"});
  const auto now = TSessionTable::Clock::time_point{} + 1000h;
  const auto begin = [&](auto at) { return table.BeginCheck(1024, at); };

  // Running checks count as failures: the free ones run side by side, no more.
  Ticket a = begin(now), b = begin(now);
  std::optional<Ticket> c(begin(now));
  ASSERT_TRUE(a.Started() && b.Started() && c->Started());
  EXPECT_EQ(WaitAt(table, 1024, now), 1s) << "a fourth waits for one of them";
  a.Failed(now);
  b.Failed(now);
  EXPECT_EQ(WaitAt(table, 1024, now), 1s) << "two failed, one running: none free";
  c.reset();  // the database failed: the check counts as nothing
  Ticket d = begin(now);
  ASSERT_TRUE(d.Started()) << "the dropped check's place is free again";
  EXPECT_EQ(WaitAt(table, 1024, now), 1s);
  d.Failed(now);

  // The free failures are used: one check at a time, each failure adding its wait.
  Ticket f = begin(now);
  ASSERT_TRUE(f.Started());
  EXPECT_EQ(WaitAt(table, 1024, now), 1s) << "only one check runs";
  f.Failed(now);
  EXPECT_EQ(WaitAt(table, 1024, now + 500ms), 1s);
  Ticket h = begin(now + 1s);
  ASSERT_TRUE(h.Started());
  EXPECT_EQ(WaitAt(table, 1024, now + 1s), 1s);
  h.Succeeded();

  // A success gives the free checks back.
  Ticket i = begin(now + 1s), j = begin(now + 1s), k = begin(now + 1s);
  EXPECT_TRUE(i.Started() && j.Started() && k.Started());

  // A table cleared under running checks: they end without harm.
  table.Clear();
  table.Store({7, 11, 1024, "c"});
  i.Failed(now + 1s);
  j.Succeeded();
  EXPECT_EQ(WaitAt(table, 1024, now + 1s), 0s);
}

TEST(SessionTable, FoundSessionOutlivesAClear) {
  TSessionTable table;
  table.Store({1, 2, 5, "c"});
  const auto found = table.Find(5, "c");
  table.Clear();
  ASSERT_EQ(found.check, Check::Ok);
  ASSERT_TRUE(found.session.has_value());
  EXPECT_EQ(found.session->ServerID, 1);
  EXPECT_EQ(found.session->TenantAppID, 2);
  EXPECT_EQ(found.session->TenantOperatorID, 5);
  EXPECT_EQ(found.session->CToken, "c");
  EXPECT_EQ(table.Find(5, "c").check, Check::NoSession);
}

TEST(SessionTable, LookupsDuringClearsSeeWholeSessionsOrNone) {
  TSessionTable table;
  table.Store({1, 2, 5, "c"});
  std::atomic<bool> stop{false};
  std::thread clearer([&] {
    while (!stop) {
      table.Clear();
      table.Store({1, 2, 5, "c"});
      std::this_thread::yield();  // lets a waiting lookup take the lock while the session is there
    }
  });
  // Lookups go on past 20000 until one has met the session: a busy machine may hand the lock over
  // only between a clear and its store for a long while.
  int found = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < 20000 || (found == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
    const auto f = table.Find(5, "c");
    EXPECT_NE(f.check, Check::TokenMismatch);
    if (!f.session) continue;
    ++found;
    EXPECT_EQ(f.session->ServerID, 1);
    EXPECT_EQ(f.session->TenantAppID, 2);
    EXPECT_EQ(f.session->CToken, "c");
  }
  stop = true;
  clearer.join();
  // The loop must have met the session; with a clear between every lookup it would see none.
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace torvik
