#include "direct/session_table.h"

#include "core/token.h"

namespace torvik {

TSessionTable::Found TSessionTable::Find(int tenantOperatorID, const std::string& ctoken) const {
  if (tenantOperatorID < 1) return {};
  const auto key = std::to_string(tenantOperatorID);
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(key);
  if (it == sessions_.end()) return {};
  return {TokenMatches(it->second.CToken, ctoken) ? Check::Ok : Check::TokenMismatch, it->second};
}

void TSessionTable::Store(const TTorvikSession& session) {
  const auto key = std::to_string(session.TenantOperatorID);
  std::lock_guard lock(mu_);
  sessions_[key] = session;
}

void TSessionTable::Clear() {
  std::lock_guard lock(mu_);
  sessions_.clear();
}

size_t TSessionTable::Size() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

}  // namespace torvik
