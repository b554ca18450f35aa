#pragma once
// The settings an account hands its server at login, and how loosely typed values become them.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cloudstandin {

using Json = nlohmann::ordered_json;

enum class SettingType { kText, kInt, kBool };

struct SettingInfo {
  std::string_view name;
  SettingType type;
  bool uploadable;  // the server may change it with eaServerUpSet
  bool port;        // an integer 0..65535
  bool secret;      // never shown in the log
};

// All settings, in the order the login reply lists them.
std::span<const SettingInfo> AllSettings();
const SettingInfo* FindSetting(std::string_view name);

// True when `value` has exactly the setting's type (as the config file must give it).
bool HasSettingType(const SettingInfo& info, const Json& value);
// "text", "an integer", "true or false", "a port number 0-65535".
std::string_view SettingTypeName(const SettingInfo& info);

// What a client sent, converted to the setting's type: integers may come as decimal text, flags as
// true/false, 0/1/-1 or their text. Empty when the value cannot stand for the setting.
std::optional<Json> CoerceSetting(const SettingInfo& info, const Json& value);

// A JSON integer, an integral float or decimal text.
std::optional<std::int64_t> AsInt(const Json& value);
// JSON text, or an integer written out.
std::optional<std::string> AsText(const Json& value);
std::optional<bool> AsBool(const Json& value);

// The member `key` of the object `object` as text; "" when it is missing or not text-like.
std::string TextMember(const Json& object, std::string_view key);
// The member `key` of the object `object` as an integer; empty when missing or not integral.
std::optional<std::int64_t> IntMember(const Json& object, std::string_view key);

}  // namespace cloudstandin
