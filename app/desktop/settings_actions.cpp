/*
 * Turns the values typed in the settings page and dialogs into calls on the service object, plus
 * two helpers that only compute. Both saves ask first and change afterwards: the database save
 * needs a working test connection before it calls ChangeDBParam, and the system save needs the
 * cloud's consent before it runs a setter. The port parser and the version comparison take text
 * and touch no service object.
 */
#include "app/desktop/settings_actions.h"

#include <vector>

#include "core/sys_public.h"
#include "core/text.h"
#include "db/sql_pool.h"

namespace torvik::desktop {

namespace {

// The `index`-th dot-separated part of `version` as an integer; 0 when missing or not a number.
int VersionPart(std::string_view version, int index) {
  // Each round drops one part and its dot: for index 1, "2.13.4" becomes "13.4", and the return
  // below reads 13.
  for (int i = 0; i < index; ++i) {
    const auto dot = version.find('.');
    if (dot == std::string_view::npos) return 0;
    version.remove_prefix(dot + 1);
  }
  return ParseInt32(version.substr(0, version.find('.'))).value_or(0);
}

}  // namespace

DbSaveResult SaveDatabaseSettings(TSysPublic& sys, const std::string& dbUrl, const std::string& dbUserName,
                                  const std::string& dbPwd) {
  const auto address = db::SplitDBUrl(dbUrl);
  {
    const auto test =
        sys.GetConnection(address.port, address.host, std::string(db::TSqlPool::kMaster), dbUserName, dbPwd);
    if (!test) return DbSaveResult::kConnectFailed;
  }  // the test connection is closed here, before the cloud is asked
  return sys.ChangeDBParam(dbUrl, dbUserName, dbPwd) ? DbSaveResult::kSaved : DbSaveResult::kUploadFailed;
}

bool SaveSystemSettings(TSysPublic& sys, const SystemSettings& settings) {
  Json upload = Json::object();
  upload["directautoopen"] = settings.directAutoOpen;
  upload["transferautoopen"] = settings.transferAutoOpen;
  upload["directport"] = settings.directPort;
  upload["directurl"] = settings.directUrl;
  // An unset value leaves the key out of the upload and, further down, the stored setting as it
  // was.
  if (settings.autoDirectUrl) upload["autodirecturl"] = *settings.autoDirectUrl;
  if (!sys.ServerUploadParam(upload)) return false;

  sys.SetDirectAutoOpen(settings.directAutoOpen);
  sys.SetTransferAutoOpen(settings.transferAutoOpen);
  sys.SetDirectPort(settings.directPort);
  if (settings.autoDirectUrl) sys.SetAutoDirectUrl(*settings.autoDirectUrl);
  sys.SetDirectUrl(settings.directUrl);
  if (sys.DirectServiceOpen()) {
    // Phones must find the service at the new port and address at once.
    sys.ChangeDirectService(false);
    sys.ChangeDirectService(true);
  }
  return true;
}

std::optional<int> ParseDirectPort(std::string_view typed) {
  // The empty result is tested first, so *port is read only when there is a number; 0 and 65536
  // are both turned away.
  const auto port = ParseInt32(typed);
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return port;
}

VersionVerdict CompareVersions(std::string_view programVersion, std::string_view cloudVersion) {
  VersionVerdict v;
  v.showNewVersionLink = cloudVersion != programVersion;
  const int programMajor = VersionPart(programVersion, 0);
  const int programMinor = VersionPart(programVersion, 1);
  const int cloudMajor = VersionPart(cloudVersion, 0);
  const int cloudMinor = VersionPart(cloudVersion, 1);
  // Program 3.4.1 and cloud 3.4.2 give the link alone, as 4 > 4 fails; cloud 3.5 gives the message
  // too.
  v.showMessage = cloudMinor > programMinor && cloudMajor <= programMajor;
  return v;
}

}  // namespace torvik::desktop
