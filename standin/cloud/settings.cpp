/*
 * Holds the fixed table of account settings and converts JSON values to their types.
 * HasSettingType demands the exact JSON type, while CoerceSetting accepts looser forms by way of
 * AsInt, AsText and AsBool; both hold port settings to the port range. TextMember and IntMember
 * apply the same conversions to a member of a JSON object and give one result for a missing member
 * and an unusable one. A value that does not fit is reported by an empty result or false, not by
 * an exception.
 */
#include "standin/cloud/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace cloudstandin {

namespace {

using enum SettingType;

// The row count is spelled out: a row too many does not compile, while one too few would leave an
// entry with an empty name at the end.
constexpr std::array<SettingInfo, 13> kSettings{{
    // name, type, uploadable, port, secret
    {"version", kText, false, false, false},
    {"dblist", kText, false, false, false},
    {"dbusername", kText, true, false, false},
    {"dbpwd", kText, true, false, true},
    {"dburl", kText, true, false, false},
    {"directport", kInt, true, true, false},
    {"directurl", kText, true, false, false},
    {"autodirecturl", kBool, true, false, false},
    {"mode", kInt, false, false, false},
    {"transferurl", kText, false, false, false},
    {"transferport", kInt, false, true, false},
    {"directautoopen", kBool, true, false, false},
    {"transferautoopen", kBool, true, false, false},
}};

bool InPortRange(std::int64_t value) {
  return value >= 0 && value <= 65535;
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered;
}

}  // namespace

std::span<const SettingInfo> AllSettings() {
  return kSettings;
}

// Names must match in case. The result points into the constant table, so it stays valid for the
// whole run; an unknown name gives null.
const SettingInfo* FindSetting(std::string_view name) {
  for (const SettingInfo& info : kSettings) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

bool HasSettingType(const SettingInfo& info, const Json& value) {
  switch (info.type) {
    case kText:
      return value.is_string();
    case kInt:
      // For a port 8080 passes and 65536 does not, nor does the text "8080", which CoerceSetting
      // would take. AsInt also refuses integers above the int64 range.
      return value.is_number_integer() && AsInt(value) && (!info.port || InPortRange(*AsInt(value)));
    case kBool:
      return value.is_boolean();
  }
  return false;
}

std::string_view SettingTypeName(const SettingInfo& info) {
  switch (info.type) {
    case kText:
      return "text";
    case kInt:
      return info.port ? "a port number 0-65535" : "an integer";
    case kBool:
      return "true or false";
  }
  return "?";
}

std::optional<Json> CoerceSetting(const SettingInfo& info, const Json& value) {
  switch (info.type) {
    case kText:
      if (auto text = AsText(value)) return Json(*text);
      return std::nullopt;
    case kInt:
      if (auto number = AsInt(value); number && (!info.port || InPortRange(*number))) return Json(*number);
      return std::nullopt;
    case kBool:
      if (auto flag = AsBool(value)) return Json(*flag);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::int64_t> AsInt(const Json& value) {
  // is_number_integer is true for unsigned numbers as well, so they are tested first: a value
  // above 9223372036854775807 gives an empty result here instead of turning negative.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Takes 8080.0 as 8080 and refuses 80.5; NaN fails the first test and infinity the second. The
    // limit 9e15 lies below 2^53, up to which a double holds each integer exactly.
    if (std::trunc(number) != number || std::fabs(number) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::int64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars takes no leading space or '+', and a stop before the end, as in "80a", is refused
    // here.
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

std::optional<std::string> AsText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  return std::nullopt;
}

std::optional<bool> AsBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Numbers and text differ: the number 2 counts as true, while the text "2" gives an empty
  // result.
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_string()) {
    const std::string text = Lowered(value.get<std::string>());
    if (text == "true" || text == "1" || text == "-1") return true;
    if (text == "false" || text == "0") return false;
  }
  return std::nullopt;
}

std::string TextMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end()) return {};
  return AsText(*found).value_or(std::string());
}

std::optional<std::int64_t> IntMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  return AsInt(*found);
}

}  // namespace cloudstandin
