#include "direct/session_table.h"

#include <gtest/gtest.h>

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
  std::atomic<bool> stop{false};
  std::thread clearer([&] {
    while (!stop) {
      table.Clear();
      table.Store({1, 2, 5, "c"});
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const auto found = table.Find(5, "c");
    if (found.session) {
      EXPECT_EQ(found.session->CToken, "c");
    }
  }
  stop = true;
  clearer.join();
}

}  // namespace
}  // namespace torvik
