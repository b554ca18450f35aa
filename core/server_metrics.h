#pragma once
// Counts of the direct service's requests for the admin endpoint's /metrics: how many of each method
// were answered with each outcome, and how long they took.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

class TServerMetrics {
 public:
  // Upper bounds (seconds) of the latency histogram's buckets; one more bucket takes the rest.
  static constexpr std::array<double, 12> kLatencyBounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                         0.5,   1,    2.5,   5,    10,  30};

  struct MethodStats {
    std::string method;                                              // filled by Snapshot
    std::map<std::string, std::uint64_t, std::less<>> outcomes;      // outcome -> requests
    std::array<std::uint64_t, kLatencyBounds.size() + 1> buckets{};  // per bucket, not cumulative
    double seconds = 0;                                              // sum of all latencies
    std::uint64_t count = 0;
    std::uint64_t statements = 0;  // database statements the requests sent
  };

  // Counts one request of `method` answered with `outcome` after `seconds`, having sent `statements`
  // to the database. The caller keeps both names to a small fixed set (names of the method table,
  // say), as every pair is kept for ever. Any thread.
  void CountRequest(std::string_view method, std::string_view outcome, double seconds,
                    std::uint64_t statements = 0);

  // Every method counted so far, by name. Any thread.
  std::vector<MethodStats> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, MethodStats, std::less<>> methods_;  // guarded by mu_
};

}  // namespace torvik
