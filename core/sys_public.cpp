/*
 * Builds the service object from its local settings, guards its state and carries small services
 * that others call on it. Construction checks the settings, restores the stored account, then
 * creates the journal and the two HTTP servers, whose callbacks lead back into this object. The
 * state lives behind one mutex: setters change it under the lock and post their code, where they
 * have one, after releasing it. The settings file is read and written below the data path fixed at
 * construction.
 */
#include "core/sys_public.h"

#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/guid.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "direct/admin_service.h"
#include "direct/http_server.h"
#include "direct/write_journal.h"

namespace torvik {

namespace {

constexpr std::string_view kUserNameKey = "UserName";
constexpr std::string_view kPasswordKey = "Password";
constexpr std::string_view kAutoStartKey = "AutoStart";
// What a secret is logged as.
constexpr std::string_view kMaskedSecret = "******";

std::filesystem::path DefaultDataPath() {
  return platform::ExecutablePath().parent_path();
}

std::filesystem::path KeyFileFrom(const LocalSettings& settings) {
  const auto configured = settings.SecretKeyFile();
  return configured.empty() ? platform::SecretBox::DefaultKeyFile() : std::filesystem::path(configured);
}

// An out-of-range or unknown value throws instead of falling back to a default, and as the
// constructor calls this, no service object comes into being with bad database settings.
db::DbConfig DbConfigFrom(const LocalSettings& settings) {
  db::DbConfig config;
  config.driver = settings.Get("DBDriver");
  config.dialect = db::SqlDialectFromName(settings.Get("DBDialect"));
  const auto timeout = ParseInt32(settings.Get("DBLoginTimeout"));
  if (!timeout || *timeout < 1)
    throw std::invalid_argument("DBLoginTimeout must be a whole number of seconds");
  config.loginTimeoutSeconds = *timeout;
  const auto queryTimeout = ParseInt32(settings.Get("DBQueryTimeout"));
  if (!queryTimeout || *queryTimeout < 0)
    throw std::invalid_argument("DBQueryTimeout must be a whole number of seconds (0: no limit)");
  config.queryTimeoutSeconds = *queryTimeout;
  config.encrypt = ToLowerAscii(settings.Get("DBEncrypt"));
  if (config.encrypt != "yes" && config.encrypt != "no" && config.encrypt != "strict")
    throw std::invalid_argument("DBEncrypt must be yes, no or strict");
  const auto trust = ToLowerAscii(settings.Get("DBTrustServerCertificate"));
  if (trust != "yes" && trust != "no")
    throw std::invalid_argument("DBTrustServerCertificate must be yes or no");
  config.trustServerCertificate = trust == "yes";
  return config;
}

cloud::CloudHttpOptions CloudOptionsFrom(
    const LocalSettings& settings, std::function<void(const std::string&, const std::string&)> onRedirect) {
  const auto seconds = ParseInt32(settings.Get("CloudTimeout"));
  if (!seconds || *seconds < 1) throw std::invalid_argument("CloudTimeout must be a whole number of seconds");
  cloud::CloudHttpOptions options;
  options.onRedirect = std::move(onRedirect);
  options.totalTimeoutSeconds = *seconds;
  // Connecting gets at most 10 seconds of the total: CloudTimeout 30 gives 10, CloudTimeout 5
  // gives 5.
  options.connectTimeoutSeconds = std::min(*seconds, 10);
  return options;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// settings_ must stay declared ahead of apiUrlPattern_, secrets_, cloudOptions_ and sqlPool_,
// which read it after options.settings has been moved from.
TSysPublic::TSysPublic(TSysPublicOptions options)
    : dataPath_(options.dataPath.empty() ? DefaultDataPath() : std::move(options.dataPath)),
      settings_(std::move(options.settings)),
      apiUrlPattern_(settings_.CloudUrl() + "/App/%s"),
      secrets_(KeyFileFrom(settings_)),
      cloudOptions_(CloudOptionsFrom(settings_,
                                     [this](const std::string& from, const std::string& to) {
                                       LogMessage("云服务器重定向：" + from + " -> " + to);
                                     })),
      cloudClient_(std::make_unique<cloud::CloudHttpClient>(cookies_, cloudOptions_)),
      sqlPool_(log_, DbConfigFrom(settings_)) {
  state_.UserName = GetIniConfig(kUserNameKey, "");
  const auto storedPassword = GetIniConfig(kPasswordKey, "");
  try {
    state_.Password = secrets_.Reveal(storedPassword);
  } catch (const std::exception& e) {
    // A password protected with another key (or a key refused) cannot be opened: start without it;
    // the account has to be logged in again by hand. The log has no output yet: the reason is told
    // when a login goes without the password.
    state_.Password.clear();
    storedPasswordProblem_ = e.what();
  }
  const auto journalMB = ParseInt32(settings_.Get("JournalMaxMB"));
  if (!journalMB || *journalMB < 1)
    throw std::invalid_argument("JournalMaxMB must be a whole number of 1 or more");
  // The cast comes before the shift, so a size such as 4096 MB (2^32 bytes) does not overflow a
  // 32-bit int.
  journal_ = std::make_unique<TWriteJournal>(TWriteJournal::Options{
      dataPath_ / TWriteJournal::kFileName, static_cast<std::uintmax_t>(*journalMB) << 20, 4});
  // The callbacks of both servers hold this pointer, so the servers must be stopped before the
  // members their handlers use are destroyed.
  directService_ =
      std::make_unique<HttpServer>([this](const DirectHttpRequest& r) { return DirectRequest(r); },
                                   [this](const std::string& m) { LogMessage(m); },
                                   [this](const DirectHttpRequest& r) { return DirectRequestAtOnce(r); });
  adminService_ =
      std::make_unique<HttpServer>([this](const DirectHttpRequest& r) { return RouteAdminRequest(*this, r); },
                                   [this](const std::string& m) { LogMessage(m); });
}

TSysPublic::~TSysPublic() {
  adminService_.reset();
  directService_.reset();  // stops the workers while the log and the session table still exist
  SetTransferService(nullptr);
  SetObserver(nullptr);
}

// Takes stateMu_ through Token(), so calling it while holding that mutex would deadlock. The
// message is copied only when it contains the token; otherwise the caller's text goes to the log
// as it is.
void TSysPublic::LogMessage(std::string_view pvMsg, std::string_view pvMsgType, LogLevel pvLevel) noexcept {
  std::optional<std::string> masked;
  try {
    const auto token = Token();
    if (!token.empty() && pvMsg.find(token) != std::string_view::npos) {
      masked.emplace(pvMsg);
      // The search resumes behind the inserted mask, so a token that itself consisted of asterisks
      // could not match there again and loop for ever.
      for (auto at = masked->find(token); at != std::string::npos;
           at = masked->find(token, at + kMaskedSecret.size()))
        masked->replace(at, token.size(), kMaskedSecret);
    }
  } catch (...) {
    return;  // rather no line than one with the token
  }
  log_.Log(masked ? std::string_view(*masked) : pvMsg, pvMsgType, pvLevel);
}

// Copies all fields under one lock; separate getter calls can straddle a change and return values
// that do not belong together.
TServerState TSysPublic::State() const {
  std::lock_guard lock(stateMu_);
  return state_;
}

void TSysPublic::SetDBParam(std::string pvDBUrl, std::string pvDBUserName, std::string pvDBPwd) {
  {
    std::lock_guard lock(stateMu_);
    state_.DBUrl = std::move(pvDBUrl);
    state_.DBUserName = std::move(pvDBUserName);
    state_.DBPwd = std::move(pvDBPwd);
    ++state_.DBParamSerial;
  }
  // Posted after the lock is released: stateMu_ is not recursive, so an observer that called a
  // getter from OnServiceNotify would otherwise block for ever.
  Notify(kNotifyDBUserName);
  Notify(kNotifyDBPwd);
  Notify(kNotifyDBUrl);
}

void TSysPublic::SetCloudError(int code, std::string msg) {
  std::lock_guard lock(stateMu_);
  state_.Error_Code = code;
  state_.Error_Msg = std::move(msg);
}

// The file is written before the memory, so if that throws, the running state keeps the old name.
// Code 0 makes Set skip Notify.
void TSysPublic::SetUserName(std::string v) {
  SetIniConfig(kUserNameKey, v);
  Set(&TServerState::UserName, std::move(v), 0);
}

void TSysPublic::SetPassword(std::string v) {
  SetIniConfig(kPasswordKey, v.empty() ? std::string() : secrets_.Protect(v));
  Set(&TServerState::Password, std::move(v), 0);
}

void TSysPublic::Notify(int code) noexcept {
  // The pointer is loaded once, so a SetObserver(nullptr) on another thread between the test and
  // the call cannot turn it null.
  if (auto* observer = observer_.load()) observer->OnServiceNotify(code);
}

std::filesystem::path TSysPublic::SettingsFilePath() const {
  return dataPath_ / kSettingsFile;
}

// With data path /srv/t, the argument "a, ,b" yields /srv/t/a/b/: names are trimmed, blank ones
// skipped, and each level is created as it is added. A folder that cannot be created raises no
// error here; the path is returned all the same.
std::string TSysPublic::GetDataPath(std::string_view sFile) const {
  auto path = dataPath_;
  while (!sFile.empty()) {
    const auto comma = sFile.find(',');
    const auto name = TrimAscii(sFile.substr(0, comma));
    sFile = comma == std::string_view::npos ? std::string_view{} : sFile.substr(comma + 1);
    if (name.empty()) continue;
    path /= std::filesystem::path(std::u8string(name.begin(), name.end()));
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
  }
  auto text = path.u8string();
  if (text.empty() || text.back() != std::filesystem::path::preferred_separator)
    text += static_cast<char8_t>(std::filesystem::path::preferred_separator);
  return std::string(text.begin(), text.end());
}

std::string TSysPublic::GetIniConfig(std::string_view szItem, std::string_view szDefault,
                                     std::string_view szSection, std::string_view szFile) const {
  return ReadIniValue(dataPath_ / szFile, szSection, szItem, szDefault);
}

void TSysPublic::SetIniConfig(std::string_view szItem, std::string_view szNewValue,
                              std::string_view szSection, std::string_view szFile) {
  WriteIniValue(dataPath_ / szFile, szSection, szItem, szNewValue);
}

bool TSysPublic::GetAutoStart() const {
  return ParseIniBool(GetIniConfig(kAutoStartKey, "False"), false);
}

void TSysPublic::SetAutoStart(bool ok) {
  SetIniConfig(kAutoStartKey, ok ? "-1" : "0");
  SetAutoRun(ok);
}

void TSysPublic::SetAutoRun(bool ok) {
  platform::SetAutoRun(ok, platform::ExecutablePath());
}

namespace {

// The first line of `file`, trimmed; empty when there is none or the file cannot be read.
std::string ReadMachineNo(const std::filesystem::path& file) {
  // Binary mode keeps the carriage return that WriteMachineNo puts at the line's end; getline
  // drops only the line feed and leaves the rest to the trim.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  return std::string(TrimAscii(line));
}

bool WriteMachineNo(const std::filesystem::path& file, const std::string& number) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << number << "\r\n";
  // Flushing before the test brings out a failed write, on a full disk say, which would otherwise
  // go unseen in the destructor. A file that did not open also ends as false.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

// The machine folder comes first. The data path stands in where there is none, and also where the
// machine folder's file cannot be written: the Windows folder asks for administrator rights, which
// a server run by a user does not have, and a server that could keep no number could never log in.
std::string TSysPublic::GetMachineNo() {
  // Held over both reading and writing, so two first callers cannot each create a number and
  // return different ones.
  std::lock_guard lock(machineNoMu_);
  std::vector<std::filesystem::path> files;
  if (const auto folder = platform::MachineFolder(); !folder.empty())
    files.push_back(folder / kMachineNoFile);
  files.push_back(dataPath_ / kMachineNoFile);

  // Every place is read before anything is written: a number kept earlier in the data path is
  // found again even if the machine folder has become writable since, so the machine keeps its
  // identity.
  for (const auto& file : files) {
    if (auto number = ReadMachineNo(file); !number.empty()) return number;
  }
  const auto number = NewGuidString();
  for (const auto& file : files) {
    if (WriteMachineNo(file, number)) return number;
  }
  throw std::runtime_error("cannot write " + files.back().string());
}

std::string TSysPublic::NewGuidString() {
  // The qualifier is needed: without it the name would find this member function, which would call
  // itself without end.
  return torvik::NewGuidString();
}
std::string TSysPublic::CreateToken() {
  return torvik::CreateToken();
}
std::string TSysPublic::MYComputerName() {
  return platform::ComputerName();
}

int TSysPublic::GetLocalIpList(std::vector<std::string>& IpList) {
  IpList = platform::ResolveIPv4(MYComputerName());
  return static_cast<int>(IpList.size());
}

std::string TSysPublic::GetLocalIp() {
  std::vector<std::string> list;
  return GetLocalIpList(list) > 0 ? list.front() : MYComputerName();
}

}  // namespace torvik
