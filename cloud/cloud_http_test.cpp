// The cloud HTTP client's redirects against scripted servers: where the body may go.

#include "cloud/cloud_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit/fake_http_server.h"

namespace torvik::cloud {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeReply;
using testkit::HttpReply;
using testkit::RecordedRequest;

constexpr const char* kSecretBody = R"({"name":"80001","password":"PASS-WORD-1"})";

// The extra header carries its own line end.
FakeReply Moved(int status, const std::string& location) {
  return {HttpReply(status, "", "text/plain", "Location: " + location + "\r\n")};
}

// Each case posts to /start on its own home server, which redirects to the case's location. What
// both servers recorded then shows whether the target was asked, with which verb and with what
// body.
TEST(CloudHttpRedirects, TheBodyGoesOnlyWhereTheRequestWasSent) {
  // Another origin: the same host on another port.
  FakeHttpServer elsewhere([](const RecordedRequest&) { return FakeReply{HttpReply(200, "elsewhere")}; });
  // A null answer stands for an expected throw. In these cases it goes with a null verbThere,
  // since a refused target must not be contacted at all.
  struct Case {
    const char* what;
    int status;
    std::string location;   // "/..." on the first server, or a full address
    const char* answer;     // the reply body; nullptr: Post throws
    const char* verbThere;  // how the target was asked; nullptr: it was not
    bool bodyThere;
  } cases[] = {
      {"307 on the same server", 307, "/same", "here", "POST", true},
      {"308 on the same server", 308, "/same", "here", "POST", true},
      {"307 to another server", 307, elsewhere.Url() + "/x", nullptr, nullptr, false},
      {"308 to another server", 308, elsewhere.Url() + "/x", nullptr, nullptr, false},
      {"302 to another server", 302, elsewhere.Url() + "/x", "elsewhere", "GET", false},
      {"303 on the same server", 303, "/same", "here", "GET", false},
      {"301 to another server", 301, elsewhere.Url() + "/x", "elsewhere", "GET", false},
      {"to another protocol", 302, "ftp://127.0.0.1/x", nullptr, nullptr, false},
      {"to a file", 307, "file:///etc/passwd", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    FakeHttpServer home([&](const RecordedRequest& r) {
      // Matches by prefix because the recorded target may carry the query, as in "/start?k=v". Any
      // other path is the redirect's target and gets the final answer.
      return r.target.starts_with("/start") ? Moved(c.status, c.location) : FakeReply{HttpReply(200, "here")};
    });
    // `elsewhere` serves all cases and its record keeps growing, so only requests past this count
    // belong to the current case. The 301 case starts at 1, left by the 302 case.
    const std::size_t elsewhereBefore = elsewhere.Requests().size();
    std::vector<std::string> redirects;
    CloudHttpOptions options;
    options.onRedirect = [&](const std::string& from, const std::string& to) {
      redirects.push_back(from + " " + to);
    };
    // Declared before the client so that it is destroyed after it, as the shared cookie handle
    // needs.
    CookieJar jar;
    CloudHttpClient client(jar, options);
    if (c.answer) {
      EXPECT_EQ(client.Post(home.Url() + "/start?k=v", kSecretBody, "application/json"), c.answer) << c.what;
      // Stops the test here if the count differs, since redirects[0] is read next.
      ASSERT_EQ(redirects.size(), 1u) << c.what;
      // The space after "/start" is the separator added by the callback, so a leftover "?k=v"
      // would break the match.
      EXPECT_THAT(redirects[0],
                  ::testing::StartsWith("http://127.0.0.1:" + std::to_string(home.Port()) + "/start "))
          << "logged without the query: " << c.what;
    } else {
      EXPECT_THROW(client.Post(home.Url() + "/start", kSecretBody, "application/json"), std::runtime_error)
          << c.what;
      EXPECT_TRUE(redirects.empty()) << c.what;
    }
    // Every request after the first, wherever it went.
    auto after = home.Requests();
    // The first entry is the original POST to /start, which all cases send to `home`.
    after.erase(after.begin());
    const auto there = elsewhere.Requests();
    after.insert(after.end(), there.begin() + static_cast<std::ptrdiff_t>(elsewhereBefore), there.end());
    // The throw alone would not prove the refusal came in time; an empty record shows that nothing
    // was sent to the target.
    if (!c.verbThere) {
      EXPECT_TRUE(after.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(after.size(), 1u) << c.what;
    EXPECT_EQ(after[0].verb, c.verbThere) << c.what;
    EXPECT_EQ(after[0].body, c.bodyThere ? kSecretBody : "") << c.what;
  }
}

TEST(CloudHttpRedirects, ALoopEnds) {
  // Every path answers with the same 307 to the same origin, so the body is kept on each hop and
  // only the redirect limit can stop the loop.
  FakeHttpServer loop([](const RecordedRequest&) { return Moved(307, "/again"); });
  CookieJar jar;
  CloudHttpClient client(jar, {});
  EXPECT_THROW(client.Post(loop.Url() + "/", "{}", "application/json"), std::runtime_error);
  // One original request plus ten followed redirects makes 11; the eleventh reply is the one that
  // throws.
  EXPECT_EQ(loop.Requests().size(), 1u + CloudHttpClient::kMaxRedirects);
}

}  // namespace
}  // namespace torvik::cloud
