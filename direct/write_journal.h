#pragma once
// The journal of writes, for the shop owner's question "who changed this, from which phone, when?":
// one JSON line per request of a writing method, appended to a file in the data folder and rotated by
// size. A line holds the time, the account database, the operator, the phone's tenant operator and
// device, the method, the kind and id of the record or bill it touched, and the envelope's
// error_code; never passwords, tokens, pictures or other request data.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "direct/param_tree.h"
#include "direct/request_params.h"

namespace torvik {

// The journal line of one request of `method`, or nullopt when the method writes nothing.
// `replyBody` is the reply the phone got (the envelope); `time` when it was answered.
std::optional<Json> WriteJournalEntry(std::string_view method, const DirectParams& params,
                                      const ParamTree& data, std::string_view replyBody,
                                      std::chrono::system_clock::time_point time);

// The methods WriteJournalEntry journals, in the method table's order.
std::vector<std::string_view> JournaledMethods();

class TWriteJournal {
 public:
  static constexpr std::string_view kFileName = "journal.log";
  static constexpr std::size_t kMaxLinesServed = 10000;

  struct Options {
    std::filesystem::path file;  // the current file; rotated ones get ".1" (newest) to ".<keep>"
    std::uintmax_t maxBytes = 8u << 20;
    int keep = 4;
  };

  explicit TWriteJournal(Options options);
  ~TWriteJournal();
  TWriteJournal(const TWriteJournal&) = delete;
  TWriteJournal& operator=(const TWriteJournal&) = delete;

  // Appends `entry` as one line and flushes it. A file that would pass maxBytes with it is rotated
  // first (the oldest beyond `keep` is removed). Returns false when the line could not be written.
  // Any thread; lines are never interleaved.
  bool Append(const Json& entry) noexcept;

  // The last `count` lines (at most kMaxLinesServed), oldest first, from the current file and as many
  // rotated ones as they take. Any thread.
  std::vector<std::string> LastLines(std::size_t count) const;

  // Lines that could not be written since the start.
  std::uint64_t Failures() const;

 private:
  bool OpenLocked();
  void RotateLocked();
  std::filesystem::path Rotated(int n) const;

  const Options options_;
  mutable std::mutex mu_;
  std::FILE* file_ = nullptr;   // guarded by mu_
  std::uintmax_t size_ = 0;     // guarded by mu_
  std::uint64_t failures_ = 0;  // guarded by mu_
};

}  // namespace torvik
