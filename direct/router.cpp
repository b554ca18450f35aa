#include "direct/router.h"

#include <algorithm>
#include <chrono>

#include "basic/basic_image.h"
#include "core/clock.h"
#include "core/token.h"
#include "direct/client_login.h"
#include "direct/compression.h"
#include "direct/write_journal.h"

namespace torvik {

namespace {

std::string TestReply() {
  return "调用接口成功，当前时间：" + FormatDateTimeMs(ToLocalTime(std::chrono::system_clock::now()));
}

// What the metrics call a request whose method is not in the table: phones cannot add names.
constexpr std::string_view kUnknownMethod = "unknown";
constexpr std::string_view kImageRoute = "image";

// The outcome the metrics count: the envelope's error_code, or what the reply is when it is none.
std::string OutcomeOf(std::string_view body) {
  if (const auto code = EnvelopeErrorCode(body)) return std::to_string(*code);
  return body.empty() ? "empty" : "none";
}

// A line in the journal of writes when the method writes.
void Journal(TSysPublic& sys, std::string_view method, const DirectParams& params, const ParamTree& data,
             std::string_view body) {
  try {
    const auto entry = WriteJournalEntry(method, params, data, body, std::chrono::system_clock::now());
    if (entry && !sys.Journal().Append(*entry)) sys.LogMessage("写入操作日志失败：" + std::string(method));
  } catch (const std::exception& e) {
    sys.LogMessage(std::string("写入操作日志失败：") + e.what());
  }
}

// The checks and the handler call. Returns the reply body; an exception leaves it to the caller.
// `methodName` becomes the method's name once it is known to be one of the table's (or "test").
std::string CheckAndDispatch(TSysPublic& sys, std::span<const DirectMethod> methods,
                             const DirectHttpRequest& request, std::string_view& methodName) {
  if (sys.ServerID() < 1) return MakeDirectResult(kDirectNotLoggedIn, kMsgNotLoggedIn);

  const DirectParams params =
      ReadDirectParams(FormFields::Decode(request.target, request.contentType, request.body));

  const auto method = std::find_if(methods.begin(), methods.end(),
                                   [&](const DirectMethod& m) { return m.name == params.method; });
  if (method != methods.end()) methodName = method->name;
  if (params.method == kMethodTest) {
    methodName = kMethodTest;
    return TestReply();
  }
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

  if (method == methods.end()) return MakeDirectResult(kDirectMethodError, kMsgMethodError);

  // A phone reaches only the databases getDBList shows it; the login checks its own.
  if (params.method != kMethodClientLogin && params.method != kMethodGetDBList &&
      !PhoneMayUseDatabase(sys, params.database))
    return MakeDirectResult(kDirectBadAccountDB, kMsgBadAccountDB);

  // Only now, for a request that passed every check: a tree can take ten times its text.
  const ParamTree qparam = ParamTree::Parse(params.data);
  DirectCall call{sys, params, qparam, found.session};
  std::string body;
  try {
    body = method->handler(call);
  } catch (...) {
    Journal(sys, method->name, params, qparam, {});
    throw;
  }
  Journal(sys, method->name, params, qparam, body);
  return body;
}

}  // namespace

DirectHttpReply RouteDirectRequest(TSysPublic& sys, std::span<const DirectMethod> methods,
                                   const DirectHttpRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  if (request.target.starts_with("/image")) {
    auto reply = DirectGetBasicImage(sys, request);  // basic/basic_image.cpp
    sys.Metrics().CountRequest(kImageRoute, reply.body.empty() ? "empty" : "image", seconds());
    return reply;
  }

  DirectHttpReply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.headers = {{"Access-Control-Allow-Origin", "*"},
                   {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, DELETE"},
                   {"Access-Control-Allow-Headers", "x-requested-with,content-type"}};
  std::string_view method = kUnknownMethod;
  try {
    reply.body = CheckAndDispatch(sys, methods, request, method);
  } catch (const std::exception& e) {
    // The reply keeps what was written before the failure: nothing.
    sys.LogMessage(e.what());
  } catch (...) {
    sys.LogMessage("unknown error");
  }

  const auto outcome = OutcomeOf(reply.body);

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
  sys.Metrics().CountRequest(method, outcome, seconds());
  return reply;
}

DirectHttpReply TSysPublic::DirectRequest(const DirectHttpRequest& pvRequest) {
  return RouteDirectRequest(*this, DirectMethods(), pvRequest);
}

}  // namespace torvik
