#include "testkit/direct_server.h"

#include <iterator>
#include <stdexcept>

#include "testkit/log_scan.h"

namespace torvik::testkit {

DirectTestServer::DirectTestServer(bool loggedIn) {
  TSysPublicOptions options;
  options.dataPath = dir_.Path();
  options.settings.Set("ListenAddress", "127.0.0.1");
  options.settings.Set("SecretKeyFile", (dir_.Path() / "secret.key").string());
  sys_ = std::make_unique<TSysPublic>(std::move(options));
  NameSecret(kToken);
  log_ = std::make_unique<CapturedLog>(sys_->Log());
  // The service only opens for a logged-in server; log in, open, then take the login back if the
  // test wants a server that is not logged in.
  sys_->SetServerID(kServerID);
  sys_->SetToken(kToken);
  sys_->SqlPool().AssumeDBList({std::begin(kDatabases), std::end(kDatabases)});
  sys_->SetDirectUrl("127.0.0.1");
  sys_->SetDirectPort(0);
  sys_->ChangeDirectService(true);
  if (!sys_->DirectServiceOpen()) throw std::runtime_error("direct service did not open");
  if (!loggedIn) {
    sys_->SetServerID(0);
    sys_->SetToken("");
  }
}

DirectTestServer::~DirectTestServer() {
  sys_->ChangeDirectService(false);
}

HttpResult DirectTestServer::Post(const Fields& body, const std::string& query, const Fields& headers) {
  HttpRequest request;
  request.target = "/" + query;
  request.body = FormEncode(body);
  request.headers = headers;
  return Send(Port(), request);
}

}  // namespace torvik::testkit
