#include "direct/session_table.h"

#include <algorithm>
#include <utility>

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

TSessionTable::CheckTicket TSessionTable::BeginCheck(int tenantOperatorID, Clock::time_point now) {
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(std::to_string(tenantOperatorID));
  if (it == sessions_.end()) return {nullptr, tenantOperatorID, Clock::duration::zero()};
  auto& entry = it->second;
  if (entry.nextCheck > now) return {nullptr, tenantOperatorID, entry.nextCheck - now};
  const bool freeLeft = entry.failedChecks + entry.checksRunning < kFreeFailures;
  // Refused while another check runs: it ends within a statement, so a second is a fair wait.
  if (!freeLeft && entry.checksRunning > 0) return {nullptr, tenantOperatorID, std::chrono::seconds(1)};
  ++entry.checksRunning;
  return {this, tenantOperatorID, Clock::duration::zero()};
}

TSessionTable::CheckTicket::CheckTicket(CheckTicket&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      tenantOperatorID_(other.tenantOperatorID_),
      wait_(other.wait_) {}

TSessionTable::CheckTicket::~CheckTicket() {
  End(Outcome::None, {});
}

void TSessionTable::CheckTicket::Failed(Clock::time_point now) {
  End(Outcome::Failed, now);
}

void TSessionTable::CheckTicket::Succeeded() {
  End(Outcome::Succeeded, {});
}

void TSessionTable::CheckTicket::End(Outcome outcome, Clock::time_point now) {
  auto* table = std::exchange(table_, nullptr);
  if (!table) return;
  std::lock_guard lock(table->mu_);
  const auto it = table->sessions_.find(std::to_string(tenantOperatorID_));
  // The table may have been cleared meanwhile: the entry is then gone, or a new login's, whose running
  // count this lowers by one at most and never below zero (a check more may run once, no harm).
  if (it == table->sessions_.end()) return;
  auto& entry = it->second;
  entry.checksRunning = std::max(0, entry.checksRunning - 1);
  if (outcome == Outcome::Succeeded) {
    entry.failedChecks = 0;
    entry.nextCheck = {};
  }
  if (outcome != Outcome::Failed) return;
  ++entry.failedChecks;
  const int beyond = entry.failedChecks - kFreeFailures;
  if (beyond < 1) return;
  // 1 s, 2 s, 4 s, ... 60 s; the shift stays small whatever the count.
  const std::chrono::seconds wait{std::min<long long>(1LL << std::min(beyond - 1, 16), kLongestWait.count())};
  entry.nextCheck = std::max(entry.nextCheck, now + wait);
}

}  // namespace torvik
