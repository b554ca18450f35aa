/*
 * Checks how dates are written, how short dates are read and how numbers are put into pictures,
 * all with the Chinese regional settings. Three tests run a table of inputs through one function,
 * and the weekday test makes direct calls. Moments and the current day are fixed values, so no
 * result depends on the clock.
 */
#include "core/date_format.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

// Tuesday 2024-03-05 14:07:09.042.
constexpr LocalTime kAfternoon{2024, 3, 5, 14, 7, 9, 42};

// The letter m has two meanings: right after an hour it is the minutes, elsewhere the month, so at
// 14:07 in March the same mm gives "07" or "03". A run longer than the longest form acts like that
// form: five y read as four.
TEST(FormatDateTime, EverySpecifier) {
  struct Case {
    const char* format;
    // Rows bring their own moment where kAfternoon cannot show the rule; hour 14 would not prove
    // that hh pads, hour 9 does.
    LocalTime moment;
    const char* text;
  } cases[] = {
      {"y", kAfternoon, "24"},
      {"yy", kAfternoon, "24"},
      {"yyy", kAfternoon, "2024"},
      {"yyyyy", kAfternoon, "2024"},
      {"m", kAfternoon, "3"},
      {"mm", kAfternoon, "03"},
      {"mmm", kAfternoon, "3月"},
      {"mmmm", kAfternoon, "三月"},
      {"mmmmmm", kAfternoon, "三月"},
      {"d", kAfternoon, "5"},
      {"dd", kAfternoon, "05"},
      {"ddd", kAfternoon, "周二"},
      {"dddd", kAfternoon, "星期二"},
      {"ddddd", kAfternoon, "2024/3/5"},
      {"dddddd", kAfternoon, "2024年3月5日"},
      {"ddddddd", kAfternoon, "2024年3月5日"},
      {"h", kAfternoon, "14"},
      {"hh", {2024, 3, 5, 9, 7, 9, 42}, "09"},
      {"h:m", kAfternoon, "14:7"},  // m right after an hour: minutes
      {"hh:mm:ss", kAfternoon, "14:07:09"},
      {"hh'h'mm", kAfternoon, "14h07"},     // quoted text does not end the hour's claim
      {"h mm/dd", kAfternoon, "14 07/05"},  // only the first m after the hour
      {"n", kAfternoon, "7"},
      {"nn", kAfternoon, "07"},
      {"s", kAfternoon, "9"},
      {"ss", kAfternoon, "09"},
      {"z", kAfternoon, "42"},
      {"zz", kAfternoon, "042"},
      {"zzz", kAfternoon, "042"},
      {"t", kAfternoon, "14:07"},
      {"tt", kAfternoon, "14:07:09"},
      {"c", kAfternoon, "2024/3/5 14:07:09"},
      {"c", {2024, 3, 5, 0, 0, 0, 500}, "2024/3/5"},  // midnight: the date alone
      {"", kAfternoon, "2024/3/5 14:07:09"},          // an empty format is "c"
      {"h am/pm", kAfternoon, "2 pm"},
      {"hh AM/PM", {2024, 3, 5, 9, 7, 9, 0}, "09 AM"},
      {"h a/p", {2024, 3, 5, 0, 30, 0, 0}, "12 a"},  // midnight is 12 on the 12-hour clock
      {"h A/P", {2024, 3, 5, 12, 0, 0, 0}, "12 P"},
      {"h am/pm h", {2024, 3, 5, 13, 0, 0, 0}, "1 pm 13"},  // the marker counts for the hours before it
      {"e g", kAfternoon, "2024 公元"},
      {"yyyy/mm/dd", kAfternoon, "2024/03/05"},
      {"'yyyy'\"mm\"", kAfternoon, "yyyymm"},
      {"'open", kAfternoon, "open"},
      {"yy-mm.dd#,[0]X", kAfternoon, "24-03.05#,[0]X"},  // digits and other characters copied
      {"Yy", kAfternoon, "2424"},                        // a run is one character repeated; case picks no run
      {"YYYYMMDD", kAfternoon, "20240305"},
      {"收yyyy", kAfternoon, "收2024"},
      {"yyyy\r\nmm", kAfternoon, "2024\r\n03"},  // line breaks copied (bill numbers drop the \r first)
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, c.moment, ChineseRegionalSettings()), c.text) << c.format;
}

// No weekday is passed in, so it has to be worked out from year, month and day; the dates include
// one from 1899 and a leap day.
TEST(FormatDateTime, WeekdaysAcrossYears) {
  const auto& r = ChineseRegionalSettings();
  EXPECT_EQ(FormatDateTime("dddd", {2000, 1, 1}, r), "星期六");
  EXPECT_EQ(FormatDateTime("dddd", {2026, 12, 16}, r), "星期三");
  EXPECT_EQ(FormatDateTime("ddd", {1899, 12, 30}, r), "周六");
  EXPECT_EQ(FormatDateTime("ddd", {2024, 2, 29}, r), "周四");
}

TEST(ParseShortDate, InTheShortDateFormsOrder) {
  // Supplies the year for "3/5" and places two-digit years: with 2026, 76 becomes 1976 and 75
  // becomes 2075, a window of a hundred years starting fifty years back.
  const LocalTime today{2026, 12, 16};
  struct Case {
    const char* text;
    int year, month, day;  // 0: not a date
  } cases[] = {
      {"2024/3/5", 2024, 3, 5},
      {" 2024 / 03 / 05 ", 2024, 3, 5},
      {"3/5", 2026, 3, 5},
      {"24/3/5", 2024, 3, 5},
      {"75/3/5", 2075, 3, 5},
      {"76/3/5", 1976, 3, 5},
      {"2024/2/29", 2024, 2, 29},
      {"2023/2/29", 0, 0, 0},
      {"2024-03-05", 0, 0, 0},
      {"2024/13/1", 0, 0, 0},
      {"", 0, 0, 0},
      {"2024/3/5 10:00", 0, 0, 0},
      {"2024/3/5/1", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"2024/3/", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto date = ParseShortDate(c.text, ChineseRegionalSettings(), today);
    if (c.year == 0) {
      EXPECT_FALSE(date.has_value()) << c.text;
      continue;
    }
    // Stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(date.has_value()) << c.text;
    EXPECT_EQ(date->year, c.year) << c.text;
    EXPECT_EQ(date->month, c.month) << c.text;
    EXPECT_EQ(date->day, c.day) << c.text;
  }
}

// Places are counted from the first 0 on, so "#0#" writes 5 as "05". A comma groups the padding
// zeros too: 42 in "0,000" is "0,042". The last row is 2 to the power of 32, which a 32-bit value
// could not hold.
TEST(FormatNumberPicture, Pictures) {
  struct Case {
    const char* picture;
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {"0000", 42, "0042"},
      {"000", 1000, "1000"},  // more digits than places: written in full
      {"", 42, "42"},
      {"#", 0, ""},
      {"0", 0, "0"},
      {"#0#", 5, "05"},  // places after the first 0 are written
      {"##00", 7, "07"},
      {"#,##0", 1234567, "1,234,567"},
      {"0,000", 42, "0,042"},
      {"#,#", 1234, "1,234"},
      {"00.00", 7, "07.00"},
      {"0.##", 7, "7"},
      {"NO0000", 42, "NO0042"},
      {"'#'0", 5, "#5"},
      {"00;(00)", 3, "03"},
      {"0000", 4294967296ULL, "4294967296"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumberPicture(c.picture, c.value, ChineseRegionalSettings()), c.text) << c.picture;
}

}  // namespace
}  // namespace torvik
