#include "direct/session_table.h"

#include <algorithm>

#include "core/token.h"

namespace torvik {

TSessionTable::Found TSessionTable::Find(int tenantOperatorID, const std::string& ctoken) const {
  if (tenantOperatorID < 1) return {};
  const auto key = std::to_string(tenantOperatorID);
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(key);
  if (it == sessions_.end()) return {};
  const auto& session = it->second.session;
  return {TokenMatches(session.CToken, ctoken) ? Check::Ok : Check::TokenMismatch, session};
}

void TSessionTable::Store(const TTorvikSession& session) {
  const auto key = std::to_string(session.TenantOperatorID);
  std::lock_guard lock(mu_);
  sessions_[key].session = session;
}

void TSessionTable::Clear() {
  std::lock_guard lock(mu_);
  sessions_.clear();
}

size_t TSessionTable::Size() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

TSessionTable::Clock::duration TSessionTable::CheckWait(int tenantOperatorID, Clock::time_point now) const {
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(std::to_string(tenantOperatorID));
  if (it == sessions_.end() || it->second.nextCheck <= now) return Clock::duration::zero();
  return it->second.nextCheck - now;
}

void TSessionTable::CheckFailed(int tenantOperatorID, Clock::time_point now) {
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(std::to_string(tenantOperatorID));
  if (it == sessions_.end()) return;
  auto& entry = it->second;
  ++entry.failedChecks;
  const int beyond = entry.failedChecks - kFreeFailures;
  if (beyond < 1) return;
  // 1 s, 2 s, 4 s, ... 60 s; the shift stays small whatever the count.
  const std::chrono::seconds wait{std::min<long long>(1LL << std::min(beyond - 1, 16), kLongestWait.count())};
  entry.nextCheck = now + wait;
}

void TSessionTable::CheckSucceeded(int tenantOperatorID) {
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(std::to_string(tenantOperatorID));
  if (it == sessions_.end()) return;
  it->second.failedChecks = 0;
  it->second.nextCheck = {};
}

}  // namespace torvik
