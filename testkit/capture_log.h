#pragma once
// Collects what a TLog delivers, for tests that check log lines.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace torvik::testkit {

class CapturedLog {
 public:
  // Attaches an output to `log` that records every entry; entries are delivered at once on the
  // logging thread.
  explicit CapturedLog(TLog& log);

  // The logged texts (without their trailing line break), oldest first.
  std::vector<std::string> Texts() const;
  std::vector<LogEntry> Entries() const;
  // True when some logged text contains `part`.
  bool Contains(const std::string& part) const;

 private:
  struct Store {
    mutable std::mutex mu;
    std::vector<LogEntry> entries;
  };
  std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace torvik::testkit
