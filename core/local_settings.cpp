#include "core/local_settings.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/ini_file.h"
#include "core/text.h"

namespace torvik {

namespace {

constexpr LocalSettingInfo kSettings[] = {
    {"CloudUrl", "http://127.0.0.1:8890",
     "base URL of the cloud account API (calls go to <CloudUrl>/App/<name>)"},
    {"CloudTimeout", "30", "seconds a cloud call may take in all (connecting takes at most 10 of them)"},
    {"ListenAddress", "0.0.0.0", "address the direct service listens on (0.0.0.0: all IPv4 addresses)"},
    {"SecretKeyFile", "", "key file protecting the stored cloud password (empty: the platform default)"},
    {"DBDriver", "FreeTDS",
     "ODBC driver of the database server (FreeTDS, ODBC Driver 18 for SQL Server, PostgreSQL Unicode)"},
    {"DBDialect", "sqlserver",
     "SQL dialect of the database server: sqlserver, or postgresql for the stand-in"},
    {"DBLoginTimeout", "10", "seconds a database login may take"},
    {"DBQueryTimeout", "60", "seconds one database statement may run before it is cancelled (0: no limit)"},
    {"DBEncrypt", "yes",
     "Microsoft's ODBC drivers: encrypt the connection (yes, no, or strict for TDS 8); FreeTDS takes it "
     "from freetds.conf"},
    {"DBTrustServerCertificate", "no",
     "Microsoft's ODBC drivers: accept the server's certificate without checking it (yes or no)"},
    {"DownloadUrl", "https://torvik.example.com/download",
     "page the window's new-version link opens when the cloud names no download address"},
};

const LocalSettingInfo* Find(std::string_view name) {
  for (const auto& s : kSettings)
    if (EqualsIgnoreCase(s.name, name)) return &s;
  return nullptr;
}

}  // namespace

std::span<const LocalSettingInfo> LocalSettingTable() {
  return kSettings;
}

LocalSettings::LocalSettings() {
  for (const auto& s : kSettings) values_.emplace(std::string(s.name), std::string(s.fallback));
}

void LocalSettings::LoadIni(const std::filesystem::path& iniFile) {
  for (const auto& s : kSettings)
    values_[std::string(s.name)] = ReadIniValue(iniFile, "Server", s.name, s.fallback);
  LoadRegional(iniFile);
}

void LocalSettings::LoadRegional(const std::filesystem::path& iniFile) {
  RegionalSettings r = ChineseRegionalSettings();
  const auto text = [&](std::string_view key, std::string& value) {
    value = ReadIniValue(iniFile, "Regional", key, value);
  };
  // A list is written with commas: "1月,2月,...".
  const auto names = [&](std::string_view key, auto& list) {
    const auto value = ReadIniValue(iniFile, "Regional", key, "");
    if (value.empty()) return;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
      parts.push_back(value.substr(start, comma - start));
    parts.push_back(value.substr(start));
    if (parts.size() != list.size())
      throw std::invalid_argument("[Regional] " + std::string(key) + " needs " + std::to_string(list.size()) +
                                  " names separated by commas");
    std::copy(parts.begin(), parts.end(), list.begin());
  };
  text("ShortDateFormat", r.shortDateFormat);
  text("LongDateFormat", r.longDateFormat);
  text("ShortTimeFormat", r.shortTimeFormat);
  text("LongTimeFormat", r.longTimeFormat);
  text("DateSeparator", r.dateSeparator);
  text("TimeSeparator", r.timeSeparator);
  text("EraName", r.eraName);
  text("ThousandSeparator", r.thousandSeparator);
  text("DecimalSeparator", r.decimalSeparator);
  names("ShortMonthNames", r.shortMonthNames);
  names("LongMonthNames", r.longMonthNames);
  names("ShortDayNames", r.shortDayNames);
  names("LongDayNames", r.longDayNames);
  regional_ = std::move(r);
}

void LocalSettings::Set(std::string_view name, std::string value) {
  const auto* s = Find(name);
  if (!s) throw std::invalid_argument("unknown setting: " + std::string(name));
  values_[std::string(s->name)] = std::move(value);
}

const std::string& LocalSettings::Get(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) throw std::out_of_range("unknown setting: " + std::string(name));
  return it->second;
}

}  // namespace torvik
