#pragma once
// What the stand-in knows about its accounts while it runs: each account's current server token
// and the settings its server uploaded, kept in an optional state file across restarts.

#include <map>
#include <string>
#include <string_view>

#include "standin/cloud/config.h"
#include "standin/cloud/logger.h"

namespace cloudstandin {

class AccountStore {
 public:
  // `stateFile` empty: uploads live in memory only.
  AccountStore(CloudConfig config, std::string stateFile, Logger& log);

  // Loads the uploaded settings from the state file; a missing file is an empty state. Throws
  // ConfigError when the file cannot be read or is not a state file.
  void LoadState();

  const Account* FindByName(std::string_view name) const;
  const Account* FindByServerId(std::int64_t serverId) const;
  const Phone* FindPhone(std::string_view clientToken) const;
  const Account& AccountOf(const Phone& phone) const;
  const NewestRelease& newest() const { return config_.newest; }

  bool PasswordMatches(const Account& account, std::string_view password) const;

  // Makes a fresh token for the account's server; it replaces the one before.
  std::string NewServerToken(const Account& account);
  // The account's current server token; "" while its server has not logged in.
  std::string ServerToken(const Account& account) const;
  bool ServerTokenMatches(const Account& account, std::string_view token) const;

  // The config's settings with the uploaded ones over them.
  Json Settings(const Account& account) const;
  // Stores settings uploaded by the account's server (already of their right types) and saves the
  // state file. Throws std::runtime_error when the file cannot be written; the values still apply.
  void Upload(const Account& account, const Json& values);

 private:
  void SaveState() const;

  CloudConfig config_;
  std::string stateFile_;
  Logger& log_;
  std::map<std::string, std::string, std::less<>> serverTokens_;  // account name -> token
  std::map<std::string, Json, std::less<>> uploaded_;             // account name -> settings
};

}  // namespace cloudstandin
