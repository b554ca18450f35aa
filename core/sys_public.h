#pragma once
// The service object: one per process. Holds the server's state, owns the long-lived objects (log,
// phone session table, direct HTTP service) and offers the small services the rest shares.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_http.h"
#include "core/local_settings.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/server_metrics.h"
#include "db/sql_pool.h"
#include "direct/http_types.h"
#include "direct/param_tree.h"
#include "direct/session_table.h"
#include "platform/platform.h"

namespace torvik {

class HttpServer;
struct HttpServerLoad;
class TWriteJournal;
namespace cloud {
class TransferClient;
}

// Everything the server knows about itself and its cloud account. Filled by the cloud login, reset at
// logout; read by the request workers. Only ever read or written as a whole under the service
// object's lock, so a worker never sees a half-written text.
struct TServerState {
  std::string UserName;
  std::string Password;
  int ServerID = 0;  // 1 or more: logged in to the cloud
  int TenantAppID = 0;
  std::string Version;  // edition code
  std::string Token;    // phones send it as stoken
  std::string DBList;   // comma-separated account databases phones may see; empty: all
  std::string DBUrl;
  std::string DBUserName;
  std::string DBPwd;
  std::uint64_t DBParamSerial = 0;  // grows with every change of DBUrl, DBUserName or DBPwd
  bool DirectAutoOpen = false;
  bool TransferAutoOpen = false;
  int DirectPort = 8891;
  std::string DirectUrl;
  bool AutoDirectUrl = false;
  int Mode = 0;
  std::string TransferUrl;
  int TransferPort = 0;
  std::string TenantNo;
  std::string TenantName;
  std::string AppNo;
  std::string AppVer;
  std::string AppUrl;
  int Error_Code = 0;
  std::string Error_Msg;
};

struct TSysPublicOptions {
  // Folder of "Main.dat" and other local files; empty: the executable's folder.
  std::filesystem::path dataPath;
  // Local settings ("Main.dat" section "Server" and command-line flags).
  LocalSettings settings;
};

class TSysPublic {
 public:
  static constexpr std::string_view kSettingsFile = "Main.dat";
  static constexpr std::string_view kClientSection = "Client";
  static constexpr std::string_view kMachineNoFile = "mlba.bin";

  // Reads "UserName" and "Password" from the settings file and creates the owned objects. No network
  // or database work happens here.
  explicit TSysPublic(TSysPublicOptions options);
  // Closes the direct service; frees the HTTP server first and the log last.
  ~TSysPublic();
  TSysPublic(const TSysPublic&) = delete;
  TSysPublic& operator=(const TSysPublic&) = delete;

  // ---- Properties. Getters may run on any thread; setters post their notification code (even when
  // the value does not change) unless said otherwise.
  TServerState State() const;
  std::string UserName() const { return Get(&TServerState::UserName); }
  std::string Password() const { return Get(&TServerState::Password); }
  int ServerID() const { return Get(&TServerState::ServerID); }
  int TenantAppID() const { return Get(&TServerState::TenantAppID); }
  std::string Version() const { return Get(&TServerState::Version); }
  std::string Token() const { return Get(&TServerState::Token); }
  std::string DBList() const { return Get(&TServerState::DBList); }
  std::string DBUrl() const { return Get(&TServerState::DBUrl); }
  std::string DBUserName() const { return Get(&TServerState::DBUserName); }
  std::string DBPwd() const { return Get(&TServerState::DBPwd); }
  bool DirectAutoOpen() const { return Get(&TServerState::DirectAutoOpen); }
  bool TransferAutoOpen() const { return Get(&TServerState::TransferAutoOpen); }
  int DirectPort() const { return Get(&TServerState::DirectPort); }
  std::string DirectUrl() const { return Get(&TServerState::DirectUrl); }
  bool AutoDirectUrl() const { return Get(&TServerState::AutoDirectUrl); }
  int Mode() const { return Get(&TServerState::Mode); }
  std::string TransferUrl() const { return Get(&TServerState::TransferUrl); }
  int TransferPort() const { return Get(&TServerState::TransferPort); }
  std::string TenantNo() const { return Get(&TServerState::TenantNo); }
  std::string TenantName() const { return Get(&TServerState::TenantName); }
  std::string AppNo() const { return Get(&TServerState::AppNo); }
  std::string AppVer() const { return Get(&TServerState::AppVer); }
  std::string AppUrl() const { return Get(&TServerState::AppUrl); }
  int Error_Code() const { return Get(&TServerState::Error_Code); }
  std::string Error_Msg() const { return Get(&TServerState::Error_Msg); }

  void SetServerID(int v) { Set(&TServerState::ServerID, v, kNotifyServerID); }
  void SetTenantAppID(int v) { Set(&TServerState::TenantAppID, v, kNotifyTenantAppID); }
  void SetVersion(std::string v) { Set(&TServerState::Version, std::move(v), kNotifyVersion); }
  void SetDBUrl(std::string v) { SetDBField(&TServerState::DBUrl, std::move(v), kNotifyDBUrl); }
  void SetDBUserName(std::string v) {
    SetDBField(&TServerState::DBUserName, std::move(v), kNotifyDBUserName);
  }
  void SetDBPwd(std::string v) { SetDBField(&TServerState::DBPwd, std::move(v), kNotifyDBPwd); }
  // The three database parameters as one change: no reader (a pool Init) sees old and new mixed.
  // Posts the DBUserName, DBPwd and DBUrl codes afterwards.
  void SetDBParam(std::string pvDBUrl, std::string pvDBUserName, std::string pvDBPwd);
  void SetDirectAutoOpen(bool v) { Set(&TServerState::DirectAutoOpen, v, kNotifyDirectAutoOpen); }
  void SetTransferAutoOpen(bool v) { Set(&TServerState::TransferAutoOpen, v, kNotifyTransferAutoOpen); }
  void SetDirectUrl(std::string v) { Set(&TServerState::DirectUrl, std::move(v), kNotifyDirectUrl); }
  void SetDirectPort(int v) { Set(&TServerState::DirectPort, v, kNotifyDirectPort); }
  void SetTenantNo(std::string v) { Set(&TServerState::TenantNo, std::move(v), kNotifyTenantNo); }
  void SetTenantName(std::string v) { Set(&TServerState::TenantName, std::move(v), kNotifyTenantName); }
  void SetAppNo(std::string v) { Set(&TServerState::AppNo, std::move(v), kNotifyAppNo); }
  void SetAppVer(std::string v) { Set(&TServerState::AppVer, std::move(v), kNotifyAppVer); }
  void SetAppUrl(std::string v) { Set(&TServerState::AppUrl, std::move(v), kNotifyAppUrl); }
  void SetMode(int v) { Set(&TServerState::Mode, v, kNotifyMode); }
  void SetTransferUrl(std::string v) { Set(&TServerState::TransferUrl, std::move(v), kNotifyTransferUrl); }
  void SetTransferPort(int v) { Set(&TServerState::TransferPort, v, kNotifyTransferPort); }
  void SetAutoDirectUrl(bool v) { Set(&TServerState::AutoDirectUrl, v, kNotifyAutoDirectUrl); }
  // These post nothing.
  void SetToken(std::string v) { Set(&TServerState::Token, std::move(v), 0); }
  void SetDBList(std::string v) { Set(&TServerState::DBList, std::move(v), 0); }
  void SetCloudError(int code, std::string msg);
  // These post nothing and write the settings file at once (the password protected). UI thread.
  void SetUserName(std::string v);
  void SetPassword(std::string v);

  // The cloud API address pattern: the cloud API base URL followed by "/App/%s".
  const std::string& ApiUrlPattern() const { return apiUrlPattern_; }
  const LocalSettings& Settings() const { return settings_; }

  // ---- Notifications. The observer is not owned; pass nullptr to detach. Any thread.
  void SetObserver(IServiceObserver* observer) { observer_.store(observer); }
  void Notify(int code) noexcept;

  // ---- Settings file and paths.
  // The data path with a trailing separator; with `sFile` naming comma-separated sub-folders, each is
  // appended (and created when missing).
  std::string GetDataPath(std::string_view sFile = {}) const;
  std::string GetIniConfig(std::string_view szItem, std::string_view szDefault,
                           std::string_view szSection = kClientSection,
                           std::string_view szFile = kSettingsFile) const;
  void SetIniConfig(std::string_view szItem, std::string_view szNewValue,
                    std::string_view szSection = kClientSection, std::string_view szFile = kSettingsFile);
  // "AutoStart": "-1"/"1"/"True" read as yes, anything else as no.
  bool GetAutoStart() const;
  // Writes "AutoStart" ("-1" or "0") and keeps start-with-the-system in step. Throws when the
  // system setting cannot be written (the key is written first).
  void SetAutoStart(bool ok);
  // Start with the system holding this executable (platform::SetAutoRun).
  void SetAutoRun(bool ok);

  // ---- Identity of this machine.
  // The machine number from "mlba.bin" in the machine folder (the data path when there is none),
  // created on first use. Throws std::runtime_error when the file cannot be read or written.
  std::string GetMachineNo();
  static std::string NewGuidString();
  static std::string CreateToken();
  static std::string MYComputerName();
  // Fills `IpList` with the IPv4 addresses this computer's name resolves to; returns their count.
  static int GetLocalIpList(std::vector<std::string>& IpList);
  // The first local address, or the computer name when there is none.
  static std::string GetLocalIp();

  // ---- The log. Any thread; never throws. The server token never reaches it: where a message holds
  // it (a record with its picture addresses), it is logged as "******".
  void LogMessage(std::string_view pvMsg, std::string_view pvMsgType = {},
                  LogLevel pvLevel = LogLevel::Message) noexcept;
  // Makes `pvAppender` the log's output, delivered on the thread that `wake` reaches (the window's
  // UI thread); the previous output is freed.
  void SetLogAppender(std::unique_ptr<ILogAppender> pvAppender, TLog::Wake wake) {
    log_.SetAppender(std::move(pvAppender), std::move(wake));
  }
  TLog& Log() { return log_; }

  // ---- Direct service (direct/direct_service.cpp, direct/router.cpp).
  // Opens or closes the direct HTTP endpoint. UI thread.
  void ChangeDirectService(bool pvOpen);
  bool DirectServiceOpen() const;
  // The port the open direct service really listens on (DirectPort, or the one the system chose when
  // DirectPort is 0); 0 while closed.
  int DirectServiceBoundPort() const;
  // Handles one request of the direct service; runs on a worker thread.
  DirectHttpReply DirectRequest(const DirectHttpRequest& pvRequest);
  // The reply to a request that needs nothing but memory, or nothing; runs on an I/O thread.
  std::optional<DirectHttpReply> DirectRequestAtOnce(const DirectHttpRequest& pvRequest);
  TSessionTable& Sessions() { return sessions_; }
  // What the direct service holds now: connections, queued requests, busy handler threads.
  HttpServerLoad DirectServiceLoad() const;
  // Requests answered, by method and outcome, with their latency (counted by the router).
  TServerMetrics& Metrics() { return metrics_; }
  // The journal of writes in the data folder (direct/write_journal.h), appended to by the router.
  TWriteJournal& Journal() { return *journal_; }

  // ---- Admin endpoint (direct/admin_service.h). Opens it on AdminAddress:AdminPort unless AdminPort
  // is 0, logging the outcome; a failure to bind is logged and leaves it closed. Front-ends call it
  // once at start; it stays open until the service object goes.
  void OpenAdminService();
  // The port the admin endpoint listens on; 0 while it is off.
  int AdminServiceBoundPort() const;

  // ---- Cloud account (cloud/cloud_api.cpp). UI thread unless said otherwise.
  // Logs in with the account; success shows as ServerID 1 or more and notification 2. Throws when the
  // machine number cannot be had (nothing is sent then).
  void ServerLogin(const std::string& pvName, const std::string& pvPassword);
  // Local logout: closes the direct service and resets the cloud's settings; posts notification 4.
  bool ServerLogout();
  // Uploads changed settings; true when the cloud stored them.
  bool ServerUploadParam(const Json& pvParams);
  // Uploads new database parameters and, when the cloud took them, applies them to the pool.
  bool ChangeDBParam(const std::string& pvDBUrl, const std::string& pvDBUserName, const std::string& pvDBPwd);
  // Initialises the pool with one snapshot of the database parameters and the edition. Any thread;
  // throws like TSqlPool::Init. An Init that read older parameters than one already made keeps the
  // newer ones (see TSqlPool::Init), so a slow caller cannot undo a change.
  void InitSqlPool();
  // Whether the cloud vouches for a phone's login at this server. Worker threads; never waits behind
  // the other cloud calls. At most kCloudChecksAtOnce checks wait for the cloud at a time; a check
  // beyond them is refused at once, so a slow cloud cannot hold every handler thread.
  static constexpr int kCloudChecksAtOnce = 16;
  bool ServerClientCheck(int pvTenantID, int pvTenantAppID, int pvTenantOperatorID,
                         const std::string& pvCToken, const std::string& pvDeviceID);
  // Asks the cloud for the newest program version (AppVer, AppUrl). Background thread.
  void CheckAppVer();
  // What both front-ends do on notification 2: initialise the pool with the cloud's database
  // parameters, then close and reopen the services whose automatic start is set.
  void ApplyCloudLogin();
  std::string GetCloudUrl(std::string_view pvMethod) const;
  // Posts a request object and answers the reply object; a failure becomes a local reply
  // (-102001, the failure's message). Never throws.
  Json CloudPost(cloud::CloudHttpClient& pvClient, const std::string& pvUrl, const Json& pvRequest) noexcept;
  static Json MakeCloudResult(int pvCode, std::string_view pvMsg);

  // ---- Relay connection (cloud/transfer.cpp). The client belongs to the front-end.
  // Stores the client (nullptr: none) and connects its events to this object.
  void SetTransferService(cloud::TransferClient* pvValue);
  cloud::TransferClient* TransferService() const { return transferService_.load(); }
  // Opens or closes the relay connection. UI thread.
  void ChangeTransferService(bool pvOpen);
  bool TransferServiceOpen() const;
  // Sends the relay login (on connect).
  void ServerTransferLogin();
  void ServerTransferLoginAfter(const Json& pvData);
  void OnTransferConnect();
  void OnTransferReceiveMessage(const std::string& pvText);
  void OnTransferDisconnect();

  // ---- Database access (db/database_access.cpp).
  db::TSqlPool& SqlPool() { return sqlPool_; }
  // Opens a connection with the configured driver and dialect; nullptr on failure (logged).
  std::unique_ptr<db::OdbcConnection> GetConnection(int pvPort, const std::string& pvAddress,
                                                    const std::string& pvDBName,
                                                    const std::string& pvUserName,
                                                    const std::string& pvPassword);
  // Whether the database server has a database named `pvDataBase`.
  bool CheckDatabaseExists(const std::string& pvDataBase);
  // Runs a query whose placeholders are :1, :2, ... bound to `pvParams` in order; answers its row count.
  static int QuerySql(db::TQuery& pvQuery, std::string_view pvSql,
                      const std::vector<db::SqlValue>& pvParams = {});
  static void ExecuteSql(db::TQuery& pvQuery, std::string_view pvSql);

 private:
  template <class T>
  T Get(T TServerState::*field) const {
    std::lock_guard lock(stateMu_);
    return state_.*field;
  }
  template <class T>
  void Set(T TServerState::*field, T value, int code) {
    {
      std::lock_guard lock(stateMu_);
      state_.*field = std::move(value);
    }
    if (code != 0) Notify(code);
  }
  template <class T>
  void SetDBField(T TServerState::*field, T value, int code) {
    {
      std::lock_guard lock(stateMu_);
      state_.*field = std::move(value);
      ++state_.DBParamSerial;
    }
    Notify(code);
  }
  std::filesystem::path SettingsFilePath() const;

  const std::filesystem::path dataPath_;
  const LocalSettings settings_;
  const std::string apiUrlPattern_;
  platform::SecretBox secrets_;

  mutable std::mutex stateMu_;
  TServerState state_;  // guarded by stateMu_
  std::string
      storedPasswordProblem_;  // guarded by stateMu_: why the stored password could not be opened; told once
  std::atomic<IServiceObserver*> observer_{nullptr};
  std::mutex machineNoMu_;

  TLog log_;
  cloud::CloudHttpOptions cloudOptions_;
  cloud::CookieJar cookies_;
  std::unique_ptr<cloud::CloudHttpClient> cloudClient_;  // shared by the UI-thread calls; serialised
  std::atomic<int> cloudChecksRunning_{0};
  std::atomic<cloud::TransferClient*> transferService_{nullptr};  // set on the UI thread, read by the relay's
  db::TSqlPool sqlPool_;
  TSessionTable sessions_;
  TServerMetrics metrics_;
  std::unique_ptr<TWriteJournal> journal_;
  std::unique_ptr<HttpServer> directService_;  // created closed; its own lock guards open/close
  std::unique_ptr<HttpServer> adminService_;   // created closed; opened once by OpenAdminService
};

}  // namespace torvik
