// Opening and closing the direct service.

#include "core/sys_public.h"
#include "direct/http_server.h"

namespace torvik {

void TSysPublic::ChangeDirectService(bool pvOpen) {
  if (pvOpen == directService_->IsOpen()) return;
  LogMessage(pvOpen ? "尝试打开直连服务" : "尝试关闭直连服务");
  const int port = DirectPort();
  if (pvOpen) {
    if (ServerID() <= 0) {
      LogMessage("请登录后再试");
      return;
    }
    if (DirectUrl().empty()) {
      LogMessage("请设置直连地址再打开直连服务");
      return;
    }
  }
  try {
    if (pvOpen) {
      sessions_.Clear();
      HttpServer::Options options;
      options.address = settings_.ListenAddress();
      options.port = port;
      directService_->Start(options);
    } else {
      // Stop first: requests still being handled finish before the sessions go, so a phone login in
      // flight cannot leave a session behind in a closed service.
      directService_->Stop();
      sessions_.Clear();
    }
  } catch (const std::exception& e) {
    LogMessage(std::string("打开直连服务失败：") + e.what());
    return;
  }
  LogMessage("操作成功，端口：" + std::to_string(port));
  Notify(kNotifyDirectService);
}

bool TSysPublic::DirectServiceOpen() const {
  return directService_->IsOpen();
}

int TSysPublic::DirectServiceBoundPort() const {
  return directService_->BoundPort();
}

}  // namespace torvik
