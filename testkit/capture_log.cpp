/*
 * Plugs an appender into a log that copies each entry into a mutex-guarded list, from which the
 * query methods take a copy and work on it without the lock.
 */
#include "testkit/capture_log.h"

#include "testkit/log_scan.h"

namespace torvik::testkit {

CapturedLog::CapturedLog(TLog& log) {
  class Appender final : public ILogAppender {
   public:
    explicit Appender(std::shared_ptr<Store> store) : store_(std::move(store)) {}
    void Append(const LogEntry& entry) override {
      ScanLogText(entry.text);
      std::lock_guard lock(store_->mu);
      store_->entries.push_back(entry);
    }

   private:
    // Shared ownership keeps the list alive for the log's appender even after the CapturedLog is
    // gone.
    std::shared_ptr<Store> store_;
  };
  log.SetAppender(std::make_unique<Appender>(store_), [&log] { log.Drain(); });
}

std::vector<LogEntry> CapturedLog::Entries() const {
  std::lock_guard lock(store_->mu);
  return store_->entries;
}

std::vector<std::string> CapturedLog::Texts() const {
  std::vector<std::string> out;
  for (auto& e : Entries()) {
    auto text = e.text;
    // "login\r\n" becomes "login"; a lone "\n" would stay.
    if (text.ends_with("\r\n")) text.resize(text.size() - 2);
    out.push_back(std::move(text));
  }
  return out;
}

bool CapturedLog::Contains(const std::string& part) const {
  for (const auto& t : Texts())
    if (t.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace torvik::testkit
