/*
 * Builds a CloudConfig from JSON and refuses input that does not fit by throwing a ConfigError.
 * LoadConfig reads and parses the file, then hands the tree to ParseConfig, which leaves the array
 * entries to ParseAccount and ParsePhone. The helpers take a `where` path such as
 * "accounts[1].settings", which grows with the nesting so that a message points at the exact
 * place. The first fault throws, so a caller never gets a half-filled config. Accounts are handled
 * before phones because a phone must name an account that has already been read.
 */
#include "standin/cloud/config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string_view>

namespace cloudstandin {

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ConfigError(where + ": " + what);
}

void RequireObject(const Json& value, const std::string& where) {
  if (!value.is_object()) Fail(where, "must be a JSON object");
}

// Refusing unknown members catches a misspelt optional one, such as "tenant_nmae", which would
// otherwise just count as absent.
void CheckMembers(const Json& object, const std::string& where,
                  std::initializer_list<std::string_view> known) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      Fail(where, "unknown member \"" + key + "\"");
    }
  }
}

// The returned reference points into `object`, so it is good only as long as that object lives
// unchanged.
const Json& Need(const Json& object, const std::string& where, const std::string& key) {
  const auto found = object.find(key);
  if (found == object.end()) Fail(where, "missing \"" + key + "\"");
  return *found;
}

std::string NeedText(const Json& object, const std::string& where, const std::string& key) {
  const Json& value = Need(object, where, key);
  // The type test must come first: get_ref throws the JSON library's own exception on a
  // non-string, and LoadConfig adds the path only to a ConfigError.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    Fail(where + "." + key, "must be non-empty text");
  }
  return value.get<std::string>();
}

std::optional<std::string> OptionalText(const Json& object, const std::string& where,
                                        const std::string& key) {
  // An absent member gives nullopt, while "" is kept as an empty string. A JSON null is not a
  // string and is refused.
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (!found->is_string()) Fail(where + "." + key, "must be text");
  return found->get<std::string>();
}

std::int64_t NeedInt(const Json& object, const std::string& where, const std::string& key) {
  const Json& value = Need(object, where, key);
  // A number written as 5.0 is stored as floating point and so is refused, even though its value
  // is whole.
  const auto number = value.is_number_integer() ? AsInt(value) : std::nullopt;
  if (!number) Fail(where + "." + key, "must be an integer");
  return *number;
}

std::uint16_t OptionalPort(const Json& object, const std::string& key, std::uint16_t fallback) {
  const auto found = object.find(key);
  if (found == object.end()) return fallback;
  const auto number = found->is_number_integer() ? AsInt(*found) : std::nullopt;
  // The range is checked on the wide integer before the cast; 65536 would otherwise wrap to port
  // 0.
  if (!number || *number < 0 || *number > 65535)
    Fail(key, "must be a port number 0-65535 (0: any free port)");
  return static_cast<std::uint16_t>(*number);
}

Json ParseSettings(const Json& settings, const std::string& where) {
  RequireObject(settings, where);
  for (const auto& [key, value] : settings.items()) {
    const SettingInfo* info = FindSetting(key);
    if (info == nullptr) Fail(where, "unknown setting \"" + key + "\"");
    if (!HasSettingType(*info, value))
      Fail(where + "." + key, "must be " + std::string(SettingTypeName(*info)));
  }
  // The object is returned as given, with no defaults filled in, so a setting the file leaves out
  // stays absent.
  return settings;
}

Account ParseAccount(const Json& object, const std::string& where) {
  RequireObject(object, where);
  CheckMembers(
      object, where,
      {"name", "password", "server_id", "tenant_app_id", "tenant_no", "tenant_name", "app_no", "settings"});
  Account account;
  account.name = NeedText(object, where, "name");
  account.password = NeedText(object, where, "password");
  account.serverId = NeedInt(object, where, "server_id");
  account.tenantAppId = NeedInt(object, where, "tenant_app_id");
  account.tenantNo = OptionalText(object, where, "tenant_no");
  account.tenantName = OptionalText(object, where, "tenant_name");
  account.appNo = OptionalText(object, where, "app_no");
  // Without "settings" the account keeps the empty object from its initializer.
  if (const auto settings = object.find("settings"); settings != object.end()) {
    account.settings = ParseSettings(*settings, where + ".settings");
  }
  return account;
}

Phone ParsePhone(const Json& object, const std::string& where) {
  RequireObject(object, where);
  CheckMembers(object, where,
               {"account", "tenant_id", "tenant_app_id", "tenant_operator_id", "ctoken", "deviceid"});
  Phone phone;
  phone.account = NeedText(object, where, "account");
  phone.tenantId = NeedInt(object, where, "tenant_id");
  phone.tenantAppId = NeedInt(object, where, "tenant_app_id");
  phone.tenantOperatorId = NeedInt(object, where, "tenant_operator_id");
  phone.clientToken = NeedText(object, where, "ctoken");
  // A missing "deviceid" and an empty one end up the same here, unlike the optional texts of an
  // account.
  phone.deviceId = OptionalText(object, where, "deviceid").value_or("");
  return phone;
}

}  // namespace

CloudConfig ParseConfig(const Json& root) {
  if (!root.is_object()) throw ConfigError("the config must be a JSON object");
  CheckMembers(root, "config", {"api_port", "relay_port", "newest", "accounts", "phones"});
  CloudConfig config;
  // The struct's own initializers serve as fallbacks, so without "api_port" the port stays 8890.
  config.apiPort = OptionalPort(root, "api_port", config.apiPort);
  config.relayPort = OptionalPort(root, "relay_port", config.relayPort);

  const Json& newest = Need(root, "config", "newest");
  RequireObject(newest, "newest");
  CheckMembers(newest, "newest", {"ver", "url"});
  config.newest.version = NeedText(newest, "newest", "ver");
  config.newest.url = NeedText(newest, "newest", "url");

  const Json& accounts = Need(root, "config", "accounts");
  if (!accounts.is_array() || accounts.empty()) Fail("accounts", "must be a non-empty array");
  std::set<std::string> names;
  std::set<std::int64_t> serverIds;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const std::string where = "accounts[" + std::to_string(i) + "]";
    Account account = ParseAccount(accounts[i], where);
    // insert reports false in `second` when the value was there already. The set is used again
    // below to look up the accounts of the phones.
    if (!names.insert(account.name).second) Fail(where + ".name", "\"" + account.name + "\" is given twice");
    if (!serverIds.insert(account.serverId).second) {
      Fail(where + ".server_id", std::to_string(account.serverId) + " is given twice");
    }
    config.accounts.push_back(std::move(account));
  }

  // Unlike "accounts", "phones" may be missing or empty; the vector then stays empty.
  if (const auto phones = root.find("phones"); phones != root.end()) {
    if (!phones->is_array()) Fail("phones", "must be an array");
    std::set<std::string> tokens;
    for (std::size_t i = 0; i < phones->size(); ++i) {
      const std::string where = "phones[" + std::to_string(i) + "]";
      Phone phone = ParsePhone((*phones)[i], where);
      if (!names.contains(phone.account))
        Fail(where + ".account", "no account is named \"" + phone.account + "\"");
      // The token itself stays out of the message.
      if (!tokens.insert(phone.clientToken).second) Fail(where + ".ctoken", "the same token is given twice");
      config.phones.push_back(std::move(phone));
    }
  }
  return config;
}

CloudConfig LoadConfig(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ConfigError(path + ": cannot read: " + std::strerror(errno));
  std::stringstream text;
  text << file.rdbuf();
  Json root;
  try {
    // The `true` makes the parser throw on bad input instead of returning a discarded value. An
    // empty file fails here as well, since empty text is not valid JSON.
    root = Json::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
  } catch (const Json::parse_error& e) {
    throw ConfigError(path + ": not valid JSON: " + e.what());
  }
  try {
    return ParseConfig(root);
  } catch (const ConfigError& e) {
    // ParseConfig does not know the path, so it is put in front here, as in "cfg.json:
    // accounts[0]: missing "name"".
    throw ConfigError(path + ": " + e.what());
  }
}

}  // namespace cloudstandin
