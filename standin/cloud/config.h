#pragma once
// The stand-in's config file: the accounts it knows, their phone users and the newest app release.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/cloud/settings.h"

namespace cloudstandin {

// A config (or state) file that cannot be used; the text says where and why.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Account {
  std::string name;  // the enterprise number the server logs in with
  std::string password;
  std::int64_t serverId = 0;
  std::int64_t tenantAppId = 0;
  std::optional<std::string> tenantNo;
  std::optional<std::string> tenantName;
  std::optional<std::string> appNo;
  Json settings = Json::object();  // only the settings the file gives, each of its right type
};

struct Phone {
  std::string account;  // name of the account the phone user belongs to
  std::int64_t tenantId = 0;
  std::int64_t tenantAppId = 0;
  std::int64_t tenantOperatorId = 0;
  std::string clientToken;
  std::string deviceId;
};

struct NewestRelease {
  std::string version;
  std::string url;
};

struct CloudConfig {
  std::uint16_t apiPort = 8890;
  std::uint16_t relayPort = 8893;
  NewestRelease newest;
  std::vector<Account> accounts;
  std::vector<Phone> phones;
};

// Checks everything the file says; throws ConfigError naming the first fault.
CloudConfig ParseConfig(const Json& root);
// Reads and parses the file at `path` (comments are allowed).
CloudConfig LoadConfig(const std::string& path);

}  // namespace cloudstandin
