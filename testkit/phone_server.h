#pragma once
// A real server logged in to the stand-in cloud, with its direct service open on a loopback port and
// one phone logged in: end-to-end tests call methods on the stand-in database over HTTP.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sys_public.h"
#include "direct/param_tree.h"
#include "testkit/capture_log.h"
#include "testkit/http_client.h"
#include "testkit/standin.h"
#include "testkit/temp_dir.h"

namespace cloudstandin {
class CloudStandin;
}

namespace torvik::testkit {

// Who asks, and on which database.
struct PhoneCaller {
  std::string database = kDemoDB;
  std::string operatorid = "0000100001";
  std::string companyid = "00001";
};

// A number in a reply: a JSON number as it is, a text (totals come as text) read as a number.
double Num(const Json& value);

class PhoneServer {
 public:
  // `version` is the edition code the cloud hands out at login ("VK" is the colour-size edition; any
  // code without catalogue tables of its own, such as "ZZ", reads the default catalogues). Throws
  // when the server cannot log in or open its direct service.
  explicit PhoneServer(std::string version = "VK") : PhoneServer(std::move(version), {}) {}
  // The same with local settings of the server set by name ({"ExpendSqlPolicy", "pass"}, ...).
  PhoneServer(std::string version, const std::vector<std::pair<std::string, std::string>>& settings);
  ~PhoneServer();
  PhoneServer(const PhoneServer&) = delete;
  PhoneServer& operator=(const PhoneServer&) = delete;

  TSysPublic& Sys() { return *sys_; }
  CapturedLog& Log() { return *log_; }
  int Port() const;

  // Calls `method` with `data` as the logged-in phone; answers the reply envelope. Fails the
  // calling test (throws) when the reply is not JSON.
  Json Call(std::string_view method, const Json& data, const PhoneCaller& caller = {});
  // The form-encoded body of that request (for load generators).
  std::string RequestBody(std::string_view method, std::string_view data, const PhoneCaller& caller = {});
  // The same request, answering the raw HTTP result.
  HttpResult Post(std::string_view method, std::string_view data, const PhoneCaller& caller = {});
  // A GET of `target` ("/image?d=...").
  HttpResult Get(const std::string& target);

 private:
  TempDir dir_;
  std::unique_ptr<cloudstandin::CloudStandin> cloud_;
  std::unique_ptr<TSysPublic> sys_;
  std::unique_ptr<CapturedLog> log_;
};

}  // namespace torvik::testkit
