#pragma once
// What the window's settings page and the settings dialogs do with the values typed in them, apart
// from the widgets: the database test and save, the system settings upload, reading the direct
// port, and comparing the program's version with the cloud's.

#include <optional>
#include <string>
#include <string_view>

namespace torvik {
class TSysPublic;
}

namespace torvik::desktop {

// This program's version as the window shows it (without the "V").
inline constexpr std::string_view kProgramVersion = TORVIK_VERSION;

enum class DbSaveResult {
  kConnectFailed,  // the test connection to `master` was refused
  kUploadFailed,   // the cloud did not take the new parameters
  kSaved,
};

// Tests a connection to `master` with the typed address ("host" or "host,port"; port 1433 when missing
// or not a number), login and password, and on success hands the parameters to the cloud and the pool
// (ChangeDBParam). The test connection is closed before this returns, on every path.
DbSaveResult SaveDatabaseSettings(TSysPublic& sys, const std::string& dbUrl, const std::string& dbUserName,
                                  const std::string& dbPwd);

struct SystemSettings {
  bool directAutoOpen = false;
  bool transferAutoOpen = false;
  int directPort = 8891;
  std::string directUrl;
  // The settings page uploads it, the system dialog does not.
  std::optional<bool> autoDirectUrl;
};

// Uploads the settings; when the cloud took them, stores them in the service object and, when the
// direct service runs, closes and reopens it on the new port and address. False when the cloud
// refused them (nothing is changed then).
bool SaveSystemSettings(TSysPublic& sys, const SystemSettings& settings);

// The direct port as typed: a whole number from 1 to 65535 with blanks around allowed; nullopt for
// anything else.
std::optional<int> ParseDirectPort(std::string_view typed);

struct VersionVerdict {
  bool showNewVersionLink = false;  // the cloud's version differs from this program's
  bool showMessage = false;         // the cloud's minor number is newer and its major is not
};

// Compares `cloudVersion` (AppVer, not empty) with `programVersion`: the first two dot-separated parts
// of each are read as integers (0 when not a number).
VersionVerdict CompareVersions(std::string_view programVersion, std::string_view cloudVersion);

}  // namespace torvik::desktop
