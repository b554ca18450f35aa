#pragma once
// Local calendar time of a clock reading, and the text forms the server writes.

#include <chrono>
#include <string>

namespace torvik {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point t);
// The local time now.
LocalTime LocalNow();
// The day of `t` at midnight.
LocalTime DateOnly(const LocalTime& t);

// "2017-03-05 14:07:09.042"
std::string FormatDateTimeMs(const LocalTime& t);

}  // namespace torvik
