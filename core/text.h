#pragma once
// Small text helpers shared across the server.

#include <optional>
#include <string>
#include <string_view>

namespace torvik {

std::string_view TrimAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Strict decimal conversion of a whole number that fits a 32-bit signed integer: an optional sign and
// digits, nothing else (blanks around are allowed). Empty text or anything else gives nullopt.
std::optional<int> ParseInt32(std::string_view s);

// Strict decimal conversion of a finite number: an optional sign, digits with at most one ".", an
// optional exponent, nothing else (blanks around are allowed). Anything else gives nullopt.
std::optional<double> ParseDouble(std::string_view s);

// A string of a view, for building texts with +.
inline std::string S(std::string_view v) {
  return std::string(v);
}

// The text of a decimal number as a driver writes it, without the column's trailing zeros and with a
// leading zero: "22480.0000" -> "22480", ".5000" -> "0.5", "-0.00" -> "0". Other text is answered as
// it is.
std::string DecimalText(std::string_view s);

// A value from outside (a request, a peer) as it may appear in a log line or an error text: control
// characters written as \r, \n, \t or \xNN, so the value cannot start lines of its own, and at most
// `maxBytes` bytes of it (cut at a character boundary) followed by "...(<n> bytes)" with its whole size.
inline constexpr std::size_t kMaxLoggedValue = 256;
std::string LoggedValue(std::string_view value, std::size_t maxBytes = kMaxLoggedValue);

// Reads a boolean setting: "-1", "1" (any non-zero integer) and "true" mean yes, "0" and "false" mean
// no (words compared without regard to case); anything else gives `fallback`.
bool ParseIniBool(std::string_view s, bool fallback);

}  // namespace torvik
