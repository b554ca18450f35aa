#pragma once
// The stand-in's log: one line per request or frame, written to stderr unless a sink is given.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace cloudstandin {

class Logger {
 public:
  // Receives each finished line (time stamp included, no line break). Called from any thread, one
  // line at a time.
  using Sink = std::function<void(const std::string& line)>;

  explicit Logger(Sink sink = {});

  // Writes "2024-05-01 14:07:09.042 " followed by `text`.
  void Write(std::string_view text);

 private:
  std::mutex mu_;
  Sink sink_;
};

// A client-supplied value made safe for a log line: control characters become '?', long values are
// cut short. Never pass passwords, tokens or database passwords through this; log "***" instead.
std::string Shown(std::string_view value, std::size_t maxLength = 64);

}  // namespace cloudstandin
