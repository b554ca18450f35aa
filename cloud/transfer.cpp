// The relay connection: opening and closing it, its login, and what the relay sends.

#include "cloud/transfer_client.h"
#include "core/sys_public.h"
#include "core/text.h"
#include "direct/reply.h"

namespace torvik {

namespace {
constexpr std::string_view kReceiveType = "OnTransferReceiveMessage";
}

void TSysPublic::SetTransferService(cloud::TransferClient* pvValue) {
  // The old client's events are detached first: once SetEvents returns none of them runs any more.
  if (auto* old = transferService_.load(); old && old != pvValue) old->SetEvents({});
  // Stored before the events are attached, because the connect handler reads this pointer to send
  // the login. The handlers capture `this`, so the client must be detached, for example by passing
  // null, before this object goes away.
  transferService_ = pvValue;
  if (!pvValue) return;
  pvValue->SetEvents({[this] { OnTransferConnect(); },
                      [this](const std::string& text) { OnTransferReceiveMessage(text); },
                      [this] { OnTransferDisconnect(); }});
}

bool TSysPublic::TransferServiceOpen() const {
  auto* relay = transferService_.load();
  return relay && relay->Active();
}

void TSysPublic::ChangeTransferService(bool pvOpen) {
  auto* relay = transferService_.load();
  // Asking for the state already in force does nothing, not even a log line. A connection that was
  // lost counts as closed, so it can be opened again.
  if (!relay || pvOpen == relay->Active()) return;
  LogMessage(pvOpen ? "尝试打开中转服务" : "尝试关闭中转服务");
  relay->SetHost(TransferUrl());
  relay->SetPort(TransferPort());
  // Only opening has conditions; closing goes ahead whatever the account's state. The first unmet
  // one gives the message: with ServerID 5, Mode 1 and no address, the third text is logged.
  if (pvOpen) {
    const auto state = State();
    const char* refusal = state.ServerID < 1          ? "请登录后再试"
                          : state.Mode != 1           ? "请申请中转服务再进行此操作"
                          : state.TransferUrl.empty() ? "请设置中转地址再打开中转服务"
                          : state.TransferPort == 0   ? "请设置中转端口再打开中转服务"
                                                      : nullptr;
    if (refusal) {
      LogMessage(refusal);
      return;
    }
  }
  try {
    // Opening connects on the calling thread, which can block for up to about 15 seconds, and
    // throws on failure. The login is not sent here: it follows from the connect event on the
    // client's own thread.
    relay->SetActive(pvOpen);
  } catch (const std::exception& e) {
    LogMessage(std::string("操作中转服务失败：") + e.what());
  }
}

void TSysPublic::OnTransferConnect() {
  ServerTransferLogin();
}

void TSysPublic::ServerTransferLogin() {
  auto* relay = transferService_.load();
  if (!relay) return;
  // One copy serves the checks and the message, so both see the same values.
  const auto state = State();
  if (state.UserName.empty()) {
    LogMessage("登录后再进行此操作");
    // This runs inside the connect event, on the client's thread. SetActive then only queues the
    // close and does not join, as a thread cannot wait for itself; the close happens after the
    // event returns.
    relay->SetActive(false);
    return;
  }
  if (state.Mode != 1) {
    LogMessage("申请中转服务再进行此操作");
    relay->SetActive(false);
    return;
  }
  LogMessage("中转服务登录，用户名[" + state.UserName + "]");
  try {
    Json login = Json::object();
    login["method"] = "serverLogin";
    login["name"] = state.UserName;
    login["password"] = state.Password;
    login["version"] = "plume";
    login["machineno"] = GetMachineNo();
    // Bytes that are not valid UTF-8 are replaced, where the default handler would throw and no
    // login would be sent.
    relay->Send(login.dump(-1, ' ', false, Json::error_handler_t::replace));
  } catch (const std::exception& e) {
    LogMessage(e.what());
  }
}

void TSysPublic::OnTransferReceiveMessage(const std::string& pvText) {
  LogMessage("Transfer Receive:" + pvText, kReceiveType);
  if (pvText.empty()) return;
  Json message;
  try {
    message = Json::parse(pvText);
  } catch (const std::exception& e) {
    LogMessage(e.what(), kReceiveType);  // the connection stays
    return;
  }
  const Json* method = FindMember(message, "method");
  const std::string name = method ? ValueText(*method) : std::string();
  // A missing method and an empty one are treated alike. A name other than serverLogin leaves no
  // trace beyond the receive log above.
  if (name.empty()) {
    LogMessage("Transfer Method Not Fond");
  } else if (name == "serverLogin") {
    ServerTransferLoginAfter(message);
  }
}

void TSysPublic::ServerTransferLoginAfter(const Json& pvData) {
  const Json* code = FindMember(pvData, "error_code");
  // A reply without error_code, or with it as text such as "0", takes kDirectFailed: success has
  // to be stated as a number.
  const int errorCode = code && code->is_number() ? code->get<int>() : kDirectFailed;
  if (errorCode != 0) {
    const Json* msg = FindMember(pvData, "msg");
    LogMessage("中转服务登录失败:" + (msg ? ValueText(*msg) : std::string()));
    return;
  }
  LogMessage("中转服务登录成功");
  Notify(kNotifyTransferClosed);
}

// The client marks the session as not open before firing this, so TransferServiceOpen already
// answers false for it. It runs for a requested close as well as for a lost connection.
void TSysPublic::OnTransferDisconnect() {
  Notify(kNotifyTransferClosed);
  LogMessage("Transfer Close");
}

}  // namespace torvik
