/*
 * Adds requests to their method's totals under one mutex and hands readers a copy, so they can
 * format it without holding up the counting.
 */
#include "core/server_metrics.h"

#include <algorithm>

namespace torvik {

void TServerMetrics::CountRequest(std::string_view method, std::string_view outcome, double seconds,
                                  std::uint64_t statements) {
  // The first bound not below the latency: 0.03 gives index 3 (bound 0.05), exactly 0.05 gives the
  // same, and 31 gives 12, the extra last bucket.
  const auto bucket = static_cast<std::size_t>(
      std::lower_bound(kLatencyBounds.begin(), kLatencyBounds.end(), seconds) - kLatencyBounds.begin());
  std::lock_guard lock(mu_);
  auto it = methods_.find(method);
  if (it == methods_.end()) it = methods_.emplace(std::string(method), MethodStats{}).first;
  auto& stats = it->second;
  auto outcomeIt = stats.outcomes.find(outcome);
  if (outcomeIt == stats.outcomes.end()) outcomeIt = stats.outcomes.emplace(std::string(outcome), 0).first;
  ++outcomeIt->second;
  ++stats.buckets[bucket];
  stats.seconds += seconds;
  ++stats.count;
  stats.statements += statements;
}

std::vector<TServerMetrics::MethodStats> TServerMetrics::Snapshot() const {
  std::lock_guard lock(mu_);
  std::vector<MethodStats> out;
  out.reserve(methods_.size());
  for (const auto& [name, stats] : methods_) {
    out.push_back(stats);
    // The stored entries leave this name empty; only the copy gets it.
    out.back().method = name;
  }
  return out;
}

}  // namespace torvik
