/*
 * Writes time-stamped lines to the given sink, or to stderr when there is none, and shortens and
 * cleans up text for such lines.
 */
#include "standin/cloud/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace cloudstandin {

namespace {

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the second: 1700000000123 gives 123.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%.*s.%03d", static_cast<int>(length), text, static_cast<int>(millis));
  return stamp;
}

}  // namespace

Logger::Logger(Sink sink) : sink_(std::move(sink)) {}

void Logger::Write(std::string_view text) {
  std::string line = TimeStamp();
  line += ' ';
  line += text;
  // Held during the sink call too, so that lines from several threads do not mix.
  std::lock_guard lock(mu_);
  if (sink_) {
    sink_(line);
  } else {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

std::string Shown(std::string_view value, std::size_t maxLength) {
  // With maxLength 4, "abcé!" would be cut inside the two-byte é, so the length drops to 3 and the
  // result is "abc...".
  std::size_t length = std::min(value.size(), maxLength);
  // Cut between characters, not inside a UTF-8 sequence.
  while (length > 0 && length < value.size() && (static_cast<unsigned char>(value[length]) & 0xc0) == 0x80) {
    --length;
  }
  std::string shown;
  for (const char c : value.substr(0, length)) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, line breaks included, become '?', so a value cannot split a log line.
    shown += (byte < 0x20 || byte == 0x7f) ? '?' : c;
  }
  if (length < value.size()) shown += "...";
  return shown;
}

}  // namespace cloudstandin
