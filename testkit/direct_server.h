#pragma once
// A real direct service on a free loopback port, logged in as far as the router can tell, with its
// log captured.

#include <memory>
#include <string>

#include "core/sys_public.h"
#include "testkit/capture_log.h"
#include "testkit/http_client.h"
#include "testkit/temp_dir.h"

namespace torvik::testkit {

class DirectTestServer {
 public:
  static constexpr int kServerID = 7;
  static constexpr const char* kToken = "S0KEN0F0THE0SERVER0000000000000A";
  // The account databases the pool lists (no catalogue is read: nothing connects to them).
  static constexpr const char* kDatabases[] = {"db", "账套A"};

  // Creates the service object in a folder of its own; `loggedIn` sets ServerID and Token as a cloud
  // login would and lists kDatabases. The direct service is opened on a free port.
  explicit DirectTestServer(bool loggedIn = true);
  ~DirectTestServer();

  TSysPublic& Sys() { return *sys_; }
  CapturedLog& Log() { return *log_; }
  int Port() const { return sys_->DirectServiceBoundPort(); }

  // Posts `body` (form fields) to "/" + `query`, with optional extra headers.
  HttpResult Post(const Fields& body, const std::string& query = {}, const Fields& headers = {});

 private:
  TempDir dir_;
  std::unique_ptr<TSysPublic> sys_;
  std::unique_ptr<CapturedLog> log_;
};

}  // namespace torvik::testkit
