#pragma once
// The account API: answers the calls POST /App/<method> with the JSON envelope
// {"error_code", "msg", "result"}.

#include <string>
#include <string_view>

#include "standin/cloud/account_store.h"
#include "standin/cloud/logger.h"

namespace cloudstandin {

class ApiHandler {
 public:
  ApiHandler(AccountStore& store, Logger& log) : store_(store), log_(log) {}

  // Answers one call; `body` is the request body as received (JSON whatever its content type),
  // `connection` names the connection in the log line written for the call.
  Json Call(std::string_view method, std::string_view body, std::string_view connection);

 private:
  // Each method answers the request and appends what the log should tell about it to `note`.
  Json ServerLogin(const Json& request, std::string& note);
  Json UploadSettings(const Json& request, std::string& note);
  Json CheckClient(const Json& request, std::string& note);
  Json AppVersion(const Json& request, std::string& note);

  AccountStore& store_;
  Logger& log_;
};

}  // namespace cloudstandin
