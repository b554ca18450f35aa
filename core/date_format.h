#pragma once
// Date-time and number pictures as the desktop inventory system writes them (its bill-number
// formats are such pictures), rendered with the server's regional settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace torvik {

// The regional names and forms pictures use. Names are UTF-8.
struct RegionalSettings {
  std::string shortDateFormat;  // a picture itself, as "ddddd" and "c" use it
  std::string longDateFormat;   // "dddddd"
  std::string shortTimeFormat;  // "t"
  std::string longTimeFormat;   // "tt", and the time of "c"
  std::string dateSeparator;    // what "/" becomes
  std::string timeSeparator;    // what ":" becomes
  std::string timeAM, timePM;   // (kept for completeness; "am/pm" and "a/p" copy their own letters)
  std::array<std::string, 12> shortMonthNames, longMonthNames;
  std::array<std::string, 7> shortDayNames, longDayNames;  // Sunday first
  std::string eraName;                                     // "g"
  std::string thousandSeparator;
  std::string decimalSeparator;
};

// The server's regional settings by default: Chinese (zh-CN) as Windows gives them.
const RegionalSettings& ChineseRegionalSettings();

// Renders `moment` (a calendar date and time) with the date-time picture `format`: y yy (two-digit year), yyy
// yyyy (four); m mm mmm mmmm (month, or minutes right after an hour); d dd ddd dddd ddddd dddddd; h hh n nn s
// ss; z (milliseconds) zz (three digits); t tt; c (short date and long time, the time left out at midnight);
// am/pm a/p (12-hour clock); e (year of the era) g (era name); / and : the regional separators; text in
// single or double quotes copied without them; anything else copied. Letters are case-insensitive; a run of
// one letter is one specifier. An empty format renders as "c".
std::string FormatDateTime(std::string_view format, const LocalTime& moment,
                           const RegionalSettings& regional);

// Reads a date written in the regional short date form: its numbers in the form's order of year, month
// and day, separated by the date separator (blanks around allowed); with two numbers the year is
// `today`'s; a year below 100 is taken within 50 years of `today`. Nullopt for anything else or a day
// that does not exist. The time of the answer is midnight.
std::optional<LocalTime> ParseShortDate(std::string_view text, const RegionalSettings& regional,
                                        const LocalTime& today);

// Writes `value` with the numeric picture `picture`: 0 a digit always written, # a digit written
// when significant, a comma thousands separators, a point the decimal separator; quoted text and
// other characters copied in place. A value with more digits than the picture is written in full;
// an empty picture writes the plain number.
std::string FormatNumberPicture(std::string_view picture, std::uint64_t value,
                                const RegionalSettings& regional);

}  // namespace torvik
