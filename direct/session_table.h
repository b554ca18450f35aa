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
  // Checks being answered count as failures until they end, and once the free failures are used only
  // one check runs at a time, so sending guesses in parallel gains nothing.
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::seconds kLongestWait{60};

  // One password check, from BeginCheck to its outcome. A ticket dropped without an outcome (the
  // database failed) frees its place and counts as nothing.
  class CheckTicket {
   public:
    CheckTicket(CheckTicket&& other) noexcept;
    CheckTicket& operator=(CheckTicket&&) = delete;
    ~CheckTicket();

    // Whether the check may run now; if not, Wait() says how long to wait before asking again.
    bool Started() const { return wait_ == Clock::duration::zero(); }
    Clock::duration Wait() const { return wait_; }
    // The outcome of a started check.
    void Failed(Clock::time_point now);
    void Succeeded();

   private:
    friend class TSessionTable;
    CheckTicket(TSessionTable* table, int tenantOperatorID, Clock::duration wait)
        : table_(table), tenantOperatorID_(tenantOperatorID), wait_(wait) {}
    enum class Outcome { None, Failed, Succeeded };
    void End(Outcome outcome, Clock::time_point now);
    TSessionTable* table_;  // null once ended or refused
    int tenantOperatorID_;
    Clock::duration wait_;
  };
  // Asks to check a password for the session of `tenantOperatorID` at `now`. An operator without a
  // session is never slowed (there is nothing to keep the count in).
  CheckTicket BeginCheck(int tenantOperatorID, Clock::time_point now);

 private:
  struct Entry {
    TTorvikSession session;
    int failedChecks = 0;  // in a row
    int checksRunning = 0;
    Clock::time_point nextCheck{};  // none before this
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> sessions_;  // guarded by mu_
};

}  // namespace torvik
