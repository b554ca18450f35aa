#pragma once
// The direct service's request router.

#include <span>

#include "direct/direct_call.h"
#include "direct/http_types.h"

namespace torvik {

inline constexpr std::string_view kMethodTest = "test";
inline constexpr std::string_view kMethodClientLogin = "clientLogin";
inline constexpr std::string_view kMethodGetDBList = "getDBList";

// Handles one request against `methods`: the image route, CORS headers, the server's cloud login,
// parameter decoding, "test", then the method, server token, session, client token and database
// checks, the handler, and compression by "Accept-Encoding". TSysPublic::DirectRequest calls it with
// DirectMethods(). Never throws.
DirectHttpReply RouteDirectRequest(TSysPublic& sys, std::span<const DirectMethod> methods,
                                   const DirectHttpRequest& request);

}  // namespace torvik
