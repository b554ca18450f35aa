/*
 * Trims, compares, converts and escapes text byte by byte, independent of the locale. Only ASCII
 * letters change case, and bytes from 0x80 up pass unchanged, so UTF-8 text stays intact. The
 * number parsers trim first and then demand that the conversion uses up the whole rest;
 * ParseIniBool builds on the integer one.
 */
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace torvik {

namespace {
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

// The result points into the caller's text and must not outlive it.
std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::optional<int> ParseInt32(std::string_view s) {
  s = TrimAscii(s);
  // std::from_chars takes a leading minus but no plus, so the plus is removed here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // "12a" converts to 12 but stops before the "a", so the end check refuses it; 2147483648 is
  // refused through the error code.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view s) {
  s = TrimAscii(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The general format also reads "inf" and "nan", which the finite check turns away.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Works on the text alone, so no digit is lost to rounding. "-007.50" splits into whole "007" and
// fraction "50", which shrink to "7" and "5" and give "-7.5".
std::string DecimalText(std::string_view s) {
  const auto t = TrimAscii(s);
  std::size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative || (!t.empty() && t[0] == '+')) ++i;
  const auto digits = t.substr(i);
  const auto point = digits.find('.');
  const auto whole = digits.substr(0, point);
  auto fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  const auto isDigits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Texts such as "-", "." or "1e5" leave here unchanged, with their surrounding blanks.
  if ((whole.empty() && fraction.empty()) || !isDigits(whole) || !isDigits(fraction)) return std::string(s);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Keeps the last digit, so "000" becomes "0" and not an empty text.
  auto integral = whole;
  while (integral.size() > 1 && integral.front() == '0') integral.remove_prefix(1);
  std::string out = integral.empty() ? "0" : std::string(integral);
  if (!fraction.empty()) out += "." + std::string(fraction);
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

bool ParseIniBool(std::string_view s, bool fallback) {
  s = TrimAscii(s);
  if (EqualsIgnoreCase(s, "true")) return true;
  if (EqualsIgnoreCase(s, "false")) return false;
  // A number too large for 32 bits is no integer here and gives the fallback.
  if (const auto n = ParseInt32(s)) return *n != 0;
  return fallback;
}

std::string LoggedValue(std::string_view value, std::size_t maxBytes) {
  std::size_t keep = value.size();
  if (keep > maxBytes) {
    // value[keep] is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx), the
    // cut moves back. With "aé" (3 bytes) and a limit of 2 it moves to 1, giving "a...(3 bytes)".
    keep = maxBytes;
    // Back to the first byte of the character the cut falls into.
    while (keep > 0 && (static_cast<unsigned char>(value[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string out;
  out.reserve(keep + 16);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value.substr(0, keep)) {
    // Where char is signed, bytes from 0x80 up would be negative, fall below 0x20 and be escaped.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  if (keep < value.size()) out += "...(" + std::to_string(value.size()) + " bytes)";
  return out;
}

}  // namespace torvik
