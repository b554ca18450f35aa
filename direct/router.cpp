#include "direct/router.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "basic/basic_image.h"
#include "core/clock.h"
#include "core/token.h"
#include "db/odbc.h"
#include "direct/client_login.h"
#include "direct/compression.h"
#include "direct/write_journal.h"

namespace torvik {

namespace {

std::string TestReply() {
  return "调用接口成功，当前时间：" + FormatDateTimeMs(ToLocalTime(std::chrono::system_clock::now()));
}

// When a request began, on its thread: the metrics count its time and its database statements.
struct Started {
  std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now();
  std::uint64_t statements = db::StatementsSentByThisThread();

  void Count(TSysPublic& sys, std::string_view method, std::string_view outcome) const {
    sys.Metrics().CountRequest(method, outcome,
                               std::chrono::duration<double>(std::chrono::steady_clock::now() - time).count(),
                               db::StatementsSentByThisThread() - statements);
  }
};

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

// The checks that need nothing but memory, in their order.
struct Checked {
  std::optional<std::string> answer;  // set when the checks decide the reply
  DirectParams params;
  const DirectMethod* method = nullptr;  // the table's entry of the method named, if any
  TSessionTable::Found found;
};

// `methodName` becomes the method's name once it is known to be one of the table's (or "test").
// Throws for parameters that cannot be read.
Checked CheckRequest(TSysPublic& sys, std::span<const DirectMethod> methods, const DirectHttpRequest& request,
                     std::string_view& methodName) {
  Checked c;
  if (sys.ServerID() < 1) {
    c.answer = MakeDirectResult(kDirectNotLoggedIn, kMsgNotLoggedIn);
    return c;
  }
  c.params = ReadDirectParams(FormFields::Decode(request.target, request.contentType, request.body));
  const auto& params = c.params;

  const auto method = std::find_if(methods.begin(), methods.end(),
                                   [&](const DirectMethod& m) { return m.name == params.method; });
  if (method != methods.end()) {
    c.method = &*method;
    methodName = method->name;
  }
  const auto refuse = [&](int code, std::string_view msg) {
    c.answer = MakeDirectResult(code, msg);
    return std::move(c);
  };
  if (params.method == kMethodTest) {
    methodName = kMethodTest;
    c.answer = TestReply();
    return c;
  }
  if (params.method.empty()) return refuse(kDirectMethodError, kMsgMethodError);

  if (!TokenMatches(sys.Token(), params.stoken)) {
    sys.LogMessage("TOKEN ERROR");
    return refuse(kDirectTokenError, kMsgTokenError);
  }

  c.found = sys.Sessions().Find(params.tenantoperatorid, params.ctoken);
  if (params.method != kMethodClientLogin) {
    if (c.found.check == TSessionTable::Check::NoSession)
      return refuse(kDirectSessionError, kMsgSessionError);
    if (c.found.check == TSessionTable::Check::TokenMismatch)
      return refuse(kDirectTokenError, kMsgTokenError);
  }

  if (params.method != kMethodClientLogin && params.method != kMethodGetDBList && params.database.empty())
    return refuse(kDirectDatabaseError, kMsgDatabaseError);

  if (!c.method) return refuse(kDirectMethodError, kMsgMethodError);
  return c;
}

// The checks and the handler call. Returns the reply body; an exception leaves it to the caller.
std::string CheckAndDispatch(TSysPublic& sys, std::span<const DirectMethod> methods,
                             const DirectHttpRequest& request, std::string_view& methodName) {
  Checked checked = CheckRequest(sys, methods, request, methodName);
  if (checked.answer) return std::move(*checked.answer);
  const auto& params = checked.params;
  const DirectMethod& method = *checked.method;

  // A phone reaches only the databases getDBList shows it; the login checks its own.
  if (params.method != kMethodClientLogin && params.method != kMethodGetDBList &&
      !PhoneMayUseDatabase(sys, params.database))
    return MakeDirectResult(kDirectBadAccountDB, kMsgBadAccountDB);

  // Only now, for a request that passed every check: a tree can take ten times its text.
  const ParamTree qparam = ParamTree::Parse(params.data);
  DirectCall call{sys, params, qparam, checked.found.session};
  std::string body;
  try {
    body = method.handler(call);
  } catch (...) {
    Journal(sys, method.name, params, qparam, {});
    throw;
  }
  Journal(sys, method.name, params, qparam, body);
  return body;
}

// A reply with the router's headers for `body`, compressed as the phone accepts, and counted.
DirectHttpReply CheckedReply(TSysPublic& sys, const DirectHttpRequest& request, std::string body,
                             std::string_view method, const Started& started) {
  DirectHttpReply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.headers = {{"Access-Control-Allow-Origin", "*"},
                   {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, DELETE"},
                   {"Access-Control-Allow-Headers", "x-requested-with,content-type"}};
  reply.body = std::move(body);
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
  started.Count(sys, method, outcome);
  return reply;
}

}  // namespace

DirectHttpReply RouteDirectRequest(TSysPublic& sys, std::span<const DirectMethod> methods,
                                   const DirectHttpRequest& request) {
  const Started started;
  if (request.target.starts_with("/image")) {
    auto reply = DirectGetBasicImage(sys, request);  // basic/basic_image.cpp
    started.Count(sys, kImageRoute, reply.body.empty() ? "empty" : "image");
    return reply;
  }

  std::string_view method = kUnknownMethod;
  std::string body;
  try {
    body = CheckAndDispatch(sys, methods, request, method);
  } catch (const std::exception& e) {
    // The reply keeps what was written before the failure: nothing.
    sys.LogMessage(e.what());
  } catch (...) {
    sys.LogMessage("unknown error");
  }
  return CheckedReply(sys, request, std::move(body), method, started);
}

std::optional<DirectHttpReply> RouteDirectRequestAtOnce(TSysPublic& sys,
                                                        std::span<const DirectMethod> methods,
                                                        const DirectHttpRequest& request) {
  const Started started;
  if (request.target.starts_with("/image")) {
    auto reply = RefuseBasicImageAtOnce(sys, request);  // basic/basic_image.cpp
    if (reply) started.Count(sys, kImageRoute, "empty");
    return reply;
  }

  std::string_view method = kUnknownMethod;
  std::string body;
  try {
    Checked checked = CheckRequest(sys, methods, request, method);
    if (!checked.answer) return std::nullopt;
    body = std::move(*checked.answer);
  } catch (const std::exception& e) {
    sys.LogMessage(e.what());  // as RouteDirectRequest: an empty reply
  }
  return CheckedReply(sys, request, std::move(body), method, started);
}

DirectHttpReply TSysPublic::DirectRequest(const DirectHttpRequest& pvRequest) {
  return RouteDirectRequest(*this, DirectMethods(), pvRequest);
}

std::optional<DirectHttpReply> TSysPublic::DirectRequestAtOnce(const DirectHttpRequest& pvRequest) {
  return RouteDirectRequestAtOnce(*this, DirectMethods(), pvRequest);
}

}  // namespace torvik
