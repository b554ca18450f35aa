// End-to-end tests of the cloud stand-in: the account API over HTTP, the relay over WebSocket, the
// state file, the config checks, the log, and the program itself.

#include "standin/cloud/cloud_standin.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// posix_spawn() takes the child's environment as an argument, and POSIX leaves the declaration of
// this variable to the program. Program passes it on unchanged.
extern char** environ;

namespace cloudstandin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Has to exceed the 3 s limit in ClientsThatStallAreDisconnected, which tells a server that hangs
// up from a client that stops waiting.
constexpr auto kClientPatience = 5s;

// Two accounts: 80001 with every setting, 80002 with only a few, so that the server's defaults apply.
Json TestConfig() {
  return Json::parse(R"({
    "api_port": 0, "relay_port": 0,
    "newest": {"ver": "1.0.2", "url": "http://127.0.0.1:8890/download/torvik-1.0.2"},
    "accounts": [
      {"name": "80001", "password": "demo123", "server_id": 101, "tenant_app_id": 3001, "tenant_no": "80001",
       "tenant_name": "演示商贸有限公司", "app_no": "A-3001",
       "settings": {"version": "VK", "dblist": "", "dburl": "127.0.0.1,25432", "dbusername": "postgres",
                    "dbpwd": "db-secret-1", "directport": 8891, "directurl": "127.0.0.1", "autodirecturl": false,
                    "mode": 1, "transferurl": "127.0.0.1", "transferport": 8893, "directautoopen": true,
                    "transferautoopen": true}},
      {"name": "80002", "password": "second-pass", "server_id": 102, "tenant_app_id": 3002,
       "settings": {"version": "VB", "dburl": "10.0.0.2,5432"}}
    ],
    "phones": [
      {"account": "80001", "tenant_id": 80001, "tenant_app_id": 3001, "tenant_operator_id": 1024,
       "ctoken": "PHONE-TOKEN-1024", "deviceid": "demo-phone"},
      {"account": "80002", "tenant_id": 80002, "tenant_app_id": 3002, "tenant_operator_id": 2048,
       "ctoken": "PHONE-TOKEN-2048"}
    ]})");
}

// Follows the iteration order of the object, so a comparison with ElementsAre checks the order of
// the members as well as their names.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

tcp::endpoint Loopback(std::uint16_t port) {
  return {asio::ip::make_address("127.0.0.1"), port};
}

// Runs one asynchronous operation of `io` to its end (the streams' deadlines bound it).
template <class Start>
beast::error_code Await(asio::io_context& io, Start start) {
  // Stays in place if run() returns without the handler having been called, so a lost completion
  // counts as a failure and not as success.
  beast::error_code result = asio::error::timed_out;
  start([&result](const beast::error_code& error, std::size_t) { result = error; });
  // The previous run() left the context stopped when it ran out of work. Without restart() the
  // next run() would return at once and the operation would look timed out.
  io.restart();
  io.run();
  return result;
}

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string contentType;
  std::string body;
};

// Connecting and writing are synchronous and throw on failure; only the wait for the answer has a
// deadline, because the stream's expiry applies to asynchronous operations alone. Each call opens
// a connection of its own.
HttpAnswer Post(std::uint16_t port, const std::string& target, const std::string& body,
                http::verb verb = http::verb::post) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(Loopback(port));
  http::request<http::string_body> request{verb, target, 11};
  request.set(http::field::host, "127.0.0.1");
  // Deliberately not a JSON type: the bodies sent here are JSON all the same, so every call also
  // checks that the server goes by the body and not by this header.
  request.set(http::field::content_type, "application/x-www-form-urlencoded; charset=utf-8");
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  stream.expires_after(kClientPatience);
  if (const auto error = Await(io, [&](auto done) { http::async_read(stream, buffer, response, done); })) {
    // The ASSERT macros need a function that returns void, so the failure is recorded here and the
    // caller gets status 0.
    ADD_FAILURE() << "no answer to " << target << ": " << error.message();
    return {};
  }
  return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]),
          response.body()};
}

// A body that is not JSON yields a discarded value instead of an exception, so the caller's own
// expectations report the failure.
Json Call(std::uint16_t port, const std::string& method, const Json& request) {
  const HttpAnswer answer = Post(port, "/App/" + method, request.dump());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
  return Json::parse(answer.body, nullptr, false);
}

// Sends `bytes` and collects what comes back until the server closes; `ending` tells how it ended.
std::string SendRaw(std::uint16_t port, const std::string& bytes, beast::error_code& ending) {
  // Works below HTTP, because the callers send requests that are malformed or incomplete and that
  // a client library would not produce.
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(Loopback(port));
  asio::write(stream.socket(), asio::buffer(bytes));
  std::string received;
  // Set once, ahead of the loop, so the 5 s cover the whole exchange and not each single read.
  stream.expires_after(kClientPatience);
  for (;;) {
    std::array<char, 4096> chunk;
    std::size_t got = 0;
    // The length of the answer is unknown, so it is read piecewise until an error ends it: end of
    // file when the server closes, beast::error::timeout when the deadline passes. The wrapper
    // handler saves the byte count, which Await() drops.
    ending = Await(io, [&](auto done) {
      stream.async_read_some(asio::buffer(chunk),
                             [&got, done](const beast::error_code& error, std::size_t n) {
                               got = n;
                               done(error, n);
                             });
    });
    received.append(chunk.data(), got);
    if (ending) return received;
  }
}

class RelayClient {
 public:
  // Connects and completes the WebSocket handshake before it returns. A refused handshake throws
  // boost::system::system_error, which RelayTakesWebSocketsOnTheRootOnly relies on.
  explicit RelayClient(std::uint16_t port, const std::string& target = "/") : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(Loopback(port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), target);
  }

  void Send(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }

  // The next text frame; empty when none came (`error()` tells why).
  std::optional<std::string> Receive() {
    beast::flat_buffer buffer;
    // Renewed for each frame, on the TCP layer below the WebSocket, so a client may wait up to 5 s
    // for every reply.
    beast::get_lowest_layer(ws_).expires_after(kClientPatience);
    // Reading also handles control frames: when the server sends a close, the read answers it and
    // ends with websocket::error::closed. A client that is not reading leaves the closing
    // handshake unfinished.
    error_ = Await(io_, [&](auto done) { ws_.async_read(buffer, done); });
    if (error_) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }

  const beast::error_code& error() const { return error_; }
  websocket::stream<beast::tcp_stream>& ws() { return ws_; }

 private:
  // Declared before the stream that is built on it, so it is constructed first and destroyed last.
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::error_code error_;
};

std::string RelayLogin(const std::string& name, const std::string& password) {
  Json frame;
  frame["method"] = "serverLogin";
  frame["name"] = name;
  frame["password"] = password;
  // The log test expects this version and the machine number below word for word.
  frame["version"] = "1.0.1";
  frame["machineno"] = "MACHINE-7";
  return frame.dump();
}

class LogCapture {
 public:
  Logger::Sink Sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    };
  }
  std::string All() const {
    std::lock_guard lock(mu_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp() overwrites the X's in place with a unique suffix, so the pattern has to be a
    // modifiable string. Runs side by side get separate directories.
    std::string pattern = (std::filesystem::temp_directory_path() / "cloud-standin-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class CloudStandinTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  void TearDown() override {
    standin_.reset();
    if (HasFailure()) std::cerr << "log of the stand-in:\n" << log_.All();
  }

  void Restart(StandinOptions options = {}, Json config = TestConfig()) {
    standin_.reset();
    options.logSink = log_.Sink();
    standin_ = std::make_unique<CloudStandin>(ParseConfig(config), std::move(options));
    standin_->Start();
  }

  Json Call(const std::string& method, const Json& request) {
    // Qualified because this member hides the free function of the same name.
    return cloudstandin::Call(api(), method, request);
  }

  Json Login(const std::string& name = "80001", const std::string& password = "demo123") {
    return Call("eaServerLogin",
                {{"name", name}, {"password", password}, {"version", "1.0.1"}, {"machineno", "M-1"}});
  }

  std::string LoginToken(const std::string& name = "80001", const std::string& password = "demo123") {
    const Json reply = Login(name, password);
    EXPECT_EQ(reply["error_code"], 0) << reply.dump();
    return reply["result"].value("token", "");
  }

  // The defaults are the ids of the first phone in TestConfig(), so Check("PHONE-TOKEN-1024") is a
  // call that succeeds.
  Json Check(const std::string& token, std::int64_t tenant = 80001, std::int64_t app = 3001,
             std::int64_t op = 1024) {
    return Call("check", {{"token", token},
                          {"deviceid", "demo-phone"},
                          {"tenant_id", tenant},
                          {"tenant_app_id", app},
                          {"tenant_operator_id", op}});
  }

  std::uint16_t api() const { return standin_->apiPort(); }
  std::uint16_t relay() const { return standin_->relayPort(); }

  LogCapture log_;  // outlives the stand-in that writes to it
  std::unique_ptr<CloudStandin> standin_;
};

// --- eaServerLogin ---

TEST_F(CloudStandinTest, LoginAnswersTheAccountAndItsSettingsInOrder) {
  const Json reply = Login();
  EXPECT_THAT(Keys(reply), ElementsAre("error_code", "msg", "result"));
  EXPECT_EQ(reply["error_code"], 0);
  EXPECT_EQ(reply["msg"], "");
  const Json& result = reply["result"];
  // The reply has an order of its own and does not follow the config: TestConfig() gives dburl
  // before dbusername, but here it comes after dbpwd. The token stands between version and dblist.
  EXPECT_THAT(Keys(result), ElementsAre("server_id", "tenant_app_id", "version", "token", "dblist",
                                        "dbusername", "dbpwd", "dburl", "directport", "directurl",
                                        "autodirecturl", "mode", "transferurl", "transferport", "tenant_no",
                                        "tenant_name", "app_no", "directautoopen", "transferautoopen"));
  EXPECT_EQ(result["server_id"], 101);
  EXPECT_EQ(result["tenant_app_id"], 3001);
  EXPECT_EQ(result["version"], "VK");
  // The token is new at each login, so only its form can be checked: regex_match() demands exactly
  // 32 characters, digits or capitals A to F.
  EXPECT_TRUE(std::regex_match(result["token"].get<std::string>(), std::regex("[0-9A-F]{32}")));
  EXPECT_EQ(result["dbpwd"], "db-secret-1");
  EXPECT_EQ(result["dburl"], "127.0.0.1,25432");
  EXPECT_EQ(result["directport"], 8891);
  EXPECT_EQ(result["autodirecturl"], false);
  EXPECT_EQ(result["mode"], 1);
  EXPECT_EQ(result["transferport"], 8893);
  EXPECT_EQ(result["tenant_name"], "演示商贸有限公司");
  EXPECT_EQ(result["app_no"], "A-3001");
  EXPECT_EQ(result["directautoopen"], true);
}

TEST_F(CloudStandinTest, EveryLoginGivesANewToken) {
  const std::string first = LoginToken();
  const std::string second = LoginToken();
  // Rules out a pass on missing tokens, for which LoginToken() would return an empty text.
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
}

TEST_F(CloudStandinTest, SettingsTheConfigLeavesOutAreLeftOutOfTheLogin) {
  const Json reply = Login("80002", "second-pass");
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  // The account has two settings and no tenant_no, tenant_name or app_no. What remains is the two
  // ids, the token, version and dburl; a member without a value is omitted, not sent as null.
  EXPECT_THAT(Keys(reply["result"]), ElementsAre("server_id", "tenant_app_id", "version", "token", "dburl"));
  EXPECT_EQ(reply["result"]["version"], "VB");
}

// --- replies that refuse ---

struct Refusal {
  // Labels the case in the failure output; it is not sent.
  std::string name;
  std::string method;
  std::string body;
  int code;
  std::string msg;
};

TEST_F(CloudStandinTest, RefusesWhatItCannotAnswer) {
  LoginToken();  // the account has a current token, which no case below knows
  // Codes 1001 to 1004 each belong to one method, while -1 stands for an unknown method or a
  // request that cannot be read. An unknown account, a wrong password and a missing one get the
  // same answer, so a reply does not tell whether the account exists.
  const std::vector<Refusal> cases = {
      {"wrong password", "eaServerLogin", R"({"name":"80001","password":"demo124"})", 1001,
       "企业号或密码错误"},
      {"unknown account", "eaServerLogin", R"({"name":"89999","password":"demo123"})", 1001,
       "企业号或密码错误"},
      {"no password", "eaServerLogin", R"({"name":"80001"})", 1001, "企业号或密码错误"},
      {"upload, wrong token", "eaServerUpSet",
       R"({"server_id":101,"token":"00000000000000000000000000000000","data":{"dburl":"x"}})", 1002,
       "服务器凭证错误"},
      {"upload, unknown server", "eaServerUpSet", R"({"server_id":999,"token":"","data":{}})", 1002,
       "服务器凭证错误"},
      {"check, unknown client token", "check",
       R"({"token":"NOT-A-TOKEN","deviceid":"d","tenant_id":80001,"tenant_app_id":3001,"tenant_operator_id":1024})",
       1003, "客户端凭证无效"},
      {"appVer, other app", "appVer", R"({"app_id":5})", 1004, "未知应用"},
      {"appVer, no app", "appVer", R"({})", 1004, "未知应用"},
      {"unknown method", "eaServerLogout", R"({"name":"80001"})", -1, "未知方法"},
      {"body not JSON", "eaServerLogin", "name=80001&password=demo123", -1, "请求格式错误"},
      {"body a JSON array", "check", R"(["token"])", -1, "请求格式错误"},
      {"empty body", "appVer", "", -1, "请求格式错误"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = Post(api(), "/App/" + c.method, c.body);
    // A refusal is still HTTP 200, with the outcome in error_code. Other statuses are for requests
    // that do not reach a method, such as a wrong path or verb.
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
    const Json reply = Json::parse(answer.body, nullptr, false);
    // A refusal carries no result member at all; even a null one would fail here.
    EXPECT_THAT(Keys(reply), ElementsAre("error_code", "msg"));
    EXPECT_EQ(reply["error_code"], c.code);
    EXPECT_EQ(reply["msg"], c.msg);
  }
}

// --- eaServerUpSet ---

TEST_F(CloudStandinTest, UploadedSettingsComeBackAtTheNextLogin) {
  const std::string token = LoginToken();
  // Covers three treatments in one upload. Port "9001" arrives as text and comes back as the
  // number 9001, and the flag 1 comes back as true. The members version and colour are passed over
  // without an error, so the upload as a whole still succeeds.
  const Json upload = Call("eaServerUpSet", {{"server_id", 101},
                                             {"token", token},
                                             {"data",
                                              {{"dburl", "192.168.1.5,5432"},
                                               {"dbpwd", "uploaded-secret"},
                                               {"directport", "9001"},
                                               {"autodirecturl", 1},
                                               {"version", "XX"},
                                               {"colour", "blue"}}}});
  // Success has no result member here, unlike the other methods.
  EXPECT_EQ(upload, Json::parse(R"({"error_code":0,"msg":""})"));

  const Json result = Login()["result"];
  EXPECT_EQ(result["dburl"], "192.168.1.5,5432");
  EXPECT_EQ(result["dbpwd"], "uploaded-secret");
  EXPECT_EQ(result["directport"], 9001);
  EXPECT_EQ(result["autodirecturl"], true);
  EXPECT_EQ(result["version"], "VK") << "not a setting the server may change";
  EXPECT_FALSE(result.contains("colour"));
}

TEST_F(CloudStandinTest, UploadAddsSettingsTheConfigLeftOut) {
  const std::string token = LoginToken("80002", "second-pass");
  EXPECT_EQ(Call("eaServerUpSet",
                 {{"server_id", 102}, {"token", token}, {"data", {{"directautoopen", false}}}})["error_code"],
            0);
  // A stored false has to come back as false; taking it for "not set" would drop the member from
  // the reply.
  EXPECT_EQ(Login("80002", "second-pass")["result"]["directautoopen"], false);
}

TEST_F(CloudStandinTest, UploadWithAnEarlierTokenIsRefused) {
  const std::string earlier = LoginToken();
  // The second login replaces the first token, so from here on only this one is valid for server
  // 101.
  const std::string current = LoginToken();
  const Json data = {{"dburl", "10.1.1.1,5432"}};
  EXPECT_EQ(Call("eaServerUpSet", {{"server_id", 101}, {"token", earlier}, {"data", data}})["error_code"],
            1002);
  // The token is current but belongs to server 101, so it must not open server 102.
  EXPECT_EQ(Call("eaServerUpSet", {{"server_id", 102}, {"token", current}, {"data", data}})["error_code"],
            1002);
  EXPECT_EQ(Call("eaServerUpSet", {{"server_id", "101"}, {"token", current}, {"data", data}})["error_code"],
            0);
  EXPECT_EQ(Login()["result"]["dburl"], "10.1.1.1,5432");
}

TEST_F(CloudStandinTest, UploadWithAValueOfTheWrongKindStoresNothing) {
  const std::string token = LoginToken();
  // The first value is good and the second is not a port. An upload that stored values as it went
  // would already have changed dburl when it reached "eighty".
  const Json reply =
      Call("eaServerUpSet", {{"server_id", 101},
                             {"token", token},
                             {"data", {{"dburl", "10.1.1.1,5432"}, {"directport", "eighty"}}}});
  EXPECT_EQ(reply["error_code"], -1);
  EXPECT_EQ(reply["msg"], "请求格式错误");
  // Still the value from the config, so the good half of the refused upload was not kept either.
  EXPECT_EQ(Login()["result"]["dburl"], "127.0.0.1,25432");
}

// --- check ---

TEST_F(CloudStandinTest, CheckGivesTheAccountsCurrentServerToken) {
  // Before the first login there is no server token, yet the phone itself is valid: the call
  // succeeds with an empty token and is not refused with 1003.
  Json reply = Check("PHONE-TOKEN-1024");
  EXPECT_EQ(reply, Json::parse(R"({"error_code":0,"msg":"","result":{"server_token":""}})"));

  const std::string first = LoginToken();
  EXPECT_EQ(Check("PHONE-TOKEN-1024")["result"]["server_token"], first);
  const std::string second = LoginToken();
  // The phone's answer follows the account's latest login, so it gets the replacement token
  // without any step of its own.
  EXPECT_EQ(Check("PHONE-TOKEN-1024")["result"]["server_token"], second);

  // The other account's phone sees its own account's token.
  EXPECT_EQ(Check("PHONE-TOKEN-2048", 80002, 3002, 2048)["result"]["server_token"], "");
}

TEST_F(CloudStandinTest, CheckAcceptsTheIdsAsText) {
  const std::string token = LoginToken();
  // The same ids as the defaults of Check(), here as text. They must match the numbers in the
  // config.
  const Json reply = Call("check", {{"token", "PHONE-TOKEN-1024"},
                                    {"deviceid", "demo-phone"},
                                    {"tenant_id", "80001"},
                                    {"tenant_app_id", "3001"},
                                    {"tenant_operator_id", "1024"}});
  EXPECT_EQ(reply["result"]["server_token"], token);
}

TEST_F(CloudStandinTest, CheckRefusesATokenWithOtherTenantIds) {
  LoginToken();
  struct Case {
    std::string name;
    std::string token;
    std::int64_t tenant, app, op;
  };
  // All three ids have to belong to the token. Three cases change a single id each, so none of
  // them can go unchecked, and the last uses a set that is valid in itself but belongs to the
  // other phone.
  const std::vector<Case> cases = {
      {"unknown token", "PHONE-TOKEN-9999", 80001, 3001, 1024},
      {"empty token", "", 80001, 3001, 1024},
      {"other tenant", "PHONE-TOKEN-1024", 80002, 3001, 1024},
      {"other app", "PHONE-TOKEN-1024", 80001, 3002, 1024},
      {"other operator", "PHONE-TOKEN-1024", 80001, 3001, 2048},
      {"another phone's ids", "PHONE-TOKEN-1024", 80002, 3002, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets the same reply, so it does not reveal which part failed to match.
    EXPECT_EQ(Check(c.token, c.tenant, c.app, c.op),
              Json::parse(R"({"error_code":1003,"msg":"客户端凭证无效"})"));
  }
}

// --- appVer ---

TEST_F(CloudStandinTest, AppVerAnswersTheNewestRelease) {
  EXPECT_EQ(Call("appVer", {{"app_id", 4}}),
            Json::parse(R"({"error_code":0,"msg":"","result":)"
                        R"({"url":"http://127.0.0.1:8890/download/torvik-1.0.2","ver":"1.0.2"}})"));
  // The app id may be text as well; "4" counts as 4.
  EXPECT_EQ(Call("appVer", {{"app_id", "4"}})["result"]["ver"], "1.0.2");
}

// --- HTTP ---

TEST_F(CloudStandinTest, OtherPathsAndVerbsAreNotTheApi) {
  EXPECT_EQ(Post(api(), "/", "{}").status, 404);
  EXPECT_EQ(Post(api(), "/App/", "{}").status, 404);
  EXPECT_EQ(Post(api(), "/Api/check", "{}").status, 404);
  // The method is a single path segment, so anything after a further slash makes the path unknown,
  // even when it begins with a real method.
  EXPECT_EQ(Post(api(), "/App/check/more", "{}").status, 404);
  // The path is a known one here, so the verb is what gets refused: 405 and not 404.
  EXPECT_EQ(Post(api(), "/App/appVer", "", http::verb::get).status, 405);
  // The query string is cut off before the method is looked up; otherwise "appVer?x=1" would be an
  // unknown method.
  EXPECT_EQ(Json::parse(Post(api(), "/App/appVer?x=1", R"({"app_id":4})").body)["error_code"], 0);
}

TEST_F(CloudStandinTest, BodiesOverOneMegabyteAreRefused) {
  // 1024 * 1024 + 1 is 1048577 bytes, one more than the limit allows.
  EXPECT_EQ(Post(api(), "/App/check", std::string(1024 * 1024 + 1, 'x')).status, 413);
  beast::error_code ending;
  // Only the header is sent, announcing 5000000 bytes. The refusal has to come from the announced
  // length, since a server that waited for the body would get nothing more.
  const std::string answer =
      SendRaw(api(), "POST /App/check HTTP/1.1\r\nHost: a\r\nContent-Length: 5000000\r\n\r\n", ending);
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 413"));
  // One megabyte exactly is still a request (not JSON, so refused as such).
  EXPECT_EQ(Json::parse(Post(api(), "/App/check", std::string(1024 * 1024, ' ')).body)["msg"],
            "请求格式错误");
}

TEST_F(CloudStandinTest, MalformedRequestsGetA400AndTheServiceGoesOn) {
  beast::error_code ending;
  EXPECT_THAT(SendRaw(api(), "GARBAGE\r\n\r\n", ending), ::testing::StartsWith("HTTP/1.1 400"));
  EXPECT_THAT(SendRaw(api(), "POST /App/check HTTP/1.1\r\nContent-Length: -5\r\n\r\n", ending),
              ::testing::StartsWith("HTTP/1.1 400"));
  // Uses a new connection, which shows that the bad requests ended at most their own.
  EXPECT_EQ(Call("appVer", {{"app_id", 4}})["error_code"], 0);
}

TEST_F(CloudStandinTest, OneConnectionCarriesSeveralRequests) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(Loopback(api()));
  // Kept across the loop, because a read may take in more bytes than one response needs, and the
  // next read must find them here.
  beast::flat_buffer buffer;
  // The refused id 5 sits between two good ones, so the third answer proves that a refusal does
  // not end the connection.
  for (const int appId : {4, 5, 4}) {
    http::request<http::string_body> request{http::verb::post, "/App/appVer", 11};
    request.set(http::field::host, "127.0.0.1");
    request.body() = Json{{"app_id", appId}}.dump();
    request.prepare_payload();
    http::write(stream, request);
    http::response<http::string_body> response;
    stream.expires_after(kClientPatience);
    ASSERT_FALSE(Await(io, [&](auto done) { http::async_read(stream, buffer, response, done); }));
    EXPECT_EQ(Json::parse(response.body())["error_code"], appId == 4 ? 0 : 1004);
    EXPECT_TRUE(response.keep_alive());
  }
}

TEST_F(CloudStandinTest, ClientsThatStallAreDisconnected) {
  StandinOptions options;
  // The default of 30 s would outlast the client's 5 s, and the client would hang up first.
  options.ioTimeout = 300ms;
  Restart(options);
  const auto begin = std::chrono::steady_clock::now();
  beast::error_code ending;
  // The blank line that ends the header is missing, so the server has to go on waiting for the
  // rest until its timeout expires.
  const std::string answer = SendRaw(api(), "POST /App/check HTTP/1.1\r\nHost: a\r\n", ending);
  EXPECT_EQ(answer, "");
  EXPECT_NE(ending, beast::error::timeout) << "the client gave up first";
  // Lies well above the server's 0.3 s, to allow for a slow machine, and below the client's 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_EQ(Call("appVer", {{"app_id", 4}})["error_code"], 0);
}

// --- relay ---

TEST_F(CloudStandinTest, RelayLoginAnswersAndKeepsTheConnection) {
  // All four logins use one connection: a failed one leaves it open for another try, and a
  // repeated good one is answered again. The replies are compared as text, so the order of their
  // members counts, and so does the absence of spaces.
  RelayClient client(relay());
  client.Send(RelayLogin("80001", "wrong"));
  EXPECT_EQ(client.Receive(), R"({"method":"serverLogin","error_code":1001,"msg":"企业号或密码错误"})");
  client.Send(RelayLogin("89999", "demo123"));
  EXPECT_EQ(client.Receive(), R"({"method":"serverLogin","error_code":1001,"msg":"企业号或密码错误"})");
  client.Send(RelayLogin("80001", "demo123"));
  EXPECT_EQ(client.Receive(), R"({"method":"serverLogin","error_code":0,"msg":""})");
  client.Send(RelayLogin("80001", "demo123"));
  EXPECT_EQ(client.Receive(), R"({"method":"serverLogin","error_code":0,"msg":""})");
}

TEST_F(CloudStandinTest, RelayIgnoresFramesItDoesNotKnow) {
  RelayClient client(relay());
  client.Send("this is not JSON");
  client.Send("[1, 2]");
  client.Send(R"({"method":"heartbeat"})");
  client.Send(R"({"name":"80001"})");
  client.Send(RelayLogin("80001", "demo123"));
  // The first frame to come back belongs to the fifth one sent. Had any of the four before it been
  // answered, that answer would arrive here instead.
  EXPECT_EQ(client.Receive(), R"({"method":"serverLogin","error_code":0,"msg":""})");
}

TEST_F(CloudStandinTest, RelayServesManyConnections) {
  std::vector<std::unique_ptr<RelayClient>> clients;
  for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<RelayClient>(relay()));
  // Every client sends before the first reply is read, so all 20 connections are open together.
  // Even indices use the right password and odd ones a wrong one, so a reply sent to the wrong
  // neighbour would show.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i]->Send(RelayLogin("80001", i % 2 == 0 ? "demo123" : "nope"));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const auto reply = clients[i]->Receive();
    ASSERT_TRUE(reply) << clients[i]->error().message();
    EXPECT_EQ(Json::parse(*reply)["error_code"], i % 2 == 0 ? 0 : 1001);
  }
}

TEST_F(CloudStandinTest, RelayTakesWebSocketsOnTheRootOnly) {
  // The constructor does the handshake, so the refusal of the path surfaces as its exception.
  EXPECT_THROW(RelayClient(relay(), "/elsewhere"), boost::system::system_error);
  beast::error_code ending;
  // A plain GET on the right path, without the upgrade headers, is told with 426 that an upgrade
  // is required.
  EXPECT_THAT(SendRaw(relay(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n", ending),
              ::testing::StartsWith("HTTP/1.1 426"));
}

TEST_F(CloudStandinTest, StoppingClosesRelayConnectionsCleanly) {
  RelayClient client(relay());
  client.Send(RelayLogin("80001", "demo123"));
  ASSERT_TRUE(client.Receive());
  // Stop() blocks until the connections have closed, and this one closes only once the client
  // reads and answers. Called on this thread, it would wait out its 2 s of grace and drop the
  // connection.
  std::thread stopper([this] { standin_->Stop(); });
  EXPECT_FALSE(client.Receive());  // reading lets the client answer the close
  stopper.join();
  EXPECT_EQ(client.error(), websocket::error::closed);
  // Shows that the server sent a proper close frame with its reason and did not merely cut the TCP
  // connection.
  EXPECT_EQ(client.ws().reason().code, websocket::close_code::going_away);
}

// --- log ---

TEST_F(CloudStandinTest, TheLogShowsEveryCallButNoSecret) {
  // Holds mistyped passwords as well as valid ones, since a wrong password is often close to the
  // right one. Tokens made during the test are added as they become known.
  std::vector<std::string> secrets = {"demo123",     "demo124",          "second-pass",
                                      "db-secret-1", "PHONE-TOKEN-1024", "uploaded-secret"};
  Login("80001", "demo124");
  const std::string token = LoginToken();
  secrets.push_back(token);
  Call("eaServerUpSet", {{"server_id", 101},
                         {"token", token},
                         {"data", {{"dbpwd", "uploaded-secret"}, {"dburl", "10.2.2.2,5432"}}}});
  // A refused upload carries secrets too: both the token it was refused for and the password in
  // its data.
  Call("eaServerUpSet",
       {{"server_id", 101}, {"token", "WRONG-SERVER-TOKEN"}, {"data", {{"dbpwd", "demo124"}}}});
  secrets.push_back("WRONG-SERVER-TOKEN");
  Check("PHONE-TOKEN-1024");
  Check("PHONE-TOKEN-1024", 1, 1, 1);
  Check("PHONE-TOKEN-2048", 80002, 3002, 2048);
  secrets.push_back("PHONE-TOKEN-2048");
  secrets.push_back(LoginToken("80002", "second-pass"));
  // This body and the next cannot be parsed, so there are no fields to mask. The log must not
  // quote such a body at all.
  Post(api(), "/App/eaServerLogin", "password=demo123");
  Post(api(), "/App/check", R"({"token":"PHONE-TOKEN-1024")");  // cut short
  {
    RelayClient client(relay());
    client.Send(RelayLogin("80001", "demo124"));
    client.Receive();
    client.Send(RelayLogin("80001", "demo123"));
    client.Receive();
    client.Send(R"({"method":"heartbeat","token":"PHONE-TOKEN-1024"})");
    client.Send("password=demo123");
    // The two frames before this one get no answer. Waiting for this reply makes sure that they
    // have been handled before the log is read.
    client.Send(RelayLogin("80001", "demo123"));
    client.Receive();
  }

  const std::string log = log_.All();
  for (const std::string& secret : secrets) EXPECT_THAT(log, Not(HasSubstr(secret))) << log;
  // The checks from here on need certain lines to be present; without them an empty log would
  // pass.
  EXPECT_THAT(log, HasSubstr("eaServerLogin name=80001 password=***"));
  EXPECT_THAT(log, HasSubstr("dbpwd=***"));
  // An ordinary setting is logged with its value, while dbpwd from the same upload is masked.
  EXPECT_THAT(log, HasSubstr("dburl=\"10.2.2.2,5432\""));
  EXPECT_THAT(log, HasSubstr("check operator=1024"));
  EXPECT_THAT(log, HasSubstr("-> 1003 客户端凭证无效"));
  EXPECT_THAT(log,
              HasSubstr("serverLogin name=80001 password=*** version=1.0.1 machineno=MACHINE-7 -> 0 ok"));
  EXPECT_THAT(log, HasSubstr("frame is not a JSON object"));
}

TEST_F(CloudStandinTest, LoggedClientTextCannotForgeLines) {
  Login("800\n01 fake line", "x");
  // The line break in the name would otherwise start a new log line whose text the client chose.
  // It is replaced by a question mark, so "800\n01" reads "800?01".
  EXPECT_THAT(log_.All(), HasSubstr("name=800?01 fake line"));
}

// --- state file ---

TEST_F(CloudStandinTest, UploadedSettingsSurviveARestart) {
  TempDir dir;
  StandinOptions options;
  options.stateFile = dir.File("cloud-state.json");
  Restart(options);
  const std::string token = LoginToken();
  ASSERT_EQ(
      Call("eaServerUpSet", {{"server_id", 101},
                             {"token", token},
                             {"data", {{"dburl", "10.9.9.9,5432"}, {"directport", 9100}}}})["error_code"],
      0);
  // Stopped before the file is read, so that nothing can still be writing to it.
  standin_->Stop();

  std::ifstream file(options.stateFile);
  std::stringstream text;
  text << file.rdbuf();
  const Json state = Json::parse(text.str(), nullptr, false);
  // The file groups the settings by account name, not by server id.
  EXPECT_EQ(state["accounts"]["80001"]["dburl"], "10.9.9.9,5432");
  // A finished save leaves no temporary file beside the real one.
  EXPECT_FALSE(std::filesystem::exists(options.stateFile + ".tmp"));

  Restart(options);
  const Json result = Login()["result"];
  EXPECT_EQ(result["dburl"], "10.9.9.9,5432");
  EXPECT_EQ(result["directport"], 9100);
  EXPECT_NE(result["token"], token) << "tokens do not survive a restart";
  // The new login has to supply the token for phones as well; the one from before the restart is
  // gone there too.
  EXPECT_EQ(Check("PHONE-TOKEN-1024")["result"]["server_token"], result["token"]);
}

TEST_F(CloudStandinTest, AStateFileThatIsNotOneStopsTheStart) {
  TempDir dir;
  StandinOptions options;
  options.stateFile = dir.File("cloud-state.json");
  std::ofstream(options.stateFile) << "not json";
  // Start() loads the state before it creates the listeners, so the exception leaves no port bound
  // and no thread running.
  EXPECT_THROW(Restart(options), ConfigError);
}

// --- config ---

TEST(CloudConfigTest, TheDemoConfigIsValid) {
  // The directory is a macro that the build has to define, so the test does not depend on where it
  // is started.
  const CloudConfig config = LoadConfig(std::string(CLOUD_STANDIN_SOURCE_DIR) + "/demo-cloud.json");
  EXPECT_EQ(config.apiPort, 8890);
  EXPECT_EQ(config.relayPort, 8893);
  ASSERT_EQ(config.accounts.size(), 1u);
  // As many as account 80001 has in TestConfig(), from version to transferautoopen.
  EXPECT_EQ(config.accounts[0].settings.size(), 13u);
  ASSERT_EQ(config.phones.size(), 1u);
  EXPECT_EQ(config.phones[0].tenantOperatorId, 1024);
}

TEST(CloudConfigTest, FaultsAreNamed) {
  struct Case {
    std::string patch;  // a JSON patch applied to the test config
    std::string message;
  };
  // Each case spoils one thing, and the message must name its place, with indexes that count from
  // 0. The config is stricter than the API: server_id "101" as text is an error here, while an
  // upload accepts it. Port 70000 fails because the highest is 65535.
  const std::vector<Case> cases = {
      {R"([{"op":"remove","path":"/accounts/0/password"}])", "accounts[0]: missing \"password\""},
      {R"([{"op":"replace","path":"/accounts/0/server_id","value":"101"}])",
       "accounts[0].server_id: must be an integer"},
      {R"([{"op":"replace","path":"/accounts/0/settings/directport","value":"8891"}])",
       "accounts[0].settings.directport: must be a port number 0-65535"},
      {R"([{"op":"add","path":"/accounts/0/settings/autodirecturl","value":"yes"}])",
       "accounts[0].settings.autodirecturl: must be true or false"},
      {R"([{"op":"add","path":"/accounts/0/settings/dbprot","value":1}])",
       "accounts[0].settings: unknown setting \"dbprot\""},
      {R"([{"op":"replace","path":"/accounts/1/server_id","value":101}])",
       "accounts[1].server_id: 101 is given twice"},
      {R"([{"op":"replace","path":"/accounts/1/name","value":"80001"}])",
       "accounts[1].name: \"80001\" is given twice"},
      {R"([{"op":"replace","path":"/accounts","value":[]}])", "accounts: must be a non-empty array"},
      {R"([{"op":"replace","path":"/phones/0/account","value":"99999"}])",
       "phones[0].account: no account is named \"99999\""},
      {R"([{"op":"replace","path":"/phones/1/ctoken","value":"PHONE-TOKEN-1024"}])",
       "phones[1].ctoken: the same token is given twice"},
      {R"([{"op":"remove","path":"/phones/0/tenant_operator_id"}])",
       "phones[0]: missing \"tenant_operator_id\""},
      {R"([{"op":"replace","path":"/api_port","value":70000}])", "api_port: must be a port number"},
      {R"([{"op":"remove","path":"/newest"}])", "config: missing \"newest\""},
      {R"([{"op":"add","path":"/colour","value":1}])", "config: unknown member \"colour\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    try {
      // patch() returns a changed copy of a fresh config, so one case cannot affect the next.
      ParseConfig(TestConfig().patch(Json::parse(c.patch)));
      // Reached only when ParseConfig() did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // Account names and ids are quoted in messages, but a phone's token is not, not even when
      // the fault is that it occurs twice.
      EXPECT_THAT(e.what(), Not(HasSubstr("PHONE-TOKEN")));
    }
  }
}

// --- the program ---

class Program {
 public:
  // Runs the real executable with its standard output on a pipe, for ReadLines(), and its standard
  // error in a file, to be read after it has ended.
  Program(const std::vector<std::string>& arguments, const std::string& stderrFile) {
    int pipeFds[2];
    // With O_CLOEXEC the child keeps neither original end; the copy made as its descriptor 1 does
    // not inherit the flag. The parent closes its own write end after the spawn, or read() would
    // not report the end of the output.
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // O_TRUNC matters where several runs share one file, as in ABadConfigOrFlagEndsItWithCode2:
    // each run then leaves only its own messages.
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {CLOUD_STANDIN_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of the vector above, which must stay unchanged until
    // the spawn is done.
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, CLOUD_STANDIN_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
  }

  ~Program() {
    // Still positive only if Wait() has not collected the child, for instance after a failed
    // assertion. Killing and reaping it here keeps it from outliving the test.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // Reads the standard output until it holds `lines` lines (or 10 s pass).
  std::string ReadLines(int lines) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::count(text.begin(), text.end(), '\n') < lines &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out_, POLLIN, 0};
      // Waits at most 100 ms at a time, so the deadline is checked again even if the program
      // prints nothing.
      if (::poll(&ready, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      // 0 means that the program has closed its output, usually by ending. The caller then gets
      // fewer lines than it asked for.
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }

  void Signal(int signal) { ::kill(pid_, signal); }

  // The exit status, or -1 when the program has not ended within 10 s.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG returns at once while the child runs, so the loop can keep to its deadline; a
      // plain waitpid() could block forever.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped and its number may be reused, so the destructor must not signal it.
        // kill() would take -1 as every process it may reach.
        pid_ = -1;
        // Follows the shell's convention for a death by signal: SIGTERM is 15, so a program that
        // does not handle it gives 143 and cannot be mistaken for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  // The read end of the pipe, owned by this object and closed by its destructor.
  int out_ = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(CloudStandinProgramTest, PrintsItsPortsServesAndEndsOnSigterm) {
  TempDir dir;
  std::ofstream(dir.File("cloud.json")) << TestConfig().dump();
  Program program({"--config", dir.File("cloud.json"), "--state", dir.File("state.json")},
                  dir.File("stderr.txt"));
  // The two lines are the sign that both ports are bound, so no connection is tried before they
  // have arrived.
  const std::string out = program.ReadLines(2);
  std::smatch ports;
  // Has to match the whole output, so nothing else may be printed there. The test stops here on a
  // mismatch, because the ports below come from the groups.
  ASSERT_TRUE(
      std::regex_match(out, ports, std::regex("api listening on (\\d+)\nrelay listening on (\\d+)\n")))
      << out;
  const auto apiPort = static_cast<std::uint16_t>(std::stoi(ports[1]));
  const auto relayPort = static_cast<std::uint16_t>(std::stoi(ports[2]));

  const Json login = Call(apiPort, "eaServerLogin", {{"name", "80001"}, {"password", "demo123"}});
  ASSERT_EQ(login["error_code"], 0);
  RelayClient client(relayPort);
  client.Send(RelayLogin("80001", "demo123"));
  EXPECT_EQ(client.Receive(), R"({"method":"serverLogin","error_code":0,"msg":""})");

  program.Signal(SIGTERM);
  // The read returns no frame but answers the server's close, so the program can end without
  // waiting out its grace period.
  EXPECT_FALSE(client.Receive());
  EXPECT_EQ(client.ws().reason().code, websocket::close_code::going_away);
  EXPECT_EQ(program.Wait(), 0);

  // Read after Wait(), when the program has ended and its log is complete.
  const std::string log = ReadFile(dir.File("stderr.txt"));
  EXPECT_THAT(log, HasSubstr("eaServerLogin name=80001"));
  EXPECT_THAT(log, Not(HasSubstr("demo123")));
  EXPECT_THAT(log, Not(HasSubstr(login["result"]["token"].get<std::string>())));
}

TEST(CloudStandinProgramTest, FlagsOverrideTheConfigsPortsAndSigintEndsIt) {
  TempDir dir;
  Json config = TestConfig();
  config["api_port"] = 1;  // would need privileges; the flags win
  config["relay_port"] = 2;
  std::ofstream(dir.File("cloud.json")) << config.dump();
  // Uses both spellings of a flag, with the value after an equals sign and as the next argument.
  Program program(
      {"--config=" + dir.File("cloud.json"), "--api-port", "0", "--relay-port=0", "--address", "127.0.0.1"},
      dir.File("stderr.txt"));
  EXPECT_THAT(program.ReadLines(2),
              ::testing::MatchesRegex("api listening on [0-9]+\nrelay listening on [0-9]+\n"));
  program.Signal(SIGINT);
  // Unhandled, SIGINT would give 128 + 2 = 130.
  EXPECT_EQ(program.Wait(), 0);
}

TEST(CloudStandinProgramTest, ABadConfigOrFlagEndsItWithCode2) {
  TempDir dir;
  std::ofstream(dir.File("bad.json")) << R"({"newest": {"ver": "1", "url": "u"}, "accounts": []})";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The config bad.json is itself faulty, so the last two cases also check the order: the flag has
  // to be refused before the config is read, or the message would be about the accounts.
  const std::vector<Case> cases = {
      {{"--config", dir.File("bad.json")}, "accounts: must be a non-empty array"},
      {{"--config", dir.File("missing.json")}, "cannot read"},
      {{}, "--config is required"},
      {{"--config", dir.File("bad.json"), "--api-port", "http"}, "not a port number"},
      {{"--config", dir.File("bad.json"), "--colour"}, "unknown argument --colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Program program(c.arguments, dir.File("stderr.txt"));
    // Waiting first also guarantees that the message has been written when the file is read.
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_THAT(ReadFile(dir.File("stderr.txt")), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace cloudstandin
