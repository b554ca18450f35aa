#include "direct/session_table.h"

#include <gtest/gtest.h>

#include <atomic>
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
