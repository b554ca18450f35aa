/*
 * Writes dates and numbers from picture strings and reads dates typed in the regional short form.
 * Date pictures go through Render, which walks the picture run by run and calls itself where a
 * specifier stands for a whole regional form. ParseShortDate takes only the order of the fields
 * from the short form, then checks the numbers against the calendar. Number pictures are read
 * twice, first to count the places and then to write. Text in quotes is skipped when a picture is
 * examined and copied when it is written. Nothing is kept between calls except the constant
 * default settings.
 */
#include "core/date_format.h"

#include <cstdio>
#include <string>
#include <vector>

namespace torvik {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through
// unchanged.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `at` must not exceed the text's size, or the subtraction wraps around.
bool StartsWithIgnoreCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[at + i]) != Upper(prefix[i])) return false;
  return true;
}

// The width is a minimum: 5 with width 2 gives "05", while 2017 with width 1 stays "2017".
void AppendNumber(std::string& out, int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  out += buf;
}

// 0 = Sunday, for a date of the proleptic Gregorian calendar.
int DayOfWeek(int year, int month, int day) {
  // Days from 1970-01-01 (Howard Hinnant's days_from_civil); 1970-01-01 was a Thursday.
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  // Years are counted from March here, so the leap day comes last: March 1 is day 0 and February
  // 29 is day 365.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
  // Adding 11 is Thursday's 4 plus a week, which keeps the sum positive for dates before 1970: day
  // 0 gives 4, day -1 gives 3.
  return static_cast<int>(((days % 7) + 11) % 7);
}

// Whether an hour specifier ending before `from` shows the 12-hour clock: the first "a" after it (outside
// quotes, before another hour) begins am/pm or a/p.
bool TwelveHourClock(std::string_view f, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < f.size(); ++i) {
    const char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == 'a' || c == 'A') {
      return StartsWithIgnoreCase(f, i, "am/pm") || StartsWithIgnoreCase(f, i, "a/p");
    } else if (c == 'h' || c == 'H') {
      // A marker belongs to the nearest hour before it: at 15:00, "h h am/pm" gives "15 3 pm".
      return false;
    }
  }
  return false;
}

// Appends to `out`, so nested forms land in place. Each call starts with its own lastToken, and
// the depth limit also ends a regional form that refers to itself.
void Render(std::string& out, std::string_view f, const LocalTime& m, const RegionalSettings& r, int depth) {
  // The regional forms are pictures themselves; they never nest deeper than this.
  if (depth > 3) return;
  char lastToken = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    std::size_t run = 1;
    while (i + run < f.size() && f[i + run] == c) ++run;
    char token = Upper(c);
    const bool letter = token >= 'A' && token <= 'Z';
    if (letter) {
      // Separators and quoted text leave lastToken alone, so in "h:mm" the m still follows the
      // hour and means minutes. It is then stored as N, so in "h:m:m" the second m is the month
      // again.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    switch (token) {
      case 'Y':
        if (run <= 2)
          AppendNumber(out, m.year % 100, 2);
        else
          AppendNumber(out, m.year, 4);
        i += run;
        break;
      case 'M':
        if (run == 1)
          AppendNumber(out, m.month, 1);
        else if (run == 2)
          AppendNumber(out, m.month, 2);
        else if (m.month >= 1 && m.month <= 12)
          out += (run == 3 ? r.shortMonthNames : r.longMonthNames)[static_cast<std::size_t>(m.month - 1)];
        i += run;
        break;
      case 'D':
        if (run <= 2)
          AppendNumber(out, m.day, static_cast<int>(run));
        else if (run <= 4)
          out += (run == 3 ? r.shortDayNames
                           : r.longDayNames)[static_cast<std::size_t>(DayOfWeek(m.year, m.month, m.day))];
        else
          Render(out, run == 5 ? r.shortDateFormat : r.longDateFormat, m, r, depth + 1);
        i += run;
        break;
      case 'H': {
        int hour = m.hour;
        // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
        if (TwelveHourClock(f, i + run)) hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
        AppendNumber(out, hour, run >= 2 ? 2 : 1);
        i += run;
        break;
      }
      case 'N':
        AppendNumber(out, m.minute, run >= 2 ? 2 : 1);
        i += run;
        break;
      case 'S':
        AppendNumber(out, m.second, run >= 2 ? 2 : 1);
        i += run;
        break;
      case 'Z':
        AppendNumber(out, m.millisecond, run >= 2 ? 3 : 1);
        i += run;
        break;
      case 'T':
        Render(out, run == 1 ? r.shortTimeFormat : r.longTimeFormat, m, r, depth + 1);
        i += run;
        break;
      case 'C':
        Render(out, r.shortDateFormat, m, r, depth + 1);
        // Milliseconds do not count: half a second past midnight still shows the date alone.
        if (m.hour != 0 || m.minute != 0 || m.second != 0) {
          out += ' ';
          Render(out, r.longTimeFormat, m, r, depth + 1);
        }
        i += run;
        break;
      case 'E':
        AppendNumber(out, m.year, 1);
        i += run;
        break;
      case 'G':
        out += r.eraName;
        i += run;
        break;
      case 'A':
        // The marker's own letters, as written: "AM/PM" gives "AM" or "PM", "a/p" gives "a" or "p".
        if (StartsWithIgnoreCase(f, i, "am/pm")) {
          out.append(f.substr(m.hour >= 12 ? i + 3 : i, 2));
          i += 5;
        } else if (StartsWithIgnoreCase(f, i, "a/p")) {
          out += f[m.hour >= 12 ? i + 2 : i];
          i += 3;
        } else {
          // Moves on by one character, not by the whole run, so a marker can still begin at the
          // next "a".
          out += c;
          ++i;
        }
        break;
      case '/':
        out += r.dateSeparator;
        ++i;
        break;
      case ':':
        out += r.timeSeparator;
        ++i;
        break;
      case '\'':
      case '"': {
        const auto close = f.find(c, i + 1);
        // A quote that is never closed takes in the rest of the picture.
        const auto end = close == std::string_view::npos ? f.size() : close;
        out.append(f.substr(i + 1, end - i - 1));
        i = close == std::string_view::npos ? f.size() : close + 1;
        break;
      }
      default:
        out += c;
        ++i;
        break;
    }
  }
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference may be held. Neither
// time form has an am/pm marker, so both show the 24-hour clock.
const RegionalSettings& ChineseRegionalSettings() {
  static const RegionalSettings settings{
      .shortDateFormat = "yyyy/m/d",
      .longDateFormat = "yyyy'年'm'月'd'日'",
      .shortTimeFormat = "h:mm",
      .longTimeFormat = "h:mm:ss",
      .dateSeparator = "/",
      .timeSeparator = ":",
      .timeAM = "上午",
      .timePM = "下午",
      .shortMonthNames = {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月",
                          "12月"},
      .longMonthNames = {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月",
                         "十一月", "十二月"},
      .shortDayNames = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"},
      .longDayNames = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"},
      .eraName = "公元",
      .thousandSeparator = ",",
      .decimalSeparator = ".",
  };
  return settings;
}

std::string FormatDateTime(std::string_view format, const LocalTime& moment,
                           const RegionalSettings& regional) {
  std::string out;
  Render(out, format.empty() ? std::string_view("c") : format, moment, regional, 0);
  return out;
}

std::optional<LocalTime> ParseShortDate(std::string_view text, const RegionalSettings& regional,
                                        const LocalTime& today) {
  // The order of year, month and day in the short date form.
  std::string order;
  char quote = 0;
  for (const char c : regional.shortDateFormat) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    const char u = Upper(c);
    // Only the first appearance of each letter counts: "yyyy/m/d" gives "YMD". A form that lacks
    // one of the three cannot be read back.
    if ((u == 'Y' || u == 'M' || u == 'D') && order.find(u) == std::string::npos) order += u;
  }
  if (order.size() != 3) return std::nullopt;

  std::vector<int> numbers;
  std::size_t i = 0;
  const auto blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  for (;;) {
    blanks();
    // Nine digits at most keep std::stoi within an int. A tenth is left over and fails the checks
    // that follow.
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 9) ++i;
    if (i == start) return std::nullopt;
    numbers.push_back(std::stoi(std::string(text.substr(start, i - start))));
    blanks();
    if (i == text.size() || numbers.size() == 3) break;
    if (regional.dateSeparator.empty() ||
        text.substr(i, regional.dateSeparator.size()) != regional.dateSeparator)
      return std::nullopt;
    i += regional.dateSeparator.size();
  }
  // Rejects text left after the third number, and a single number on its own.
  if (i != text.size() || numbers.size() < 2) return std::nullopt;

  LocalTime date;
  if (numbers.size() == 2) {
    // Day and month in the form's order, this year.
    order.erase(order.find('Y'), 1);
    // With the form "yyyy/m/d" and today in 2017, "3/5" becomes 2017, 3, 5 with the order "YMD".
    numbers.insert(numbers.begin(), today.year);
    order.insert(order.begin(), 'Y');
  }
  for (std::size_t k = 0; k < 3; ++k) {
    if (order[k] == 'Y') date.year = numbers[k];
    if (order[k] == 'M') date.month = numbers[k];
    if (order[k] == 'D') date.day = numbers[k];
  }
  if (date.year < 100 && numbers.size() == 3) {
    // With today in 2017 the pivot is 1967: 67 gives 1967, while 66 first gives 1966, falls below
    // the pivot and becomes 2066.
    const int pivot = today.year - 50;
    date.year += pivot / 100 * 100;
    if (date.year < pivot) date.year += 100;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Has to come before the table lookup below, which uses the month as an index.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.year < 1) return std::nullopt;
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  if (date.day > kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0)) return std::nullopt;
  return date;
}

std::string FormatNumberPicture(std::string_view picture, std::uint64_t value,
                                const RegionalSettings& regional) {
  // Only the first section counts: a value here is never negative.
  char quote = 0;
  // A semicolon inside quotes is text and does not end the section. If the first section is empty,
  // the plain number is written.
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (quote) {
      if (picture[i] == quote) quote = 0;
    } else if (picture[i] == '\'' || picture[i] == '"') {
      quote = picture[i];
    } else if (picture[i] == ';') {
      picture = picture.substr(0, i);
      break;
    }
  }
  if (picture.empty()) return std::to_string(value);
  // Zero has no significant digit: "#" writes nothing for it, "0" writes a zero.
  const std::string digits = value == 0 ? std::string() : std::to_string(value);

  // The integer part's placeholders, the first "0" among them, and whether it asks for thousands.
  std::size_t places = 0, firstZero = std::string::npos;
  bool thousands = false;
  quote = 0;
  for (const char c : picture) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c == '.') break;
    if (c == ',') thousands = true;
    if (c == '0' && firstZero == std::string::npos) firstZero = places;
    if (c == '0' || c == '#') ++places;
  }

  std::string out;
  // Writes the digit at `pos` (0 = units) and, where one belongs after it, a thousands separator.
  auto put = [&](char digit, std::size_t pos) {
    out += digit;
    // The separator follows the digits at positions 3, 6 and so on, never the units.
    if (thousands && pos > 0 && pos % 3 == 0) out += regional.thousandSeparator;
  };
  std::size_t k = 0;  // placeholders of the integer part met so far
  bool fraction = false;
  quote = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if ((c == '0' || c == '#') && !fraction) {
      // The digit position this placeholder stands for, counted from the units. It cannot wrap,
      // because both passes count the same placeholders; a change to what counts as one must be
      // made in both.
      const std::size_t pos = places - 1 - k;
      // With "#,##0" and 1234567, the digits 1, 2 and 3 do not fit the four places. They are
      // written here as "1,23", and the placeholders then add "4,567".
      if (k == 0)  // digits beyond the picture go before its first place
        for (std::size_t d = 0; d + places < digits.size(); ++d) put(digits[d], digits.size() - 1 - d);
      if (pos < digits.size())
        put(digits[digits.size() - 1 - pos], pos);
      else if (k >= firstZero)
        put('0', pos);
      ++k;
    } else if (c == ',' && !fraction) {
      // A flag, not a character of the number.
    } else if (c == '.' && !fraction) {
      fraction = true;
      // The separator only when a "0" follows: the value has no fraction digits of its own.
      if (picture.find('0', i + 1) != std::string_view::npos) out += regional.decimalSeparator;
    } else if (fraction && (c == '0' || c == '#')) {
      // The value is whole, so 7 becomes "7.00" with "0.00" and plain "7" with "0.##".
      if (c == '0') out += '0';
    } else {
      // After the decimal point, a comma or a second point also ends up here and is copied as
      // text.
      out += c;
    }
  }
  return out;
}

}  // namespace torvik
