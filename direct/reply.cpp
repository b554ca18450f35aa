#include "direct/reply.h"

namespace torvik {

namespace {

std::string Dump(const Json& envelope) {
  return envelope.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json Envelope(int code, std::string_view msg) {
  Json env = Json::object();
  env["error_code"] = code;
  env["msg"] = std::string(msg);
  return env;
}

}  // namespace

std::string MakeDirectResult(int pvError_Code, std::string_view pvMsg) {
  return Dump(Envelope(pvError_Code, pvMsg));
}

std::string MakeDirectResult(int pvError_Code, std::string_view pvMsg, Json pvResult) {
  Json env = Envelope(pvError_Code, pvMsg);
  env["result"] = std::move(pvResult);
  return Dump(env);
}

}  // namespace torvik
