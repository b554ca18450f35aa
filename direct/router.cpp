#include "direct/router.h"

#include <algorithm>
#include <chrono>

#include "basic/basic_image.h"
#include "core/clock.h"
#include "core/token.h"
#include "direct/client_login.h"
#include "direct/compression.h"

namespace torvik {

namespace {

std::string TestReply() {
  return "调用接口成功，当前时间：" + FormatDateTimeMs(ToLocalTime(std::chrono::system_clock::now()));
}

// The checks and the handler call. Returns the reply body; an exception leaves it to the caller.
std::string CheckAndDispatch(TSysPublic& sys, std::span<const DirectMethod> methods,
                             const DirectHttpRequest& request) {
  if (sys.ServerID() < 1) return MakeDirectResult(kDirectNotLoggedIn, kMsgNotLoggedIn);

  const DirectParams params =
      ReadDirectParams(FormFields::Decode(request.target, request.contentType, request.body));

  if (params.method == kMethodTest) return TestReply();
  if (params.method.empty()) return MakeDirectResult(kDirectMethodError, kMsgMethodError);

  if (!TokenMatches(sys.Token(), params.stoken)) {
    sys.LogMessage("TOKEN ERROR");
    return MakeDirectResult(kDirectTokenError, kMsgTokenError);
  }

  const auto found = sys.Sessions().Find(params.tenantoperatorid, params.ctoken);
  if (params.method != kMethodClientLogin) {
    if (found.check == TSessionTable::Check::NoSession)
      return MakeDirectResult(kDirectSessionError, kMsgSessionError);
    if (found.check == TSessionTable::Check::TokenMismatch)
      return MakeDirectResult(kDirectTokenError, kMsgTokenError);
  }

  if (params.method != kMethodClientLogin && params.method != kMethodGetDBList && params.database.empty())
    return MakeDirectResult(kDirectDatabaseError, kMsgDatabaseError);

  const auto method = std::find_if(methods.begin(), methods.end(),
                                   [&](const DirectMethod& m) { return m.name == params.method; });
  if (method == methods.end()) return MakeDirectResult(kDirectMethodError, kMsgMethodError);

  // A phone reaches only the databases getDBList shows it; the login checks its own.
  if (params.method != kMethodClientLogin && params.method != kMethodGetDBList &&
      !PhoneMayUseDatabase(sys, params.database))
    return MakeDirectResult(kDirectBadAccountDB, kMsgBadAccountDB);

  // Only now, for a request that passed every check: a tree can take ten times its text.
  const ParamTree qparam = ParamTree::Parse(params.data);
  DirectCall call{sys, params, qparam, found.session};
  return method->handler(call);
}

}  // namespace

DirectHttpReply RouteDirectRequest(TSysPublic& sys, std::span<const DirectMethod> methods,
                                   const DirectHttpRequest& request) {
  if (request.target.starts_with("/image"))
    return DirectGetBasicImage(sys, request);  // basic/basic_image.cpp

  DirectHttpReply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.headers = {{"Access-Control-Allow-Origin", "*"},
                   {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, DELETE"},
                   {"Access-Control-Allow-Headers", "x-requested-with,content-type"}};
  try {
    reply.body = CheckAndDispatch(sys, methods, request);
  } catch (const std::exception& e) {
    // The reply keeps what was written before the failure: nothing.
    sys.LogMessage(e.what());
  } catch (...) {
    sys.LogMessage("unknown error");
  }

  // An empty body stays empty: there is nothing to compress.
  if (!reply.body.empty()) {
    if (const auto encoding = ChooseContentEncoding(request.acceptEncoding); !encoding.empty()) {
      try {
        CompressBody(reply.body, encoding);
        reply.headers.emplace_back("Content-Encoding", std::string(encoding));
      } catch (const std::exception& e) {
        sys.LogMessage(e.what());  // sent uncompressed
      }
    }
  }
  return reply;
}

DirectHttpReply TSysPublic::DirectRequest(const DirectHttpRequest& pvRequest) {
  return RouteDirectRequest(*this, DirectMethods(), pvRequest);
}

}  // namespace torvik
