// The cloud account calls against scripted cloud replies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "core/sys_public.h"
#include "platform/platform.h"
#include "testkit/capture_log.h"
#include "testkit/fake_http_server.h"
#include "testkit/log_scan.h"
#include "testkit/recording_observer.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::FakeHttpServer;
using testkit::FakeReply;
using testkit::HttpReply;
using testkit::RecordedRequest;

// Wraps a body as a plain 200 reply without delay or early close.
FakeReply Json200(const std::string& body) {
  return {HttpReply(200, body)};
}

// A login reply with every member ServerLogin reads. "transferautoopen" is the text "1" on
// purpose, to exercise the lenient reading next to the real booleans.
const std::string kFullLogin = R"({"error_code":0,"msg":"","result":{
  "server_id":101,"tenant_app_id":3001,"version":"VK","token":"SERVER-TOKEN-XYZ","dblist":"a,b",
  "dbusername":"dbuser","dbpwd":"DB-SECRET-PW","dburl":"10.0.0.5,1500","directport":9001,"directurl":"d.example",
  "autodirecturl":true,"mode":1,"transferurl":"relay.example","transferport":8893,"tenant_no":"80001",
  "tenant_name":"演示商贸","app_no":"A-1","directautoopen":true,"transferautoopen":"1"}})";

// Runs a real TSysPublic against a scripted HTTP server on this machine, with its files in a
// temporary folder. A test calls Start with a responder, or Make with an address of its own,
// before it touches sys_ or log_. Both may be called again within one test, which gives a new
// TSysPublic with an empty login state.
class CloudTest : public ::testing::Test {
 protected:
  // The server must be up first, because its address goes into the settings the TSysPublic is
  // built from.
  void Start(FakeHttpServer::Responder responder, int timeoutSeconds = 3) {
    cloud_ = std::make_unique<FakeHttpServer>(std::move(responder));
    Make(cloud_->Url(), timeoutSeconds);
  }
  void Make(const std::string& cloudUrl, int timeoutSeconds = 3) {
    TSysPublicOptions options;
    options.dataPath = dir_.Path();
    options.settings.Set("CloudUrl", cloudUrl);
    options.settings.Set("CloudTimeout", std::to_string(timeoutSeconds));
    options.settings.Set("SecretKeyFile", (dir_ / "secret.key").string());
    // Set before the TSysPublic is built, so that machine data goes to the temporary folder and
    // not to that of the real machine.
    machineFolder_.emplace("TORVIK_MACHINE_FOLDER", dir_.Path().string());
    sys_ = std::make_unique<TSysPublic>(std::move(options));
    log_ = std::make_unique<testkit::CapturedLog>(sys_->Log());
    for (const char* secret : kSecrets) testkit::NameSecret(secret);
    sys_->SetObserver(&codes_);
  }
  void TearDown() override {
    // codes_ is declared last and so destroyed first; detaching it here keeps sys_ from notifying
    // an observer that is gone.
    if (sys_) sys_->SetObserver(nullptr);
    machineFolder_.reset();
  }
  // Matched as parts of a line, so "PHONE-TOKEN" also catches the "PHONE-TOKEN-1" the phone checks
  // send.
  static constexpr const char* kSecrets[] = {"PASS-WORD-1", "SERVER-TOKEN-XYZ", "DB-SECRET-PW",
                                             "PHONE-TOKEN"};
  void ExpectNoSecretLogged() {
    for (const auto& t : log_->Texts())
      for (const char* secret : kSecrets) EXPECT_EQ(t.find(secret), std::string::npos) << t;
  }

  testkit::TempDir dir_;
  std::optional<testkit::ScopedEnv> machineFolder_;
  std::unique_ptr<FakeHttpServer> cloud_;
  std::unique_ptr<TSysPublic> sys_;
  std::unique_ptr<testkit::CapturedLog> log_;
  testkit::RecordingObserver codes_;
};

TEST_F(CloudTest, AStoredPasswordThatCannotBeOpenedIsToldAtTheLoginWithoutIt) {
#ifdef _WIN32
  // Protected on Linux, whose key stayed there (Windows protects with the user's own key).
  const std::string stored = "enc:v1:bm9uY2Vub25jZW5vbmNlc2VhbGVkIHBhc3N3b3JkIGFuZCB0YWc=";
#else
  // Protected with a key this server does not have.
  const auto stored = platform::SecretBox(dir_ / "other.key").Protect("PASS-WORD-1");
#endif
  // Has to be on disk before Start, since the settings are loaded when the TSysPublic is built.
  std::ofstream(dir_ / "Main.dat") << "[Client]\nUserName=80001\nPassword=" << stored << "\n";
  Start([](const RecordedRequest&) { return Json200(kFullLogin); });
  EXPECT_EQ(sys_->Password(), "");

  // Both logins pass an empty password. The first one takes the stored problem out and logs it, so
  // the second finds nothing left to tell.
  sys_->ServerLogin("80001", sys_->Password());
  sys_->ServerLogin("80001", sys_->Password());
  const auto texts = log_->Texts();
  const auto told = std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.starts_with("保存的密码无法打开，请重新输入密码：");
  });
  EXPECT_EQ(told, 1) << "told once, at the first login without the password";
  ExpectNoSecretLogged();
}

TEST_F(CloudTest, LoginSendsTheAccountAndAppliesEveryMemberInOrder) {
  Start([](const RecordedRequest&) { return Json200(kFullLogin); });
  sys_->ServerLogin("80001", "PASS-WORD-1");

  const auto requests = cloud_->Requests();
  // Exactly one request: a login neither retries nor makes a second call.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, "POST");
  EXPECT_EQ(requests[0].target, "/App/eaServerLogin");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
  // The body is parsed as JSON although the header checked above names a form.
  const auto sent = Json::parse(requests[0].body);
  EXPECT_EQ(sent["name"], "80001");
  EXPECT_EQ(sent["password"], "PASS-WORD-1");
  EXPECT_EQ(sent["version"], "plume");
  EXPECT_EQ(sent["machineno"], sys_->GetMachineNo());

  const auto s = sys_->State();
  EXPECT_EQ(s.ServerID, 101);
  EXPECT_EQ(s.TenantAppID, 3001);
  EXPECT_EQ(s.Version, "VK");
  EXPECT_EQ(s.Token, "SERVER-TOKEN-XYZ");
  EXPECT_EQ(s.DBList, "a,b");
  EXPECT_EQ(s.DBUrl, "10.0.0.5,1500");
  EXPECT_EQ(s.DirectPort, 9001);
  EXPECT_TRUE(s.AutoDirectUrl);
  EXPECT_TRUE(s.TransferAutoOpen) << "\"1\" reads as true";
  EXPECT_EQ(s.TenantName, "演示商贸");
  EXPECT_EQ(s.UserName, "80001");
  EXPECT_EQ(s.Password, "PASS-WORD-1");
  // Order matters here: the codes follow the order of the setters in ServerLogin, and the final 2
  // is the login notice, sent when all settings are in place. Moving a setter there changes this
  // list.
  EXPECT_THAT(codes_.Take(),
              ElementsAre(10, 11, 13, 15, 16, 14, 20, 19, 30, 26, 27, 28, 21, 22, 23, 17, 18, 2));
  // The full comparison also proves that no other line was logged on the way.
  EXPECT_THAT(log_->Texts(), ElementsAre("后台登录，用户名[80001]", "后台登录成功，用户名：[80001]"));
  ExpectNoSecretLogged();
}

// Only "server_id" is sent, so each other value checked here is a fallback written in ServerLogin.
TEST_F(CloudTest, LoginDefaultsForMissingMembers) {
  Start([](const RecordedRequest&) {
    return Json200(R"({"error_code":0,"msg":"","result":{"server_id":5}})");
  });
  sys_->ServerLogin("80001", "PASS-WORD-1");
  const auto s = sys_->State();
  EXPECT_EQ(s.ServerID, 5);
  EXPECT_EQ(s.DBUrl, "localhost");
  EXPECT_EQ(s.DBUserName, "sa");
  EXPECT_EQ(s.DirectPort, 8891);
  // The reply has no "directurl" at all, which is the one case that selects the local address.
  EXPECT_EQ(s.DirectUrl, TSysPublic::GetLocalIp());
  EXPECT_EQ(s.Mode, 0);
  EXPECT_FALSE(s.DirectAutoOpen);
}

TEST_F(CloudTest, LoginWithoutResultStaysLoggedOut) {
  Start([](const RecordedRequest&) { return Json200(R"({"error_code":0,"msg":""})"); });
  sys_->ServerLogin("80001", "PASS-WORD-1");
  EXPECT_EQ(sys_->ServerID(), 0);
  // With a server id of 0 the direct service does not start and asks for a login.
  sys_->ChangeDirectService(true);
  EXPECT_EQ(log_->Texts().back(), "请登录后再试");
}

TEST_F(CloudTest, FailedLoginsChangeNothing) {
  // msgPart is only a part of the expected message, since the wording of parser and transport
  // errors is not ours. An empty part matches any message.
  struct Case {
    const char* what;
    FakeReply reply;
    int code;
    const char* msgPart;
  } cases[] = {
      {"refused", Json200(R"({"error_code":1001,"msg":"企业号或密码错误"})"), 1001, "企业号或密码错误"},
      {"no error_code", Json200(R"({"msg":"x"})"), -102001, "x"},
      {"no msg", Json200(R"({"error_code":7})"), 7, "通讯错误"},
      {"html", {HttpReply(200, "<html>busy</html>", "text/html")}, -102001, "parse error"},
      {"error status", {HttpReply(500, "{}")}, -102001, "HTTP 500"},
      {"closes mid-reply", {HttpReply(200, std::string(4000, ' ') + kFullLogin), {}, true}, -102001, ""},
      {"too slow", {HttpReply(200, kFullLogin), std::chrono::milliseconds(2500)}, -102001, "timed out"},
  };
  for (const auto& c : cases) {
    // The timeout of 1 second is what ends the "too slow" case, whose reply waits 2500 ms. Each
    // round builds a new server and a new TSysPublic, so no case sees the settings of another.
    Start([&](const RecordedRequest&) { return c.reply; }, 1);
    const auto started = std::chrono::steady_clock::now();
    sys_->ServerLogin("80001", "PASS-WORD-1");
    // Leaves room above the 1 second timeout for a busy machine, and still fails if a login waits
    // without a limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(sys_->ServerID(), 0) << c.what;
    EXPECT_EQ(sys_->UserName(), "") << c.what << ": the account is stored only after a success";
    EXPECT_EQ(sys_->Error_Code(), c.code) << c.what;
    EXPECT_THAT(sys_->Error_Msg(), HasSubstr(c.msgPart)) << c.what;
    EXPECT_THAT(log_->Texts().back(), HasSubstr("后台登录失败：code=" + std::to_string(c.code) + " msg="))
        << c.what;
    cloud_.reset();  // its thread is done with the case before the case goes
  }
}

TEST_F(CloudTest, UnreachableCloudFailsQuickly) {
  // Nothing listens on port 1, so the connection is refused and no timeout has to run out.
  Make("http://127.0.0.1:1");
  sys_->ServerLogin("80001", "PASS-WORD-1");
  EXPECT_EQ(sys_->Error_Code(), -102001);
  EXPECT_FALSE(sys_->Error_Msg().empty());
}

TEST_F(CloudTest, CookiesAreKeptAndRedirectsFollowed) {
  // Plays three parts by target: the version check is redirected to /moved, /moved gives the
  // version, and anything else, here the login, is refused with a cookie.
  Start([](const RecordedRequest& r) {
    if (r.target == "/App/appVer") return FakeReply{HttpReply(302, "", "text/plain", "Location: /moved\r\n")};
    if (r.target == "/moved")
      return FakeReply{
          HttpReply(200, R"({"error_code":0,"msg":"","result":{"url":"http://dl","ver":"1.0.2"}})")};
    return FakeReply{
        HttpReply(200, R"({"error_code":1,"msg":"no"})", "application/json", "Set-Cookie: sid=abc\r\n")};
  });
  // The login is meant to fail: its cookie must be kept even so, as the version check below has to
  // send it back.
  sys_->ServerLogin("80001", "PASS-WORD-1");
  // Discards the codes so far, so that the next Take holds only those of CheckAppVer.
  codes_.Take();
  sys_->CheckAppVer();
  EXPECT_EQ(sys_->AppVer(), "1.0.2");
  EXPECT_EQ(sys_->AppUrl(), "http://dl");
  // Address first, then version, as CheckAppVer sets them.
  EXPECT_THAT(codes_.Take(), ElementsAre(25, 24));
  const auto requests = cloud_->Requests();
  // Login, version check and the redirected request.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Json::parse(requests[1].body)["app_id"], 4);
  EXPECT_EQ(requests[1].headers.at("cookie"), "sid=abc");
  EXPECT_EQ(requests[2].target, "/moved");
}

TEST_F(CloudTest, UploadFailureKeepsTheOldDatabaseParameters) {
  // Captured by reference, so flipping it changes how the running server answers the next upload.
  bool accept = true;
  Start([&](const RecordedRequest& r) {
    if (r.target == "/App/eaServerLogin") return Json200(kFullLogin);
    return accept ? Json200(R"({"error_code":0,"msg":""})")
                  : Json200(R"({"error_code":1002,"msg":"服务器凭证错误"})");
  });
  sys_->ServerLogin("80001", "PASS-WORD-1");
  accept = false;
  // The refused upload ends ChangeDBParam before it touches the local parameters or the pool,
  // which the next two checks confirm.
  EXPECT_FALSE(sys_->ChangeDBParam("new-host", "newuser", "NEW-PW"));
  EXPECT_EQ(sys_->DBUrl(), "10.0.0.5,1500");
  EXPECT_EQ(sys_->DBUserName(), "dbuser");
  EXPECT_EQ(log_->Texts().back(), "上传参数失败：code=1002 msg=服务器凭证错误");
  const auto upload = Json::parse(cloud_->Requests().back().body);
  EXPECT_EQ(upload["server_id"], 101);
  EXPECT_EQ(upload["token"], "SERVER-TOKEN-XYZ");
  // Compares the whole object, so an extra or missing member in the upload would fail too.
  EXPECT_EQ(upload["data"], Json::parse(R"({"dburl":"new-host","dbusername":"newuser","dbpwd":"NEW-PW"})"));

  accept = true;
  Json settings = Json::object();
  settings["directport"] = 9100;
  EXPECT_TRUE(sys_->ServerUploadParam(settings));
  EXPECT_EQ(log_->Texts().back(), "上传参数成功");
  ExpectNoSecretLogged();
}

// What the database parameters were whenever one of their codes was posted.
class DBParamObserver final : public IServiceObserver {
 public:
  explicit DBParamObserver(TSysPublic& sys) : sys_(sys) {}
  // Reads the state back from inside the notification. That shows a mix of values if a code is
  // ever sent before all three parameters are written. Other codes are passed over, since they say
  // nothing about the database.
  void OnServiceNotify(int code) noexcept override {
    if (code != kNotifyDBUrl && code != kNotifyDBUserName && code != kNotifyDBPwd) return;
    const auto s = sys_.State();
    seen.push_back(s.DBUrl + "|" + s.DBUserName + "|" + s.DBPwd);
  }
  std::vector<std::string> seen;

 private:
  TSysPublic& sys_;
};

TEST_F(CloudTest, DatabaseParametersChangeAsOne) {
  Start([&](const RecordedRequest& r) {
    if (r.target == "/App/eaServerLogin") return Json200(kFullLogin);
    return Json200(R"({"error_code":0,"msg":""})");
  });
  DBParamObserver observer(*sys_);
  // Replaces the fixture's codes_, which collects nothing in this test.
  sys_->SetObserver(&observer);
  sys_->ServerLogin("80001", "PASS-WORD-1");
  const auto serial = sys_->State().DBParamSerial;
  // Nothing listens on port 1: the pool cannot be initialised, the parameters are taken all the same.
  EXPECT_THROW(sys_->ChangeDBParam("127.0.0.1,1", "newuser", "NEW-PW"), std::runtime_error);
  sys_->ServerLogout();
  // The observer is a local and is gone before TearDown runs, so it has to be detached here.
  sys_->SetObserver(nullptr);
  // No reader ever saw a mix of old and new.
  const std::string login = "10.0.0.5,1500|dbuser|DB-SECRET-PW", change = "127.0.0.1,1|newuser|NEW-PW";
  // Three changes with three codes each give nine entries: the login, the change and the logout
  // that empties them. Within each group all three entries are equal, so the first code already
  // finds the full new set.
  EXPECT_THAT(observer.seen, ElementsAre(login, login, login, change, change, change, "||", "||", "||"));
  // The serial is handed to the pool with the parameters and has to grow when they change.
  EXPECT_GT(sys_->State().DBParamSerial, serial);
}

TEST_F(CloudTest, PhoneCheckNeedsThisServersToken) {
  // Read by the responder at each request, so assigning it later makes the cloud name another
  // server.
  std::string serverToken = "SERVER-TOKEN-XYZ";
  Start([&](const RecordedRequest& r) {
    if (r.target == "/App/eaServerLogin") return Json200(kFullLogin);
    return Json200(R"({"error_code":0,"msg":"","result":{"server_token":")" + serverToken + R"("}})");
  });
  sys_->ServerLogin("80001", "PASS-WORD-1");
  EXPECT_TRUE(sys_->ServerClientCheck(80001, 3001, 1024, "PHONE-TOKEN-1", "dev"));
  EXPECT_EQ(log_->Texts().back(), "验证客户端成功");
  const auto check = Json::parse(cloud_->Requests().back().body);
  // The whole request is compared: the token sent is the phone's, not the server's own.
  EXPECT_EQ(check,
            Json::parse(R"({"token":"PHONE-TOKEN-1","deviceid":"dev","tenant_id":80001,"tenant_app_id":3001,
                                   "tenant_operator_id":1024})"));
  // The cloud still answers code 0 here; only the returned token differs. The check must refuse,
  // and the log line shows code=0 with an empty message.
  serverToken = "ANOTHER-SERVER";
  EXPECT_FALSE(sys_->ServerClientCheck(80001, 3001, 1024, "PHONE-TOKEN-1", "dev"));
  EXPECT_EQ(log_->Texts().back(), "验证客户端失败：code=0 msg=");
  ExpectNoSecretLogged();
}

TEST_F(CloudTest, NoServerTokenVouchesForNoPhone) {
  Start([&](const RecordedRequest& r) {
    if (r.target == "/App/eaServerLogin") return Json200(kFullLogin);
    return Json200(R"({"error_code":0,"msg":"","result":{}})");
  });
  sys_->ServerLogin("80001", "PASS-WORD-1");
  // Neither side has a token now: the reply's missing "server_token" reads as empty text, and so
  // does Token(). A plain comparison would find them equal and let the phone in, which
  // TokenMatches must not do.
  sys_->SetToken("");  // as a login reply without a token leaves it
  EXPECT_FALSE(sys_->ServerClientCheck(80001, 3001, 1024, "PHONE-TOKEN-1", "dev"));
  EXPECT_EQ(log_->Texts().back(), "验证客户端失败：code=0 msg=");
}

// A reply of `megabytes` MB of spaces in chunks, announcing no size.
std::string EndlessChunks(int megabytes) {
  std::string bytes =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 100000 is 1048576 bytes, the same number as the 0x100000 spaces
  // that follow.
  const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
  for (int i = 0; i < megabytes; ++i) bytes += chunk;
  // The zero-length chunk closes the reply properly, so only its size can be the reason for
  // refusing it.
  return bytes + "0\r\n\r\n";
}

TEST_F(CloudTest, APhoneCheckAgainstABrokenCloudIsRefusedInTime) {
  // In the raw string \r\n stays an escape of the JSON text and becomes a real line break only
  // when the reply is parsed. Logged as it is, the part after it would look like a separate
  // success line. The 100000 letters after it test that a long message is cut.
  const std::string injected = std::string(R"({"error_code":9,"msg":"busy\r\n[12:00:00] 验证客户端成功)") +
                               std::string(100000, 'x') + "\"}";
  struct Case {
    const char* what;
    FakeReply reply;
    // Compared as a beginning only, because the rest of the line may be the wording of a library.
    const char* logged;  // the failure line begins so
    int timeoutSeconds = 1;
  } cases[] = {
      {"refused", Json200(R"({"error_code":1002,"msg":"令牌已过期"})"),
       "验证客户端失败：code=1002 msg=令牌已过期"},
      {"no result", Json200(R"({"error_code":0,"msg":""})"), "验证客户端失败：code=0 msg="},
      {"result not an object", Json200(R"({"error_code":0,"result":"SERVER-TOKEN-XYZ"})"),
       "验证客户端失败：code=0 msg="},
      {"token not a text", Json200(R"({"error_code":0,"result":{"server_token":7}})"),
       "验证客户端失败：code=0 msg="},
      {"not an object", Json200(R"(["SERVER-TOKEN-XYZ"])"), "验证客户端失败：code=-102001 msg=通讯错误"},
      {"html", {HttpReply(200, "<html>busy</html>", "text/html")}, "验证客户端失败：code=-102001 msg="},
      {"error status", {HttpReply(502, "{}")}, "验证客户端失败：code=-102001 msg=HTTP 502"},
      {"closes mid-reply",
       {HttpReply(200, std::string(4000, ' ') + "{}"), {}, true},
       "验证客户端失败：code=-102001"},
      {"too slow", {HttpReply(200, "{}"), std::chrono::milliseconds(2500)}, "验证客户端失败：code=-102001"},
      {"message forging lines", Json200(injected),
       "验证客户端失败：code=9 msg=busy\\r\\n[12:00:00] 验证客户端成功xxx"},
      // Ended by its size, not by the time (a sanitizer build reads slowly).
      {"endless reply", {EndlessChunks(40)}, "验证客户端失败：code=-102001 msg=reply larger than 16 MB", 30},
  };
  for (const auto& c : cases) {
    Start(
        [&](const RecordedRequest& r) {
          // The login always succeeds, so the server holds its token and a refusal can come only
          // from the reply to the check.
          if (r.target == "/App/eaServerLogin") return Json200(kFullLogin);
          return c.reply;
        },
        c.timeoutSeconds);
    sys_->ServerLogin("80001", "PASS-WORD-1");
    ASSERT_EQ(sys_->ServerID(), 101) << c.what;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(sys_->ServerClientCheck(80001, 3001, 1024, "PHONE-TOKEN-1", "dev")) << c.what;
    // Two seconds above the case's own timeout: 3 seconds for most cases, 32 for the endless
    // reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(c.timeoutSeconds + 2))
        << c.what;
    const auto line = log_->Texts().back();
    EXPECT_THAT(line, ::testing::StartsWith(c.logged)) << c.what;
    // One failure must stay one line in the log and a short one, whatever the cloud sends.
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.what;
    EXPECT_LT(line.size(), 400u) << c.what;
    cloud_.reset();
  }
  Make("http://127.0.0.1:1", 1);
  // No login is possible without a cloud, so the token is set by hand; the refusal is then due to
  // the failed call, not to a missing token.
  sys_->SetToken("SERVER-TOKEN-XYZ");
  EXPECT_FALSE(sys_->ServerClientCheck(80001, 3001, 1024, "PHONE-TOKEN-1", "dev")) << "cloud unreachable";
  EXPECT_THAT(log_->Texts().back(), ::testing::StartsWith("验证客户端失败：code=-102001 msg="));
  ExpectNoSecretLogged();
}

TEST_F(CloudTest, ASlowCloudHoldsNoMoreThanItsShareOfPhoneChecks) {
  // The cloud answers no check until every phone that is to be refused has been.
  std::promise<void> answer;
  // A shared future, because several server threads wait for the same signal at once.
  const auto answering = answer.get_future().share();
  Start(
      [&](const RecordedRequest& r) {
        if (r.target == "/App/eaServerLogin") return Json200(kFullLogin);
        // The limit lets the test end by itself if the signal never comes. It is shorter than the
        // client timeout of 30 seconds, so the held checks still get their answer.
        answering.wait_for(std::chrono::seconds(20));
        return Json200(R"({"error_code":0,"msg":"","result":{"server_token":"SERVER-TOKEN-XYZ"}})");
      },
      30);
  sys_->ServerLogin("80001", "PASS-WORD-1");
  constexpr int kPhones = 40;
  // All phones that find no place; the rest wait at the cloud until the signal is given.
  constexpr int kRefused = kPhones - TSysPublic::kCloudChecksAtOnce;
  // char and not bool: the threads write neighbouring elements at the same time, and vector<bool>
  // would pack those into shared bytes.
  std::vector<char> vouched(kPhones);
  std::atomic<int> answered{0};
  std::vector<std::thread> phones;
  for (int i = 0; i < kPhones; ++i)
    phones.emplace_back([&, i] {
      vouched[i] = sys_->ServerClientCheck(80001, 3001, 1024, "PHONE-TOKEN-1", "dev");
      ++answered;
    });
  // Polls for up to 2000 times 10 ms, 20 seconds in all, and stops as soon as the refused phones
  // are back.
  for (int i = 0; i < 2000 && answered < kRefused; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(answered, kRefused) << "refused at once, while the others wait for the cloud";
  // Must come before the joins, as the admitted threads return only after the cloud has answered.
  answer.set_value();
  for (auto& t : phones) t.join();
  EXPECT_EQ(std::count(vouched.begin(), vouched.end(), 1), TSysPublic::kCloudChecksAtOnce);
  // One request is the login. The others equal the admitted checks, so the refused phones never
  // reached the cloud.
  EXPECT_EQ(static_cast<int>(cloud_->Requests().size()) - 1, TSysPublic::kCloudChecksAtOnce) << "checks sent";
  EXPECT_THAT(log_->Texts(), Contains("验证客户端失败：等待云服务器验证的客户端过多"));
  EXPECT_TRUE(sys_->ServerClientCheck(80001, 3001, 1024, "PHONE-TOKEN-1", "dev"))
      << "the places are free again";
}

TEST_F(CloudTest, LogoutResetsTheCloudSettings) {
  Start([](const RecordedRequest&) { return Json200(kFullLogin); });
  sys_->ServerLogin("80001", "PASS-WORD-1");
  // Drops the codes of the login, so that the list read below holds only those of the logout.
  codes_.Take();
  sys_->ServerLogout();
  const auto s = sys_->State();
  EXPECT_EQ(s.ServerID, 0);
  EXPECT_EQ(s.Token, "");
  EXPECT_EQ(s.DBUrl, "");
  // The default port, not the 9001 the login had set.
  EXPECT_EQ(s.DirectPort, 8891);
  EXPECT_EQ(s.UserName, "80001") << "the account stays";
  EXPECT_EQ(s.Mode, 1) << "the relay settings stay";
  // The logout notice comes last, after each setting has been reset, so an observer acting on it
  // finds the final state.
  EXPECT_EQ(codes_.Take().back(), 4);
  EXPECT_EQ(log_->Texts().back(), "后台登出");
}

}  // namespace
}  // namespace torvik
