#pragma once
// Local settings of this installation: everything kept in "Main.dat" section "Server", each of which a
// command-line flag of the same name (--Name=value or --Name value) overrides.

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace torvik {

struct LocalSettingInfo {
  std::string_view name;
  std::string_view fallback;
  std::string_view help;
};

// Every local setting, in the order --help lists them.
std::span<const LocalSettingInfo> LocalSettingTable();

class LocalSettings {
 public:
  // Defaults only.
  LocalSettings();

  // Reads section "Server" of `iniFile` over the defaults.
  void LoadIni(const std::filesystem::path& iniFile);

  // Sets one setting by its name (case-insensitive). Throws std::invalid_argument for an unknown name.
  void Set(std::string_view name, std::string value);

  // The value of a setting by its exact table name. Throws std::out_of_range for an unknown name.
  const std::string& Get(std::string_view name) const;

  std::string CloudUrl() const { return Get("CloudUrl"); }
  std::string ListenAddress() const { return Get("ListenAddress"); }
  std::string SecretKeyFile() const { return Get("SecretKeyFile"); }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace torvik
