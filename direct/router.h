#pragma once
// The direct service's request router.

#include <optional>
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

// The same reply as RouteDirectRequest for a request whose reply needs nothing but memory: "test", the
// refusals before the database check (not logged in, no method, server token, session, client token,
// no database, a method not in the table), parameters that cannot be read, and the picture route's
// refusals of an incomplete address or a wrong token. Nothing for any other request. Never blocks,
// never throws: the I/O threads answer these without waking a handler thread.
std::optional<DirectHttpReply> RouteDirectRequestAtOnce(TSysPublic& sys,
                                                        std::span<const DirectMethod> methods,
                                                        const DirectHttpRequest& request);

}  // namespace torvik
