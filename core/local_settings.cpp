/*
 * Holds the installation's settings as texts, with one table giving the known names, their
 * defaults and their help. The constructor fills the map from that table, LoadIni replaces the
 * values from the file, and Set changes single ones, so overrides have to come after LoadIni.
 * Regional settings take a separate path: they are built up in a local copy and stored only when
 * complete.
 */
#include "core/local_settings.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/ini_file.h"
#include "core/text.h"

namespace torvik {

namespace {

// Adding a row is enough to make a setting known to the defaults, the INI reader, Set and Get.
// Values stay texts here; nothing in this code checks that a number or a yes/no is well formed.
constexpr LocalSettingInfo kSettings[] = {
    {"CloudUrl", "http://127.0.0.1:8890",
     "base URL of the cloud account API (calls go to <CloudUrl>/App/<name>)"},
    {"CloudTimeout", "30", "seconds a cloud call may take in all (connecting takes at most 10 of them)"},
    {"ListenAddress", "0.0.0.0", "address the direct service listens on (0.0.0.0: all IPv4 addresses)"},
    {"DirectMaxConnections", "1000",
     "direct-service connections open at once; past it a new one is answered 503 and closed"},
    {"DirectMaxQueued", "1000",
     "direct-service requests waiting for a handler thread; past it a request is answered 503"},
    {"DirectBodyMemory", "64",
     "MB of direct-service request bodies held at once; a body that does not fit is answered 503"},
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
    {"ExpendSqlPolicy", "filter",
     "report filters phones send (expendsql): filter (only comparisons of columns with literals) or pass "
     "(handed to the report procedures as sent)"},
    {"AdminPort", "0",
     "port of the admin endpoint (/health, /ready, /metrics, /journal); 0: no admin endpoint"},
    {"AdminAddress", "127.0.0.1", "address the admin endpoint listens on (127.0.0.1: this machine only)"},
    {"JournalMaxMB", "8",
     "MB the journal of writes (journal.log in the data folder) may reach before it is rotated; four "
     "rotated files are kept"},
    {"DownloadUrl", "https://torvik.example.com/download",
     "page the window's new-version link opens when the cloud names no download address"},
};

// Ignores ASCII case and returns a pointer into the static table, or null for an unknown name.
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

// Replaces every value, also those changed by Set before: a key missing from the file goes back to
// its default. If a regional name list is then refused, the server values have already been
// replaced while the regional settings stay as they were.
void LocalSettings::LoadIni(const std::filesystem::path& iniFile) {
  for (const auto& s : kSettings)
    values_[std::string(s.name)] = ReadIniValue(iniFile, "Server", s.name, s.fallback);
  LoadRegional(iniFile);
}

namespace {

// The keys of section "Regional" and what each sets.
constexpr std::pair<std::string_view, std::string RegionalSettings::*> kRegionalTexts[] = {
    {"ShortDateFormat", &RegionalSettings::shortDateFormat},
    {"LongDateFormat", &RegionalSettings::longDateFormat},
    {"ShortTimeFormat", &RegionalSettings::shortTimeFormat},
    {"LongTimeFormat", &RegionalSettings::longTimeFormat},
    {"DateSeparator", &RegionalSettings::dateSeparator},
    {"TimeSeparator", &RegionalSettings::timeSeparator},
    {"EraName", &RegionalSettings::eraName},
    {"ThousandSeparator", &RegionalSettings::thousandSeparator},
    {"DecimalSeparator", &RegionalSettings::decimalSeparator},
};
// Months and days need separate tables because arrays of 12 and of 7 names are different types,
// and so are the pointers to such members.
constexpr std::pair<std::string_view, std::array<std::string, 12> RegionalSettings::*> kRegionalMonths[] = {
    {"ShortMonthNames", &RegionalSettings::shortMonthNames},
    {"LongMonthNames", &RegionalSettings::longMonthNames},
};
constexpr std::pair<std::string_view, std::array<std::string, 7> RegionalSettings::*> kRegionalDays[] = {
    {"ShortDayNames", &RegionalSettings::shortDayNames},
    {"LongDayNames", &RegionalSettings::longDayNames},
};

// A list is written with commas: "1月,2月,...". Throws when it has not exactly as many names as `list`.
template <std::size_t N>
void ReadNames(const std::filesystem::path& iniFile, std::string_view key, std::array<std::string, N>& list) {
  // A missing key and an empty value look the same here, and both leave the names in `list` alone.
  const auto value = ReadIniValue(iniFile, "Regional", key, "");
  if (value.empty()) return;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Each turn takes the text up to the next comma: "a,b,c" gives "a" and "b" here, and the line
  // after the loop adds "c". A comma at the end therefore counts as one more, empty name. Blanks
  // after a comma stay part of the name.
  for (std::size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(value.substr(start, comma - start));
  parts.push_back(value.substr(start));
  if (parts.size() != N)
    throw std::invalid_argument("[Regional] " + std::string(key) + " needs " + std::to_string(N) +
                                " names separated by commas");
  std::copy(parts.begin(), parts.end(), list.begin());
}

}  // namespace

// Starts from the Chinese settings and not from the current ones, so nothing from an earlier file
// survives a second load. The members are assigned in one step at the end, after the last place
// where a wrong list can throw.
void LocalSettings::LoadRegional(const std::filesystem::path& iniFile) {
  RegionalSettings r = ChineseRegionalSettings();
  for (const auto& [key, member] : kRegionalTexts)
    r.*member = ReadIniValue(iniFile, "Regional", key, r.*member);
  for (const auto& [key, member] : kRegionalMonths) ReadNames(iniFile, key, r.*member);
  for (const auto& [key, member] : kRegionalDays) ReadNames(iniFile, key, r.*member);
  regional_ = std::move(r);
}

void LocalSettings::Set(std::string_view name, std::string value) {
  const auto* s = Find(name);
  if (!s) throw std::invalid_argument("unknown setting: " + std::string(name));
  // Uses the table's spelling as the key. Stored under the caller's "cloudurl", the value would
  // become a second entry that Get("CloudUrl") does not see.
  values_[std::string(s->name)] = std::move(value);
}

// Case matters here, unlike in Set. The reference leads to the stored text itself, so a later Set
// or LoadIni changes what it shows.
const std::string& LocalSettings::Get(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) throw std::out_of_range("unknown setting: " + std::string(name));
  return it->second;
}

}  // namespace torvik
