/*
 * Answers the JSON calls of servers and phones and writes one log line for each. Call picks the
 * handler by method name, parses the body and turns exceptions into a reply; the handlers check
 * credentials against the account store and describe the request in a note for the log. The calls
 * build on each other: a server login issues a token, the server shows it when uploading settings,
 * and a phone with valid credentials receives it through the client check.
 */
#include "standin/cloud/api_handler.h"

#include <algorithm>
#include <array>
#include <utility>

namespace cloudstandin {

namespace {

// Shared by unknown methods, malformed bodies, settings of the wrong type and exceptions, so only
// the message and the log tell these apart.
constexpr int kBadRequest = -1;
constexpr int kWrongAccount = 1001;
constexpr int kWrongServerCredentials = 1002;
constexpr int kWrongClientCredentials = 1003;
constexpr int kUnknownApp = 1004;
// The one app id for which the version call gives an answer.
constexpr std::int64_t kMobileAppId = 4;

// Call reads error_code back as an int and msg as a string for its log line, so every reply has to
// carry both.
Json Reply(int code, std::string_view msg) {
  Json reply;
  reply["error_code"] = code;
  reply["msg"] = msg;
  return reply;
}

Json Success(Json result) {
  Json reply = Reply(0, "");
  reply["result"] = std::move(result);
  return reply;
}

std::string ShownInt(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string("?");
}

// The members of the login reply, in order.
constexpr std::array<std::string_view, 19> kLoginReplyOrder{
    "server_id",     "tenant_app_id", "version",        "token",           "dblist",
    "dbusername",    "dbpwd",         "dburl",          "directport",      "directurl",
    "autodirecturl", "mode",          "transferurl",    "transferport",    "tenant_no",
    "tenant_name",   "app_no",        "directautoopen", "transferautoopen"};

}  // namespace

Json ApiHandler::Call(std::string_view method, std::string_view body, std::string_view connection) {
  using Method = Json (ApiHandler::*)(const Json&, std::string&);
  // A new method needs a row here, a larger array size and a handler with this signature.
  static constexpr std::array<std::pair<std::string_view, Method>, 4> kMethods{{
      {"eaServerLogin", &ApiHandler::ServerLogin},
      {"eaServerUpSet", &ApiHandler::UploadSettings},
      {"check", &ApiHandler::CheckClient},
      {"appVer", &ApiHandler::AppVersion},
  }};

  std::string note;
  Json reply;
  const auto* entry =
      std::find_if(kMethods.begin(), kMethods.end(), [&](const auto& m) { return m.first == method; });
  if (entry == kMethods.end()) {
    reply = Reply(kBadRequest, "未知方法");
  } else {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);  // a byte order mark
    const Json request = Json::parse(body.begin(), body.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      note = "body is not a JSON object (" + std::to_string(body.size()) + " bytes)";
      reply = Reply(kBadRequest, "请求格式错误");
    } else {
      try {
        // Handlers return refusals as ordinary replies and use the note only for the log, so
        // details put there do not reach the caller.
        reply = (this->*entry->second)(request, note);
      } catch (const std::exception& e) {
        // Appending keeps what the handler noted before it failed. The exception text goes to the
        // log, while the caller gets a general message.
        note += std::string(" failed: ") + e.what();
        reply = Reply(kBadRequest, "服务器内部错误");
      }
    }
  }

  std::string line(connection);
  line += ' ';
  line += Shown(method);
  if (!note.empty()) line += ' ' + note;
  // A successful call ends in " -> 0 ok"; a refused login ends in " -> 1001" followed by the
  // message.
  line += " -> " + std::to_string(reply["error_code"].get<int>());
  const std::string& msg = reply["msg"].get_ref<const std::string&>();
  line += msg.empty() ? std::string(" ok") : " " + msg;
  log_.Write(line);
  return reply;
}

Json ApiHandler::ServerLogin(const Json& request, std::string& note) {
  const std::string name = TextMember(request, "name");
  // The note is set before the checks so that refused logins are logged with their details too,
  // the password masked.
  note = "name=" + Shown(name) + " password=*** version=" + Shown(TextMember(request, "version")) +
         " machineno=" + Shown(TextMember(request, "machineno"));
  const Account* account = store_.FindByName(name);
  // An unknown name and a wrong password get the same reply, and only the log says which it was.
  // The null test must come first because the password test dereferences the account.
  if (account == nullptr || !store_.PasswordMatches(*account, TextMember(request, "password"))) {
    note += account == nullptr ? " (no such account)" : " (wrong password)";
    return Reply(kWrongAccount, "企业号或密码错误");
  }

  // Everything the reply can hold; what the account does not have stays out of the reply.
  Json known = store_.Settings(*account);
  // These are set after the settings are copied, so the account's own values win over a setting of
  // the same name.
  known["server_id"] = account->serverId;
  known["tenant_app_id"] = account->tenantAppId;
  // Made only once the password has matched, since a new token replaces the one the server used
  // until now.
  known["token"] = store_.NewServerToken(*account);
  if (account->tenantNo) known["tenant_no"] = *account->tenantNo;
  if (account->tenantName) known["tenant_name"] = *account->tenantName;
  if (account->appNo) known["app_no"] = *account->appNo;
  Json result = Json::object();
  // The list also decides what may leave: a setting whose key is not in it stays out of the reply.
  for (const std::string_view key : kLoginReplyOrder) {
    if (const auto found = known.find(key); found != known.end()) result[std::string(key)] = *found;
  }
  note += " server_id=" + std::to_string(account->serverId) + " token=*** (new)";
  return Success(std::move(result));
}

Json ApiHandler::UploadSettings(const Json& request, std::string& note) {
  const auto serverId = IntMember(request, "server_id");
  note = "server_id=" + ShownInt(serverId) + " token=***";
  const Account* account = serverId ? store_.FindByServerId(*serverId) : nullptr;
  // The token must be the latest one issued to this very account, so a server still using the
  // token from before a newer login is refused.
  if (account == nullptr || !store_.ServerTokenMatches(*account, TextMember(request, "token"))) {
    note += account == nullptr ? " (no such server)" : " (not the current token)";
    return Reply(kWrongServerCredentials, "服务器凭证错误");
  }
  note += " account=" + account->name;

  Json data = request.contains("data") ? request["data"] : Json();
  // Text that does not parse becomes a discarded value and is refused below, just like missing
  // data.
  if (data.is_string()) data = Json::parse(data.get<std::string>(), nullptr, false);  // sent as JSON text
  if (!data.is_object()) {
    note += " (data is not an object)";
    return Reply(kBadRequest, "请求格式错误");
  }

  // Accepted values are gathered here and stored only after the loop, so a wrong type in the
  // second key also keeps the first from being stored. Unknown keys are merely skipped.
  Json accepted = Json::object();
  std::string shown;
  for (const auto& [key, value] : data.items()) {
    const SettingInfo* info = FindSetting(key);
    if (info == nullptr || !info->uploadable) {
      shown += " " + Shown(key) + "(ignored)";
      continue;
    }
    auto coerced = CoerceSetting(*info, value);
    if (!coerced) {
      note += " (" + key + " is not " + std::string(SettingTypeName(*info)) + ")";
      return Reply(kBadRequest, "请求格式错误");
    }
    // Values of secret settings are masked in the log.
    shown += " " + key + "=" + (info->secret ? std::string("***") : Shown(coerced->dump()));
    accepted[key] = std::move(*coerced);
  }
  note += shown.empty() ? std::string(" nothing to store") : shown;
  try {
    store_.Upload(*account, accepted);
  } catch (const std::exception& e) {
    // The values apply until the stand-in ends even when the state file cannot keep them.
    note += std::string(" (not saved: ") + e.what() + ")";
  }
  return Reply(0, "");
}

Json ApiHandler::CheckClient(const Json& request, std::string& note) {
  const auto operatorId = IntMember(request, "tenant_operator_id");
  note = "operator=" + ShownInt(operatorId) + " deviceid=" + Shown(TextMember(request, "deviceid")) +
         " token=***";
  const Phone* phone = store_.FindPhone(TextMember(request, "token"));
  if (phone == nullptr) {
    note += " (unknown client token)";
    return Reply(kWrongClientCredentials, "客户端凭证无效");
  }
  // All three ids must equal those configured for the phone. A mismatch gets the same reply as an
  // unknown token, and only the log shows the difference.
  if (IntMember(request, "tenant_id") != phone->tenantId ||
      IntMember(request, "tenant_app_id") != phone->tenantAppId || operatorId != phone->tenantOperatorId) {
    note += " (tenant does not match the token's)";
    return Reply(kWrongClientCredentials, "客户端凭证无效");
  }
  const Account& account = store_.AccountOf(*phone);
  // Until the account's server has logged in this is empty, and the call still succeeds with an
  // empty server_token.
  const std::string serverToken = store_.ServerToken(account);
  note += " account=" + account.name +
          (serverToken.empty() ? " server_token=\"\" (server not logged in)" : " server_token=***");
  Json result;
  result["server_token"] = serverToken;
  return Success(std::move(result));
}

Json ApiHandler::AppVersion(const Json& request, std::string& note) {
  const auto appId = IntMember(request, "app_id");
  note = "app_id=" + ShownInt(appId);
  // A request without app_id holds no value, which never equals the number, so it is refused as
  // well.
  if (appId != kMobileAppId) return Reply(kUnknownApp, "未知应用");
  Json result;
  result["url"] = store_.newest().url;
  result["ver"] = store_.newest().version;
  note += " ver=" + store_.newest().version;
  return Success(std::move(result));
}

}  // namespace cloudstandin
