// The cloud account API: server login and logout, settings upload, phone checks, version check.

#include <stdexcept>
#include <utility>

#include "cloud/cloud_http.h"
#include "core/sys_public.h"
#include "core/text.h"
#include "core/token.h"
#include "direct/reply.h"

namespace torvik {

namespace {

// Sent with each request of CloudPost, whose body is JSON text.
constexpr std::string_view kCloudContentType = "application/x-www-form-urlencoded; charset=utf-8";
constexpr std::string_view kClientVersion = "plume";
constexpr int kAppId = 4;

// Reply members read leniently: the cloud may send numbers as text and the other way round.
int IntOf(const Json& object, std::string_view name, int fallback) {
  // A missing or null member gives the fallback, as does text that is no number. A fraction loses
  // its decimals, so 8.9 reads as 8, and true reads as 1.
  const Json* v = FindMember(object, name);
  if (!v || v->is_null()) return fallback;
  if (v->is_number_integer()) return v->get<int>();
  if (v->is_number()) return static_cast<int>(v->get<double>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) return ParseInt32(v->get<std::string>()).value_or(fallback);
  return fallback;
}

std::string TextOf(const Json& object, std::string_view name, std::string_view fallback) {
  const Json* v = FindMember(object, name);
  return !v || v->is_null() ? std::string(fallback) : ValueText(*v);
}

// Any number but zero is true. Text goes through the ini-file rules, so the "1" of a login reply
// reads as true, and text those rules do not know gives the fallback.
bool BoolOf(const Json& object, std::string_view name, bool fallback) {
  const Json* v = FindMember(object, name);
  if (!v || v->is_null()) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return ParseIniBool(v->get<std::string>(), fallback);
  return fallback;
}

// Starts out as a failure, so a reply counts as a success only when an error_code of 0 was really
// read.
struct CloudReply {
  int code = kDirectFailed;
  std::string msg;
  Json result;  // the reply's "result", an object (empty when missing)
};

// Makes any JSON object usable: without "error_code" it is a failure, and a "result" that is text,
// a list or missing becomes an empty object, so callers can look up members without checking its
// type.
CloudReply ReadReply(const Json& reply) {
  CloudReply r;
  r.code = IntOf(reply, "error_code", kDirectFailed);
  r.msg = TextOf(reply, "msg", "通讯错误");
  const Json* result = FindMember(reply, "result");
  r.result = result && result->is_object() ? *result : Json::object();
  return r;
}

// The message comes from outside, so it passes through LoggedValue, which keeps line breaks in it
// from starting a new log line.
std::string FailureLine(std::string_view what, const CloudReply& r) {
  return std::string(what) + "code=" + std::to_string(r.code) + " msg=" + LoggedValue(r.msg);
}

}  // namespace

// The pattern must contain "%s"; without it find returns npos and replace throws
// std::out_of_range. Only the first "%s" is replaced.
std::string TSysPublic::GetCloudUrl(std::string_view pvMethod) const {
  std::string url = apiUrlPattern_;
  url.replace(url.find("%s"), 2, pvMethod);
  return url;
}

// Has the shape of a cloud reply, so ReadReply treats local failures and those the cloud reports
// alike.
Json TSysPublic::MakeCloudResult(int pvCode, std::string_view pvMsg) {
  Json reply = Json::object();
  reply["error_code"] = pvCode;
  reply["msg"] = std::string(pvMsg);
  return reply;
}

// Never throws: transport errors, bad JSON and replies that are no object all come back as failure
// replies. Callers therefore need only the error code.
Json TSysPublic::CloudPost(cloud::CloudHttpClient& pvClient, const std::string& pvUrl,
                           const Json& pvRequest) noexcept {
  try {
    // The replace handler substitutes invalid UTF-8 in names or passwords, where the default would
    // throw and the request would not be sent.
    const auto text = pvClient.Post(pvUrl, pvRequest.dump(-1, ' ', false, Json::error_handler_t::replace),
                                    std::string(kCloudContentType));
    Json reply = Json::parse(text);
    if (!reply.is_object()) return MakeCloudResult(kDirectFailed, "通讯错误");
    return reply;
  } catch (const std::exception& e) {
    // Building the failure reply allocates and can throw too. The empty object returned at the end
    // then reads in ReadReply as kDirectFailed with "通讯错误".
    try {
      return MakeCloudResult(kDirectFailed, e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  return Json::object();
}

// Applies the reply only after a success, so a failed login keeps the former account and settings
// and changes just the cloud error. Observers hear of single settings as they are set and of the
// login itself last.
void TSysPublic::ServerLogin(const std::string& pvName, const std::string& pvPassword) {
  SetCloudError(0, "");
  if (pvPassword.empty()) {
    std::string problem;
    {
      // Taking the text out under the lock makes sure it is told once, even with two logins at the
      // same time. It is logged after the lock is released.
      std::lock_guard lock(stateMu_);
      problem = std::exchange(storedPasswordProblem_, {});
    }
    if (!problem.empty()) LogMessage("保存的密码无法打开，请重新输入密码：" + problem);
  }
  LogMessage("后台登录，用户名[" + pvName + "]");
  Json request = Json::object();
  request["name"] = pvName;
  request["password"] = pvPassword;
  request["version"] = std::string(kClientVersion);
  request["machineno"] = GetMachineNo();
  const auto reply = ReadReply(CloudPost(*cloudClient_, GetCloudUrl("eaServerLogin"), request));
  if (reply.code != 0) {
    SetCloudError(reply.code, reply.msg);
    LogMessage(FailureLine("后台登录失败：", reply));
    return;
  }

  SetUserName(pvName);
  SetPassword(pvPassword);
  const Json& r = reply.result;
  // A success reply without "server_id" leaves 0 here, and the server then still counts as logged
  // out.
  SetServerID(IntOf(r, "server_id", 0));
  SetTenantAppID(IntOf(r, "tenant_app_id", 0));
  SetVersion(TextOf(r, "version", ""));
  SetToken(TextOf(r, "token", ""));
  SetDBList(TextOf(r, "dblist", ""));
  SetDBParam(TextOf(r, "dburl", "localhost"), TextOf(r, "dbusername", "sa"), TextOf(r, "dbpwd", ""));
  SetDirectPort(IntOf(r, "directport", 8891));
  // Tests for presence, not content: an empty "directurl" from the cloud is kept as empty, and
  // only a missing one is replaced by the local address.
  SetDirectUrl(FindMember(r, "directurl") ? TextOf(r, "directurl", "") : GetLocalIp());
  SetAutoDirectUrl(BoolOf(r, "autodirecturl", false));
  SetMode(IntOf(r, "mode", 0));
  SetTransferUrl(TextOf(r, "transferurl", ""));
  SetTransferPort(IntOf(r, "transferport", 0));
  SetTenantNo(TextOf(r, "tenant_no", ""));
  SetTenantName(TextOf(r, "tenant_name", ""));
  SetAppNo(TextOf(r, "app_no", ""));
  SetDirectAutoOpen(BoolOf(r, "directautoopen", false));
  SetTransferAutoOpen(BoolOf(r, "transferautoopen", false));
  Notify(kNotifyCloudLogin);
  LogMessage("后台登录成功，用户名：[" + pvName + "]");
}

// Stops the direct service before the token and database settings it works with are cleared. User
// name, password, mode and relay address are left alone.
bool TSysPublic::ServerLogout() {
  LogMessage("后台登出");
  ChangeDirectService(false);
  SetTenantAppID(0);
  SetServerID(0);
  SetVersion("");
  SetToken("");
  SetDBList("");
  SetDBParam("", "", "");
  SetDirectAutoOpen(false);
  SetTransferAutoOpen(false);
  SetDirectPort(8891);
  SetDirectUrl(GetLocalIp());
  SetAutoDirectUrl(false);
  SetTenantNo("");
  SetTenantName("");
  SetAppNo("");
  Notify(kNotifyCloudLogout);
  return true;
}

bool TSysPublic::ServerUploadParam(const Json& pvParams) {
  SetCloudError(0, "");
  Json request = Json::object();
  request["server_id"] = ServerID();
  request["token"] = Token();
  request["data"] = pvParams;
  const auto reply = ReadReply(CloudPost(*cloudClient_, GetCloudUrl("eaServerUpSet"), request));
  if (reply.code == 0) {
    LogMessage("上传参数成功");
    return true;
  }
  SetCloudError(reply.code, reply.msg);
  LogMessage(FailureLine("上传参数失败：", reply));
  return false;
}

// The cloud has to accept the new parameters first; if it refuses, the local ones stay, so the two
// sides do not drift apart. InitSqlPool may throw when the database cannot be reached, and the new
// parameters are in force by then.
bool TSysPublic::ChangeDBParam(const std::string& pvDBUrl, const std::string& pvDBUserName,
                               const std::string& pvDBPwd) {
  Json data = Json::object();
  data["dburl"] = pvDBUrl;
  data["dbusername"] = pvDBUserName;
  data["dbpwd"] = pvDBPwd;
  if (!ServerUploadParam(data)) return false;
  SetDBParam(pvDBUrl, pvDBUserName, pvDBPwd);
  InitSqlPool();
  return true;
}

void TSysPublic::InitSqlPool() {
  // One snapshot supplies all five values, so the pool cannot be given a new address with an old
  // password.
  const auto state = State();
  sqlPool_.Init(state.DBUrl, state.DBUserName, state.DBPwd, state.Version, state.DBParamSerial);
}

bool TSysPublic::ServerClientCheck(int pvTenantID, int pvTenantAppID, int pvTenantOperatorID,
                                   const std::string& pvCToken, const std::string& pvDeviceID) {
  Json request = Json::object();
  request["token"] = pvCToken;
  request["deviceid"] = pvDeviceID;
  request["tenant_id"] = pvTenantID;
  request["tenant_app_id"] = pvTenantAppID;
  request["tenant_operator_id"] = pvTenantOperatorID;
  // Counts this call for as long as it lives. fetch_add returns the count before the call, so
  // previous counts from 0 to kCloudChecksAtOnce - 1 are admitted. A refused call is counted as
  // well, and the destructor takes it off again on each way out.
  struct Running {
    std::atomic<int>& count;
    const bool admitted = count.fetch_add(1) < kCloudChecksAtOnce;
    ~Running() { count.fetch_sub(1); }
  } running{cloudChecksRunning_};
  if (!running.admitted) {
    LogMessage("验证客户端失败：等待云服务器验证的客户端过多");
    return false;
  }
  // A client of its own: a phone login never waits behind a slow server login or upload.
  cloud::CloudHttpClient client(cookies_, cloudOptions_);
  auto reply = ReadReply(CloudPost(client, GetCloudUrl("check"), request));
  // Code 0 alone is not enough: the cloud must also return the token of this very server.
  const bool vouched = reply.code == 0 && TokenMatches(Token(), TextOf(reply.result, "server_token", ""));
  if (vouched) {
    LogMessage("验证客户端成功");
  } else {
    if (reply.code == 0) reply.msg.clear();  // the cloud vouched for another server
    LogMessage(FailureLine("验证客户端失败：", reply));
  }
  return vouched;
}

void TSysPublic::CheckAppVer() {
  SetCloudError(0, "");
  Json request = Json::object();
  request["app_id"] = kAppId;
  const auto reply = ReadReply(CloudPost(*cloudClient_, GetCloudUrl("appVer"), request));
  if (reply.code != 0) {
    SetCloudError(reply.code, reply.msg);
    return;
  }
  SetAppUrl(TextOf(reply.result, "url", ""));
  SetAppVer(TextOf(reply.result, "ver", ""));
}

// Each service is switched off before it is switched on, so one that is already running restarts
// with the port and address of the new login.
void TSysPublic::ApplyCloudLogin() {
  try {
    InitSqlPool();
  } catch (const std::exception& e) {
    // The services still open: phones can list the databases again once the server is back.
    LogMessage(e.what());
  }
  if (DirectAutoOpen()) {
    ChangeDirectService(false);
    ChangeDirectService(true);
  }
  if (TransferAutoOpen() && transferService_) {
    ChangeTransferService(false);
    ChangeTransferService(true);
  }
}

}  // namespace torvik
