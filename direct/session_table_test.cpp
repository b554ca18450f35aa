#include "direct/session_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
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
    ASSERT_EQ(table.CheckWait(1024, now), 0s) << "failure " << i + 1;
    table.CheckFailed(1024, now);
    EXPECT_EQ(table.CheckWait(1024, now), expected[i]) << "failure " << i + 1;
    if (expected[i] > 0s) {
      EXPECT_EQ(table.CheckWait(1024, now + expected[i] - 1s), 1s);
    }
    now += expected[i];
  }
  for (int i = 0; i < 100; ++i) table.CheckFailed(1024, now);
  EXPECT_EQ(table.CheckWait(1024, now), 60s) << "never longer, however many failures";

  EXPECT_EQ(table.CheckWait(2048, now), 0s) << "another session is not slowed";
  table.Store({7, 12, 1024, "c2"});
  EXPECT_EQ(table.CheckWait(1024, now), 60s) << "a new login does not forget the failures";
  table.CheckSucceeded(1024);
  EXPECT_EQ(table.CheckWait(1024, now), 0s);
  table.CheckFailed(1024, now);
  EXPECT_EQ(table.CheckWait(1024, now), 0s) << "a success starts the count again";
  table.CheckFailed(99, now);
  EXPECT_EQ(table.CheckWait(99, now), 0s) << "no session, nothing kept";
  EXPECT_EQ(table.Size(), 2u);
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
    }
  });
  int found = 0;
  for (int i = 0; i < 20000; ++i) {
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
