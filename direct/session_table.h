#pragma once
// The phone session table: who is logged in through the direct service.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace torvik {

// One phone user's session, keyed by the decimal text of its TenantOperatorID.
struct TTorvikSession {
  int ServerID = 0;
  int TenantAppID = 0;
  int TenantOperatorID = 0;
  std::string CToken;
};

// Sessions under a lock of their own. Lookups hand out copies, so a session stays usable by the
// request that found it even when the table is cleared meanwhile. All members are thread-safe.
class TSessionTable {
 public:
  static constexpr size_t kBuckets = 1361;

  enum class Check { NoSession, TokenMismatch, Ok };
  struct Found {
    Check check = Check::NoSession;
    std::optional<TTorvikSession> session;  // set unless NoSession
  };

  TSessionTable() { sessions_.rehash(kBuckets); }

  // Looks up the session of `tenantOperatorID` and compares its client token with `ctoken` under the
  // lock. Ids below 1 never have a session.
  Found Find(int tenantOperatorID, const std::string& ctoken) const;

  // Finds or creates the session stored under the decimal text of `session.TenantOperatorID` and sets
  // all its fields (a repeated login updates the same entry in place).
  void Store(const TTorvikSession& session);

  // Frees every session.
  void Clear();

  size_t Size() const;

  // Password checks (checkUser) of a session, slowed down after failures: the first kFreeFailures
  // failures in a row cost nothing; after each further one the session waits 1 s, doubling with every
  // failure up to kLongestWait, before its next check. A success forgets the failures; a new login of
  // the same operator does not. The honest user who mistypes waits seconds, a guesser minutes.
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::seconds kLongestWait{60};
  // How long the session must still wait before its next check; zero when it may check now (and for
  // an operator without a session).
  Clock::duration CheckWait(int tenantOperatorID, Clock::time_point now) const;
  void CheckFailed(int tenantOperatorID, Clock::time_point now);
  void CheckSucceeded(int tenantOperatorID);

 private:
  struct Entry {
    TTorvikSession session;
    int failedChecks = 0;           // in a row
    Clock::time_point nextCheck{};  // none before this
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> sessions_;  // guarded by mu_
};

}  // namespace torvik
