// The router end to end: a real server on a loopback port, real HTTP requests.

#include "direct/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <regex>
#include <thread>

#include "direct/http_server.h"
#include "testkit/direct_server.h"
#include "testkit/recording_observer.h"

namespace torvik {
namespace {

using testkit::DirectTestServer;
using testkit::Fields;
using testkit::HttpResult;

constexpr const char* kToken = DirectTestServer::kToken;

// Reads the body through Decoded() so that compressed replies parse like plain ones. A body that
// is not JSON, such as the reply to "test" or an empty one, makes the parse throw.
Json Envelope(const HttpResult& r) {
  return Json::parse(r.Decoded());
}

// Fields of a request from a phone that is logged in as operator 1024 with client token "C1".
Fields Phone(Fields extra) {
  Fields f{{"stoken", kToken}, {"tenantoperatorid", "1024"}, {"ctoken", "C1"}};
  // The extra fields go last, and the first occurrence of a name in a body counts, so they can add
  // to the three login fields but not replace them. Cases that need a wrong token therefore spell
  // out their fields in full.
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

class RouterTest : public ::testing::Test {
 protected:
  // Without this session a Phone() request would stop at -102005 and never reach the database and
  // method checks.
  void SetUp() override { server_.Sys().Sessions().Store({DirectTestServer::kServerID, 3, 1024, "C1"}); }
  DirectTestServer server_;
};

TEST_F(RouterTest, AnEmptyTokenMatchesNothing) {
  // A cloud login whose reply carried no token leaves the server without one: no request passes.
  server_.Sys().SetToken("");
  // A missing stoken and an empty one both arrive at the token check as empty text, the same as
  // the server's token here. Equality alone must not let them pass.
  for (const auto& fields : {Fields{{"method", "getBasicList"}, {"database", "db"}},
                             Fields{{"method", "getBasicList"}, {"stoken", ""}, {"database", "db"}}}) {
    EXPECT_EQ(Envelope(server_.Post(fields))["error_code"], -102003);
  }
  // Nor does a session stored without a client token.
  server_.Sys().SetToken(kToken);
  // The request below sends no ctoken, so both sides are empty again. The session is found, hence
  // the token error -102003 and not the session error -102005.
  server_.Sys().Sessions().Store({DirectTestServer::kServerID, 3, 2048, ""});
  const auto r = server_.Post(
      {{"method", "getBasicList"}, {"stoken", kToken}, {"tenantoperatorid", "2048"}, {"database", "db"}});
  EXPECT_EQ(Envelope(r)["error_code"], -102003);
}

TEST_F(RouterTest, ValuesFromOutsideCannotForgeLogLines) {
  const std::string forged = "1\r\n00:00:00:000[message]:FORGED";
  // The value is no whole number, so it ends up inside the conversion error that the router logs.
  // Its line break would start a second, made-up log line if it were written raw.
  server_.Post({{"method", "x"}, {"stoken", kToken}, {"tenantoperatorid", forged}});
  // 1,048,576 digits and an "x" fail the conversion as well; the size limit below shows that the
  // log does not take such a value at full length.
  server_.Post({{"method", "x"}, {"stoken", kToken}, {"tenantoperatorid", std::string(1 << 20, '7') + "x"}});
  bool seen = false;
  for (const auto& text : server_.Log().Texts()) {
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_LT(text.size(), 1000u);
    // The doubled backslashes look for the characters backslash, r, backslash, n in the log, not
    // for a real line break.
    seen = seen || text.find("1\\r\\n00:00:00:000[message]:FORGED") != std::string::npos;
  }
  EXPECT_TRUE(seen) << "the value is logged, written out";
}

TEST_F(RouterTest, TestMethodAnswersPlainTextWithTheTime) {
  // No stoken is sent: "test" is answered before the token check.
  const auto r = server_.Post({{"method", "test"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.Header("connection"), "close");
  EXPECT_EQ(r.Header("content-type"), "text/html; charset=utf-8");
  // regex_match needs the whole body to fit, so an envelope or text after the milliseconds would
  // fail here.
  EXPECT_TRUE(std::regex_match(
      r.body, std::regex("调用接口成功，当前时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}")))
      << r.body;
}

TEST_F(RouterTest, ChecksInOrder) {
  // Each case passes the checks that come before the one it is about. An unknown method without a
  // session gives -102005, because the method table decides last; with a session and a database it
  // gives -102004, the code that an empty method gets at the very start. The name "ClientLogin" is
  // compared with its case, so it enjoys none of the login's exemptions and fails for want of a
  // session.
  struct Case {
    const char* what;
    Fields fields;
    int code;
    const char* msg;
  } cases[] = {
      {"no method", Phone({{"database", "db"}}), -102004, "调用函数错误"},
      {"wrong server token",
       {{"method", "getBasicList"}, {"stoken", "nope"}},
       -102003,
       "用户凭证错误，请登录后再试"},
      {"no session",
       {{"method", "getBasicList"}, {"stoken", kToken}, {"database", "db"}},
       -102005,
       "登录信息错误"},
      {"operator id 0",
       {{"method", "x"}, {"stoken", kToken}, {"tenantoperatorid", "0"}},
       -102005,
       "登录信息错误"},
      {"negative operator id",
       {{"method", "x"}, {"stoken", kToken}, {"tenantoperatorid", "-1024"}},
       -102005,
       "登录信息错误"},
      {"unknown method without session", {{"method", "nosuch"}, {"stoken", kToken}}, -102005, "登录信息错误"},
      {"login spelled with a capital",
       {{"method", "ClientLogin"}, {"stoken", kToken}},
       -102005,
       "登录信息错误"},
      {"wrong client token",
       {{"method", "x"}, {"stoken", kToken}, {"tenantoperatorid", "1024"}, {"ctoken", "C2"}},
       -102003,
       "用户凭证错误，请登录后再试"},
      {"no database", Phone({{"method", "getBasicList"}}), -102006, "数据库错误"},
      {"unknown method", Phone({{"method", "nosuch"}, {"database", "db"}}), -102004, "调用函数错误"},
      {"database list needs a session",
       {{"method", "getDBList"}, {"stoken", kToken}},
       -102005,
       "登录信息错误"},
      {"database not listed", Phone({{"method", "getBasicList"}, {"database", "other"}}), -102009,
       "帐套不存在或帐套版本错误，请重新选择帐套"},
      {"the server's own database", Phone({{"method", "getUserList"}, {"database", "master"}}), -102009,
       "帐套不存在或帐套版本错误，请重新选择帐套"},
  };
  for (const auto& c : cases) {
    const auto r = server_.Post(c.fields);
    ASSERT_EQ(r.status, 200) << c.what;
    const auto env = Envelope(r);
    EXPECT_EQ(env["error_code"], c.code) << c.what;
    EXPECT_EQ(env["msg"], c.msg) << c.what;
    // A refusal holds error_code and msg and nothing else.
    EXPECT_EQ(env.size(), 2u) << c.what;
  }
}

TEST_F(RouterTest, WhatIsAnsweredAtOnceIsAnsweredAsOnAHandlerThread) {
  // The router run directly, both ways, on the same request.
  struct Case {
    const char* what;
    std::string target;
    Fields fields;
    std::string acceptEncoding;
    // True when CheckRequest decides the reply or throws, or when the picture route refuses from
    // memory. False once a request gets past that, since the database list, a handler or a picture
    // lookup comes next. A change that moves a check across this border must change the flag of
    // its case too.
    bool atOnce;
  } cases[] = {
      {"no method", "/", Phone({{"database", "db"}}), "", true},
      {"wrong server token", "/", {{"method", "getBasicList"}, {"stoken", "nope"}}, "", true},
      {"no session", "/", {{"method", "getBasicList"}, {"stoken", kToken}, {"database", "db"}}, "gzip", true},
      {"wrong client token",
       "/",
       {{"method", "x"}, {"stoken", kToken}, {"tenantoperatorid", "1024"}, {"ctoken", "C2"}},
       "",
       true},
      {"no database", "/", Phone({{"method", "getBasicList"}}), "deflate", true},
      {"unknown method", "/?database=db", Phone({{"method", "nosuch"}}), "", true},
      {"integer that is not a number", "/", {{"method", "x"}, {"tenantoperatorid", "abc"}}, "", true},
      {"picture without token", "/image?d=db&b=308&i=0&k=00001", {}, "", true},
      {"picture with a wrong token", "/image?d=db&b=308&t=x&i=0&k=00001", {}, "", true},
      {"picture to look up", std::string("/image?d=db&b=308&t=") + kToken + "&i=0&k=00001", {}, "", false},
      {"database to check", "/", Phone({{"method", "getBasicList"}, {"database", "other"}}), "", false},
      {"a method to run", "/", Phone({{"method", "getBasicList"}, {"database", "db"}}), "", false},
      {"login", "/", {{"method", "clientLogin"}, {"stoken", kToken}}, "", false},
      {"database list", "/", Phone({{"method", "getDBList"}}), "", false},
  };
  auto& sys = server_.Sys();
  for (const auto& c : cases) {
    const std::string body = testkit::FormEncode(c.fields);
    const DirectHttpRequest request{c.target, "application/x-www-form-urlencoded", c.acceptEncoding, body};
    const auto atOnce = RouteDirectRequestAtOnce(sys, DirectMethods(), request);
    ASSERT_EQ(atOnce.has_value(), c.atOnce) << c.what;
    // For these the quick path must stay silent; running them in full would call real handlers,
    // and there is nothing to compare with.
    if (!atOnce) continue;
    // Both paths end in CheckedReply for the non-picture cases, so even the compressed bodies and
    // the order of the headers have to agree.
    const auto onThread = RouteDirectRequest(sys, DirectMethods(), request);
    EXPECT_EQ(atOnce->body, onThread.body) << c.what;
    EXPECT_EQ(atOnce->headers, onThread.headers) << c.what;
    EXPECT_EQ(atOnce->contentType, onThread.contentType) << c.what;
    EXPECT_EQ(atOnce->status, onThread.status) << c.what;
  }
  // "test" stays out of the table because its reply carries the time in milliseconds and two calls
  // would differ. Only the fixed start of the text is compared.
  const DirectHttpRequest test{"/?method=test", "", "", ""};
  EXPECT_TRUE(RouteDirectRequestAtOnce(sys, DirectMethods(), test)->body.starts_with("调用接口成功"));
}

TEST_F(RouterTest, TokenErrorIsLoggedWithoutTheTokens) {
  server_.Post({{"method", "x"}, {"stoken", "WRONG-TOKEN-VALUE"}});
  EXPECT_TRUE(server_.Log().Contains("TOKEN ERROR"));
  // Neither the token sent nor the server's own may show up in any log entry, not just in the one
  // about the error.
  for (const auto& text : server_.Log().Texts()) {
    EXPECT_EQ(text.find("WRONG-TOKEN-VALUE"), std::string::npos);
    EXPECT_EQ(text.find(kToken), std::string::npos);
  }
}

TEST_F(RouterTest, CorsHeadersOnEveryCheckedReplyWhateverTheVerb) {
  for (const char* verb : {"POST", "GET", "OPTIONS", "DELETE"}) {
    testkit::HttpRequest req;
    req.verb = verb;
    // The request has no stoken, and the token check comes before an unknown method is refused, so
    // the expected code is -102003. OPTIONS gets no special answer: it runs through the same
    // checks.
    req.target = "/?method=nosuch";
    const auto r = testkit::Send(server_.Port(), req);
    EXPECT_EQ(r.status, 200) << verb;
    EXPECT_EQ(r.Header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.Header("access-control-allow-methods"), "POST, GET, OPTIONS, DELETE");
    EXPECT_EQ(r.Header("access-control-allow-headers"), "x-requested-with,content-type");
    EXPECT_EQ(Envelope(r)["error_code"], -102003) << verb;
  }
}

TEST_F(RouterTest, CompressionByAcceptEncoding) {
  struct Case {
    // gzip wins over deflate in whichever order the phone names them. "GZIP" in capitals is not
    // recognised, and the reply goes out uncompressed.
    const char* accept;
    const char* encoding;
  } cases[] = {
      {"gzip, deflate", "gzip"}, {"deflate, gzip", "gzip"}, {"deflate", "deflate"}, {"GZIP", ""}, {"", ""}};
  for (const auto& c : cases) {
    Fields headers;
    // The last case sends no Accept-Encoding header at all, not an empty one.
    if (*c.accept) headers.emplace_back("Accept-Encoding", c.accept);
    const auto r = server_.Post({{"method", "nosuch"}}, "", headers);
    EXPECT_EQ(r.Header("content-encoding"), c.encoding) << c.accept;
    EXPECT_EQ(Envelope(r)["error_code"], -102003) << c.accept;
    if (!*c.encoding) {
      // A missing Content-Encoding header does not prove that the bytes are plain; the opening
      // brace of the envelope does.
      EXPECT_EQ(r.body.front(), '{');
    }
  }
}

TEST_F(RouterTest, ImagePathsBypassEverything) {
  // The route is chosen by the prefix "/image", so "/images/x.png" lands there as well.
  for (const char* target : {"/image?d=db&b=308&t=x&i=0&k=00001", "/images/x.png"}) {
    testkit::HttpRequest req;
    req.verb = "GET";
    req.target = target;
    req.headers = {{"Accept-Encoding", "gzip"}};
    const auto r = testkit::Send(server_.Port(), req);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.Header("content-type"), "image/jpeg") << target;
    EXPECT_EQ(r.body, "") << target;
    // Picture replies do not pass through CheckedReply, which adds the CORS headers and
    // compresses. The gzip offered above is therefore ignored.
    EXPECT_EQ(r.Header("access-control-allow-origin"), "") << target;
    EXPECT_EQ(r.Header("content-encoding"), "") << target;
  }
}

TEST_F(RouterTest, IntegerThatIsNotANumberEndsWithAnEmptyBody) {
  // The parameters are read before the method is looked at, so a bad integer spoils even "test".
  for (const char* value : {"abc", ""}) {
    const auto r =
        server_.Post({{"method", "test"}, {"tenantoperatorid", value}}, "", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "") << value;
    // The phone accepts gzip, but an empty body is left alone: compressing it would turn nothing
    // into a few bytes of gzip header.
    EXPECT_EQ(r.Header("content-encoding"), "");
  }
  EXPECT_TRUE(server_.Log().Contains("'abc' is not a valid integer value"));
}

TEST(RouterLoggedOut, EveryRequestButPicturesGetsNotLoggedIn) {
  // Without a cloud login the server id is below 1, which CheckRequest tests before it reads any
  // parameter.
  DirectTestServer server(/*loggedIn=*/false);
  for (const auto& fields :
       {Fields{{"method", "test"}}, Fields{{"method", "tenantoperatorid=abc"}}, Fields{}}) {
    const auto env = Envelope(server.Post(fields));
    EXPECT_EQ(env["error_code"], -102007);
    EXPECT_EQ(env["msg"], "服务端未登录");
  }
  // The integer conversion comes after the login check, so it does not fail here.
  EXPECT_EQ(Envelope(server.Post({{"tenantoperatorid", "abc"}}))["error_code"], -102007);
  testkit::HttpRequest img;
  img.verb = "GET";
  // The picture route branches off before the login check, so it still answers as a picture.
  img.target = "/images/x.png";
  EXPECT_EQ(testkit::Send(server.Port(), img).Header("content-type"), "image/jpeg");
}

// A router with a method table of its own, behind a real server, to see what handlers receive.
class DispatchTest : public ::testing::Test {
 protected:
  // Sends back what the router handed to the handler, so that a test can read it from the reply. A
  // null session shows as -1; only clientLogin can get this far without one.
  static std::string Echo(DirectCall& call) {
    Json out = Json::object();
    out["database"] = call.params.database;
    out["operatorid"] = call.params.operatorid;
    out["companyid"] = call.params.companyid;
    out["tenantid"] = call.params.tenantid;
    out["data"] = call.qparam.Root();
    out["session"] = call.session ? call.session->TenantOperatorID : -1;
    return out.dump();
  }
  // The exception passes through CheckAndDispatch, which first writes the journal entry with an
  // empty body, and ends in RouteDirectRequest's catch.
  static std::string Throw(DirectCall&) { throw std::runtime_error("处理失败"); }
  // A reply far larger than a socket's send buffer: lines "0000000\n", "0000001\n", ...
  static std::string BigText() {
    std::string out;
    char line[16];
    // Seven digits and the line feed make 8 characters, the count snprintf returns, so the
    // terminating zero is not appended. The highest number, 1048575, still fits the seven digits.
    for (int i = 0; i < kBigLines; ++i) out.append(line, std::snprintf(line, sizeof line, "%07d\n", i));
    return out;
  }
  static std::string Big(DirectCall&) { return BigText(); }
  // Waits until `released` (at most 20 s).
  static std::string Hold(DirectCall&) {
    for (int i = 0; i < 2000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return "held";
  }
  // Shared by the whole test program and not reset by SetUp, so a test that uses "hold" must clear
  // it first. Atomic because the test's thread sets it while handler threads read it.
  static inline std::atomic<bool> released{false};
  static constexpr int kBigLines = 1 << 20;
  // clientLogin and getDBList are present under their real names because the router compares those
  // names to grant exemptions from the session and database checks.
  static constexpr DirectMethod kMethods[] = {{"echo", &Echo},  {"clientLogin", &Echo}, {"getDBList", &Echo},
                                              {"boom", &Throw}, {"big", &Big},          {"hold", &Hold}};

  void SetUp() override {
    sys_.Sessions().Store({DirectTestServer::kServerID, 3, 1024, "C1"});
    HttpServer::Options options;
    options.address = "127.0.0.1";
    // Port 0 lets the system pick a free one; Raw asks BoundPort() for it.
    options.port = 0;
    // The tests with stalled clients and held threads count on this number; the latter starts
    // exactly four holders.
    options.handlerThreads = 4;
    options.readTimeout = std::chrono::milliseconds(1500);  // long enough for a loaded machine
    // The limits fit the cases in BadHttpIsRefusedAndTheServerKeepsServing: a header of 10,000
    // characters exceeds 8192, and a declared body of 2,000,000 bytes exceeds 1,048,576.
    options.headerLimit = 8 * 1024;
    options.bodyLimit = 1024 * 1024;
    server_.Start(options);
  }
  Json Call(const Fields& body, const std::string& query = {}) {
    const auto r = Raw(body, query);
    // An empty body would only make the parse below throw; the captured log tells why the router
    // gave no reply.
    if (r.body.empty())
      ADD_FAILURE() << "empty reply; log: " << ::testing::PrintToString(base_.Log().Texts());
    return Json::parse(r.body);
  }
  HttpResult Raw(const Fields& body, const std::string& query = {}) {
    testkit::HttpRequest req;
    // The caller supplies the question mark, as in "?tenantid=5".
    req.target = "/" + query;
    req.body = testkit::FormEncode(body);
    return testkit::Send(server_.BoundPort(), req);
  }

  DirectTestServer base_;  // a logged-in service object with its log captured
  TSysPublic& sys_ = base_.Sys();
  // Declared last and so destroyed first: its callbacks use sys_, which refers into base_. The
  // first callback is the full route, the last one the attempt to answer without a handler thread.
  HttpServer server_{
      [this](const DirectHttpRequest& r) { return RouteDirectRequest(sys_, kMethods, r); },
      {},
      [this](const DirectHttpRequest& r) { return RouteDirectRequestAtOnce(sys_, kMethods, r); }};
};

TEST_F(DispatchTest, HandlerReceivesTheDecodedParameters) {
  const auto out = Call(Phone({{"method", "echo"},
                               {"database", "账套A"},
                               {"operatorid", ""},
                               {"data", R"({"Name":"李","n":[1,2]})"}}),
                        "?operatorid=&companyid=00009&tenantid=5");
  EXPECT_EQ(out["database"], "账套A");
  EXPECT_EQ(out["operatorid"], "")
      << "an empty body field beats the default; an empty query field is skipped";
  EXPECT_EQ(out["companyid"], "00009");
  EXPECT_EQ(out["tenantid"], 5);
  // The member name comes back as "Name": the tree keeps the case the phone sent.
  EXPECT_EQ(out["data"], Json::parse(R"({"Name":"李","n":[1,2]})"));
  EXPECT_EQ(out["session"], 1024);

  const auto defaults = Call(Phone({{"method", "echo"}, {"database", "db"}}));
  EXPECT_EQ(defaults["operatorid"], "00000");
  EXPECT_EQ(defaults["companyid"], "00001");
}

TEST_F(DispatchTest, AReplyLargerThanTheSendBufferArrivesWhole) {
  const auto r = Raw(Phone({{"method", "big"}, {"database", "db"}}));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 8u * kBigLines);
  // EXPECT_EQ would print both texts, 8,388,608 bytes each, when they differ.
  EXPECT_TRUE(r.body == BigText()) << "every byte in order";
}

TEST_F(DispatchTest, DataThatIsNotAnObjectOrArrayIsAnEmptyTree) {
  // "42" and "\"s\"" are valid JSON but neither object nor array; the other two do not parse. None
  // of them refuses the request, so a handler sees the same tree as for "{}".
  for (const char* data : {"not json", "42", "\"s\"", "{broken"}) {
    EXPECT_EQ(Call(Phone({{"method", "echo"}, {"database", "db"}, {"data", data}}))["data"], Json::object())
        << data;
  }
}

TEST_F(DispatchTest, LoginNeedsNoSessionAndDatabaseListNoDatabase) {
  // No tenantoperatorid is sent, so the lookup uses 0 and finds no session. The login runs all the
  // same, and without a database.
  EXPECT_EQ(Call({{"method", "clientLogin"}, {"stoken", kToken}})["session"], -1);
  EXPECT_EQ(Call(Phone({{"method", "getDBList"}}))["database"], "");
  EXPECT_EQ(Call({{"method", "getDBList"}, {"stoken", kToken}})["error_code"], -102005);
}

TEST_F(DispatchTest, HandlersReachOnlyTheDatabasesTheListShows) {
  struct Case {
    // The cloud's list narrows the listed databases and cannot widen them: "nope" opens nothing,
    // and "db" is refused while only "账套A" is named. Names match in any case, and the blank after
    // the comma in "DB, 账套A" does not count.
    const char* cloudList;  // the cloud's list; empty: every listed database
    const char* database;
    bool reached;
  } cases[] = {
      {"", "db", true},          {"", "DB", true},      {"", "账套A", true},      {"", "other", false},
      {"", "master", false},     {"", "MASTER", false}, {"账套A", "账套A", true}, {"账套A", "db", false},
      {"DB, 账套A", "db", true}, {"nope", "db", false},
  };
  for (const auto& c : cases) {
    sys_.SetDBList(c.cloudList);
    const auto out = Call(Phone({{"method", "echo"}, {"database", c.database}}));
    if (c.reached) {
      // The handler gets the name as the phone spelled it: "DB" stays "DB", although the check
      // ignores case.
      EXPECT_EQ(out["database"], c.database) << c.cloudList << " / " << c.database;
    } else {
      EXPECT_EQ(out["error_code"], -102009) << c.cloudList << " / " << c.database;
      EXPECT_EQ(out["msg"], "帐套不存在或帐套版本错误，请重新选择帐套");
    }
  }
}

TEST_F(DispatchTest, LoginGetsTheSessionWhenThereIsOne) {
  // No ctoken is sent, which for another method would mean -102003. The login skips that check and
  // still receives the session found for operator 1024.
  EXPECT_EQ(Call({{"method", "clientLogin"}, {"stoken", kToken}, {"tenantoperatorid", "1024"}})["session"],
            1024);
  EXPECT_EQ(Call({{"method", "clientLogin"}, {"stoken", kToken}, {"tenantoperatorid", "99"}})["session"], -1);
}

TEST_F(DispatchTest, EscapingExceptionIsLoggedAndTheBodyStaysEmpty) {
  const auto r = Raw(Phone({{"method", "boom"}, {"database", "db"}}));
  // The status stays 200 after a failed handler, so a phone can tell it only by the empty body.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(base_.Log().Contains("处理失败"));
}

TEST_F(DispatchTest, BadHttpIsRefusedAndTheServerKeepsServing) {
  const int port = server_.BoundPort();
  struct Case {
    const char* what;
    std::string bytes;
    // 0 means that the connection ends without any HTTP status, as when the read timeout expires
    // on an unfinished request.
    int status;
  } cases[] = {
      {"garbage", "THIS IS NOT HTTP\r\n\r\n", 400},
      {"bad header line", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"header too large", "GET / HTTP/1.1\r\nX-Big: " + std::string(10000, 'a') + "\r\n\r\n", 431},
      {"body too large", "POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n" + std::string(100, 'a'), 413},
      {"half a request times out", "GET /?method=test HTTP/1.1\r\nHost: x\r\n", 0},
      {"nothing at all", "", 0},
  };
  for (const auto& c : cases) {
    // In the "body too large" case only 100 of the 2,000,000 announced bytes are sent, so the 413
    // has to come from Content-Length alone, not from counting what arrives.
    const auto r = testkit::SendRaw(port, c.bytes, 6000);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(r.closed) << c.what << ": the server must close the connection";
  }
  EXPECT_EQ(Call(Phone({{"method", "echo"}, {"database", "db"}}))["database"], "db");
}

TEST_F(DispatchTest, StalledClientsDoNotHoldHandlerThreads) {
  // Twenty silent connections against four handler threads: requests still go through.
  namespace asio = boost::asio;
  asio::io_context ioc;
  std::vector<asio::ip::tcp::socket> stalled;
  for (int i = 0; i < 20; ++i) {
    auto& s = stalled.emplace_back(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server_.BoundPort())});
    // The odd ten stop after 2 of their 10 body bytes, and the even ten never send a byte, so both
    // waiting for a header and waiting for a body are covered.
    if (i % 2) asio::write(s, asio::buffer(std::string("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nab")));
  }
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Call(Phone({{"method", "echo"}, {"database", "db"}}))["database"], "db");
}

TEST_F(DispatchTest, RefusalsAndTestNeedNoFreeHandlerThread) {
  released = false;
  std::vector<std::thread> holders;
  for (int i = 0; i < 4; ++i)
    holders.emplace_back([&] {
      EXPECT_EQ(Raw(Phone({{"method", "hold"}, {"database", "db"}})).body, "held");
    });
  // Waits at most 500 times 10 ms, 5 s, well within the 20 s that Hold keeps its thread.
  for (int i = 0; i < 500 && server_.Load().busy < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // With a thread still free, the requests below could be served by it and would prove nothing.
  ASSERT_EQ(server_.Load().busy, 4) << "every handler thread holds a request";

  EXPECT_TRUE(Raw({{"method", "test"}}).body.starts_with("调用接口成功"));
  EXPECT_EQ(Call({{"method", "echo"}, {"stoken", "nope"}})["error_code"], -102003);
  EXPECT_EQ(Call(Phone({{"method", "echo"}}))["error_code"], -102006);
  EXPECT_EQ(Call(Phone({{"method", "nosuch"}, {"database", "db"}}))["error_code"], -102004);
  // Still four: the replies above came while every handler thread was held, not after one had been
  // let go.
  EXPECT_EQ(server_.Load().busy, 4);

  // Has to precede the joins, which would otherwise wait until Hold gives up by itself.
  released = true;
  for (auto& t : holders) t.join();
  EXPECT_EQ(Call(Phone({{"method", "echo"}, {"database", "db"}}))["database"], "db");
}

// Opening and closing the service.
class DirectServiceTest : public ::testing::Test {
 protected:
  DirectTestServer server_;
  TSysPublic& sys_ = server_.Sys();
};

TEST_F(DirectServiceTest, OpeningWhileOpenDoesNothingAndKeepsSessions) {
  sys_.Sessions().Store({7, 1, 5, "c"});
  const auto before = server_.Log().Texts().size();
  // The fixture's service is open already, so this call must neither log nor start afresh; a fresh
  // start would drop the session stored above.
  sys_.ChangeDirectService(true);
  EXPECT_EQ(server_.Log().Texts().size(), before);
  EXPECT_EQ(sys_.Sessions().Size(), 1u);
}

TEST_F(DirectServiceTest, CloseAndReopenDropSessionsAndLog) {
  sys_.Sessions().Store({7, 1, 1024, "C1"});
  sys_.ChangeDirectService(false);
  EXPECT_FALSE(sys_.DirectServiceOpen());
  EXPECT_EQ(sys_.Sessions().Size(), 0u);
  // Stored while the service is closed, so that the count of 0 after reopening shows that opening
  // clears the table as well as closing.
  sys_.Sessions().Store({7, 1, 1024, "C1"});
  sys_.ChangeDirectService(true);
  ASSERT_TRUE(sys_.DirectServiceOpen());
  EXPECT_EQ(sys_.Sessions().Size(), 0u);
  // The phone still sends its old client token "C1", but its session is gone and it has to log in
  // again.
  const auto env = Envelope(server_.Post(Phone({{"method", "x"}, {"database", "db"}})));
  EXPECT_EQ(env["error_code"], -102005);
  const auto texts = server_.Log().Texts();
  EXPECT_THAT(texts, ::testing::Contains("尝试关闭直连服务"));
  EXPECT_THAT(texts, ::testing::Contains("尝试打开直连服务"));
  EXPECT_THAT(texts, ::testing::Contains("操作成功，端口：0"));
}

TEST_F(DirectServiceTest, RefusesToOpenWithoutLoginOrAddress) {
  struct Case {
    int serverId;
    const char* url;
    const char* logged;
  } cases[] = {{0, "127.0.0.1", "请登录后再试"},
               {-1, "127.0.0.1", "请登录后再试"},
               {7, "", "请设置直连地址再打开直连服务"}};
  for (const auto& c : cases) {
    // Opening an open service does nothing, so each case has to start from a closed one to reach
    // the check.
    sys_.ChangeDirectService(false);
    sys_.SetServerID(c.serverId);
    sys_.SetDirectUrl(c.url);
    sys_.ChangeDirectService(true);
    EXPECT_FALSE(sys_.DirectServiceOpen()) << c.logged;
    EXPECT_EQ(server_.Log().Texts().back(), c.logged);
  }
}

TEST_F(DirectServiceTest, PortInUseIsLoggedAndTheServiceStaysClosed) {
  // The fixture's own service holds this port, so the second service object below must fail to
  // bind it.
  const int taken = sys_.DirectServiceBoundPort();
  testkit::TempDir dir;
  TSysPublicOptions options;
  options.dataPath = dir.Path();
  options.settings.Set("ListenAddress", "127.0.0.1");
  TSysPublic other(std::move(options));
  testkit::CapturedLog log(other.Log());
  other.SetServerID(1);
  other.SetDirectUrl("127.0.0.1");
  other.SetDirectPort(taken);
  other.ChangeDirectService(true);
  EXPECT_FALSE(other.DirectServiceOpen());
  // The system's own text for it ("Address already in use" on Linux).
  const auto inUse = boost::system::error_code(boost::asio::error::address_in_use).message();
  EXPECT_EQ(log.Texts().back(), "打开直连服务失败：" + inUse);
}

TEST(DirectServiceSettings, BoundsComeFromTheSettingsAndBadOnesKeepTheServiceClosed) {
  struct Case {
    const char* name;
    const char* value;
    // False for a value below 1 or one that is not a number. Such a setting is not replaced by a
    // default: the service stays closed and the log names the setting.
    bool opens;
  } cases[] = {
      {"DirectMaxConnections", "0", false},
      {"DirectMaxQueued", "many", false},
      {"DirectBodyMemory", "-1", false},
      {"DirectMaxConnections", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    testkit::TempDir dir;
    TSysPublicOptions options;
    options.dataPath = dir.Path();
    options.settings.Set("ListenAddress", "127.0.0.1");
    options.settings.Set(c.name, c.value);
    TSysPublic sys(std::move(options));
    testkit::CapturedLog log(sys.Log());
    sys.SetServerID(1);
    sys.SetDirectUrl("127.0.0.1");
    sys.SetDirectPort(0);
    sys.ChangeDirectService(true);
    ASSERT_EQ(sys.DirectServiceOpen(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(log.Texts().back(),
                "打开直连服务失败：" + std::string(c.name) + " must be a whole number of 1 or more");
      continue;
    }
    // One connection open, in the middle of its request: the next one is refused.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket held(io);
    held.connect({boost::asio::ip::make_address("127.0.0.1"),
                  static_cast<unsigned short>(sys.DirectServiceBoundPort())});
    // The blank line that ends the header is missing, so the server keeps waiting and the
    // connection stays counted.
    boost::asio::write(held, boost::asio::buffer(std::string_view("GET /?method=test HTTP/1.1\r\n")));
    // The client's connect can return before the server has counted the connection. Without the
    // wait, the next request might take the one free place and get a normal reply.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         sys.DirectServiceLoad().connections < 1 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The limit is 1 and the held connection uses it up, so this complete request is turned away
    // with 503.
    EXPECT_EQ(testkit::SendRaw(sys.DirectServiceBoundPort(), "GET /?method=test HTTP/1.1\r\n\r\n").status,
              503);
    sys.ChangeDirectService(false);
  }
}

TEST_F(DirectServiceTest, OpenAndCloseNotifyCodeThree) {
  testkit::RecordingObserver observer;
  sys_.SetObserver(&observer);
  sys_.ChangeDirectService(false);
  // Closing a closed service changes nothing and notifies nobody, which is why three calls give
  // two codes.
  sys_.ChangeDirectService(false);
  sys_.ChangeDirectService(true);
  // The observer is a local and dies before the fixture's service, which must not keep a pointer
  // to it.
  sys_.SetObserver(nullptr);
  EXPECT_EQ(observer.Codes(), (std::vector<int>{3, 3}));
}

}  // namespace
}  // namespace torvik
