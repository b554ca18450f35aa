// Opening and closing the direct service.

#include <stdexcept>
#include <string>

#include "core/sys_public.h"
#include "core/text.h"
#include "direct/http_server.h"

namespace torvik {

namespace {

// A whole number of 1 or more from setting `name`.
int PositiveSetting(const LocalSettings& settings, std::string_view name) {
  const auto value = ParseInt32(settings.Get(name));
  if (!value || *value < 1)
    throw std::invalid_argument(std::string(name) + " must be a whole number of 1 or more");
  return *value;
}

}  // namespace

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
      options.maxConnections = PositiveSetting(settings_, "DirectMaxConnections");
      options.maxQueued = static_cast<std::size_t>(PositiveSetting(settings_, "DirectMaxQueued"));
      options.bodyMemory = static_cast<std::size_t>(PositiveSetting(settings_, "DirectBodyMemory")) << 20;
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

HttpServerLoad TSysPublic::DirectServiceLoad() const {
  return directService_->Load();
}

void TSysPublic::OpenAdminService() {
  const auto port = ParseInt32(settings_.Get("AdminPort"));
  if (!port || *port < 0 || *port > 65535) {
    LogMessage("打开管理接口失败：AdminPort 应为 0 到 65535 的整数");
    return;
  }
  if (*port == 0) return;  // off unless asked for
  // The admin endpoint is for the machine's own monitoring: a few threads, small requests.
  HttpServer::Options options;
  options.address = settings_.Get("AdminAddress");
  options.port = *port;
  options.ioThreads = 1;
  options.handlerThreads = 2;
  options.headerLimit = 8 * 1024;
  options.bodyLimit = 64 * 1024;
  options.maxConnections = 64;
  options.maxQueued = 64;
  options.bodyMemory = 1 << 20;
  try {
    adminService_->Start(options);
  } catch (const std::exception& e) {
    LogMessage("打开管理接口失败：" + options.address + ":" + std::to_string(*port) + " " + e.what());
    return;
  }
  LogMessage("管理接口已打开：http://" + options.address + ":" + std::to_string(adminService_->BoundPort()) +
             "/");
}

int TSysPublic::AdminServiceBoundPort() const {
  return adminService_->BoundPort();
}

}  // namespace torvik
