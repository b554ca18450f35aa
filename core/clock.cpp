/*
 * Splits a system clock reading into local calendar fields, which can then be cut to the day or
 * written as text.
 */
#include "core/clock.h"

#include <cstdio>
#include <ctime>

namespace torvik {

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  // Rounds toward the past, which keeps the milliseconds within 0 to 999 even before 1970: -0.25 s
  // becomes second -1 plus 750 ms.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
#ifdef _WIN32
  // The Windows function takes its arguments in the opposite order to localtime_r.
  localtime_s(&tm, &tt);
#else
  localtime_r(&tt, &tm);
#endif
  LocalTime out;
  // std::tm counts years from 1900 and months from 0.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - secs).count());
  return out;
}

std::string FormatDateTimeMs(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  return buf;
}

LocalTime LocalNow() {
  return ToLocalTime(std::chrono::system_clock::now());
}

LocalTime DateOnly(const LocalTime& t) {
  return {t.year, t.month, t.day, 0, 0, 0, 0};
}

}  // namespace torvik
