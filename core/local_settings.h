#pragma once
// Local settings of this installation: everything kept in "Main.dat" section "Server", each of which a
// command-line flag of the same name (--Name=value or --Name value) overrides, and the regional
// settings of section "Regional".

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/date_format.h"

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

  // Reads section "Server" of `iniFile` over the defaults, and section "Regional" over the Chinese
  // regional settings. Throws std::invalid_argument for a name list of the wrong length.
  void LoadIni(const std::filesystem::path& iniFile);

  // Sets one setting by its name (case-insensitive). Throws std::invalid_argument for an unknown name.
  void Set(std::string_view name, std::string value);

  // The value of a setting by its exact table name. Throws std::out_of_range for an unknown name.
  const std::string& Get(std::string_view name) const;

  std::string CloudUrl() const { return Get("CloudUrl"); }
  std::string ListenAddress() const { return Get("ListenAddress"); }
  std::string SecretKeyFile() const { return Get("SecretKeyFile"); }

  // The names and forms dates and numbers are written with (bill numbers, dates read from phones).
  const RegionalSettings& Regional() const { return regional_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  void LoadRegional(const std::filesystem::path& iniFile);

  RegionalSettings regional_ = ChineseRegionalSettings();
};

}  // namespace torvik
