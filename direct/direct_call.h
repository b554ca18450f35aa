#pragma once
// What a direct-service handler receives, the method table's shape, and the one way handlers answer.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/sys_public.h"
#include "direct/param_tree.h"
#include "direct/reply.h"
#include "direct/request_params.h"
#include "direct/session_table.h"

namespace torvik {

// One request, checked by the router, as its handler sees it. Everything lives until the handler
// returns.
struct DirectCall {
  TSysPublic& sys;
  const DirectParams& params;  // database (pvDataBase), operatorid, companyid, tenant ids, tokens
  const ParamTree& qparam;     // pvQParam: the request's "data"
  const std::optional<TTorvikSession>& session;  // the phone's session, when it has one
};

// Returns the complete reply body (as a rule the envelope of AnswerDirect).
using DirectHandler = std::string (*)(DirectCall& call);

struct DirectMethod {
  std::string_view name;  // the request's "method", matched exactly
  DirectHandler handler;
};

// Every method the direct service answers (direct/method_table.cpp).
std::span<const DirectMethod> DirectMethods();

// The handler reply pattern. Runs `work(reply)` on a reply that starts as a failure ("错误信息",
// result null). An exception from `work` answers -102001 with its message (without rows it wrote),
// which is logged with `logType`. Objects the work borrowed through leases are back in their pools before the
// envelope is written. Returns the envelope's text.
template <class Work>
std::string AnswerDirect(TSysPublic& sys, std::string_view logType, Work&& work) {
  DirectReply reply;
  try {
    std::forward<Work>(work)(reply);
  } catch (const std::exception& e) {
    reply.Refuse(e.what());
    reply.rows.reset();  // rows of a failed work are no answer
    sys.LogMessage(e.what(), logType);
  }
  return MakeDirectResult(reply.error_code, reply.msg, std::move(reply.result), std::move(reply.rows));
}

}  // namespace torvik
