// What the router allocates for requests it refuses. This program counts every allocation of the
// thread that routes, so it has a test binary of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "direct/router.h"
#include "testkit/direct_server.h"
#include "testkit/http_client.h"

namespace {

thread_local std::size_t allocated = 0;

}  // namespace

// AddressSanitizer has its own allocation functions and checks that they pair up: there the test is
// skipped and nothing is replaced.
#ifndef __SANITIZE_ADDRESS__
namespace {

void* Counted(std::size_t size) noexcept {
  allocated += size;
  return std::malloc(size ? size : 1);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#endif

namespace torvik {
namespace {

using testkit::DirectTestServer;

DirectHttpReply Route(TSysPublic& sys, const std::string& body) {
  DirectHttpRequest request;
  request.target = "/";
  request.contentType = "application/x-www-form-urlencoded";
  request.body = body;
  return RouteDirectRequest(sys, DirectMethods(), request);
}

// A request that fails its checks costs little more than its own size, whatever its "data" holds:
// "data" becomes a tree only for a request that passed them.
TEST(RouterMemory, RefusedRequestsNeverParseTheirData) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "allocations are counted only without AddressSanitizer";
#endif
  DirectTestServer server;
  server.Sys().Sessions().Store({DirectTestServer::kServerID, 3, 1024, "C1"});
  std::string data = "[";
  while (data.size() < 4'000'000) data += "{\"a\":[1,2,{}]},";
  data += "1]";
  struct Case {
    const char* what;
    testkit::Fields fields;
    int code;
  } cases[] = {
      {"no server token", {{"method", "getBasicList"}}, -102003},
      {"no session", {{"method", "getBasicList"}, {"stoken", DirectTestServer::kToken}}, -102005},
      {"no database",
       {{"method", "getBasicList"},
        {"stoken", DirectTestServer::kToken},
        {"tenantoperatorid", "1024"},
        {"ctoken", "C1"}},
       -102006},
  };
  for (const auto& c : cases) {
    auto fields = c.fields;
    fields.emplace_back("data", data);
    const auto body = testkit::FormEncode(fields);
    allocated = 0;
    const auto reply = Route(server.Sys(), body);
    const auto cost = allocated;
    EXPECT_NE(reply.body.find(std::to_string(c.code)), std::string::npos) << c.what << ": " << reply.body;
    EXPECT_LT(cost, 4 * body.size()) << c.what << ": " << cost << " bytes allocated for a body of "
                                     << body.size();
  }
}

}  // namespace
}  // namespace torvik
