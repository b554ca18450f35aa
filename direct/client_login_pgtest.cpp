// Phone login end to end: the stand-in cloud (API and relay) and the stand-in database behind a
// real server logged in to its cloud account, driven over HTTP and WebSocket.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "cloud/transfer_client.h"
#include "core/sys_public.h"
#include "standin/cloud/cloud_standin.h"
#include "testkit/capture_log.h"
#include "testkit/http_client.h"
#include "testkit/log_scan.h"
#include "testkit/standin.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testkit::Fields;
using testkit::FreePort;

constexpr const char* kAccount = "80001";
constexpr const char* kPassword = "demo-PW-123";

Json CloudConfigJson(const testkit::Standin& db, int relayPort) {
  Json settings = {{"version", "VK"},
                   {"dblist", ""},
                   {"dburl", db.DBUrl()},
                   {"dbusername", db.user},
                   {"dbpwd", "DB-PW-SECRET"},
                   {"directport", 0},
                   {"directurl", "127.0.0.1"},
                   {"mode", 1},
                   {"transferurl", "127.0.0.1"},
                   {"transferport", relayPort},
                   {"directautoopen", true},
                   {"transferautoopen", true}};
  Json phones = Json::array();
  // Tenant, app and device are the same for every phone. Only account, operator and token differ,
  // so a refusal in the tests comes from one of those three.
  const auto phone = [&](const char* account, int op, const char* token) {
    phones.push_back({{"account", account},
                      {"tenant_id", 80001},
                      {"tenant_app_id", 3001},
                      {"tenant_operator_id", op},
                      {"ctoken", token},
                      {"deviceid", "dev"}});
  };
  phone(kAccount, 1024, "PHONE-TOKEN-A");
  phone(kAccount, 1024, "PHONE-TOKEN-B");  // the same user on a second phone
  phone(kAccount, 0, "PHONE-TOKEN-ZERO");
  // Belongs to the second account, while the server under test logs in as the first. The cloud
  // knows this phone but must not vouch for it here.
  phone("90001", 4096, "PHONE-OTHER-SERVER");
  return {{"api_port", 0},
          {"relay_port", relayPort},
          {"newest", {{"ver", "1.0.2"}, {"url", "http://127.0.0.1/dl"}}},
          {"accounts",
           {{{"name", kAccount},
             {"password", kPassword},
             {"server_id", 101},
             {"tenant_app_id", 3001},
             {"tenant_no", "80001"},
             {"tenant_name", "演示商贸"},
             {"app_no", "A-1"},
             {"settings", settings}},
            {{"name", "90001"},
             {"password", "other"},
             {"server_id", 102},
             {"tenant_app_id", 3002},
             {"settings", Json::object()}}}},
          {"phones", phones}};
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto db = testkit::Standin::FromEnvironment();
    // Picked before the cloud starts, because the settings the cloud hands to the server already
    // have to contain it.
    relayPort_ = FreePort();
    cloudstandin::StandinOptions options;
    options.logSink = [this](const std::string& line) {
      std::lock_guard lock(cloudLogMu_);
      cloudLog_.push_back(line);
    };
    cloud_ = std::make_unique<cloudstandin::CloudStandin>(
        cloudstandin::ParseConfig(CloudConfigJson(db, relayPort_)), options);
    cloud_->Start();

    ::setenv("TORVIK_MACHINE_FOLDER", dir_.Path().c_str(), 1);
    TSysPublicOptions sysOptions;
    sysOptions.dataPath = dir_.Path();
    sysOptions.settings.Set("CloudUrl", "http://127.0.0.1:" + std::to_string(cloud_->apiPort()));
    sysOptions.settings.Set("ListenAddress", "127.0.0.1");
    sysOptions.settings.Set("DBDriver", "PostgreSQL Unicode");
    sysOptions.settings.Set("DBDialect", "postgresql");
    sysOptions.settings.Set("SecretKeyFile", (dir_ / "secret.key").string());
    sys_ = std::make_unique<TSysPublic>(std::move(sysOptions));
    // Captures from before the login, so that the entries of the login itself can be checked too.
    log_ = std::make_unique<testkit::CapturedLog>(sys_->Log());
    // Has to be set before ApplyCloudLogin, which opens the relay service through it.
    sys_->SetTransferService(&relay_);

    for (const char* secret : {kPassword, "DB-PW-SECRET", "PHONE-TOKEN-A", "PHONE-TOKEN-B",
                               "PHONE-TOKEN-ZERO", "PHONE-OTHER-SERVER", "NO-SUCH-TOKEN", "123456"})
      testkit::NameSecret(secret);
    // What a front-end does: log in, then react to the login.
    sys_->ServerLogin(kAccount, kPassword);
    ASSERT_EQ(sys_->ServerID(), 101);
    // The server's token exists only after the login, so it cannot be in the list above.
    testkit::NameSecret(sys_->Token());
    sys_->ApplyCloudLogin();
    ASSERT_TRUE(sys_->DirectServiceOpen());
  }
  // Both services are closed and the relay is detached while all the members still exist.
  void TearDown() override {
    sys_->ChangeTransferService(false);
    sys_->ChangeDirectService(false);
    sys_->SetTransferService(nullptr);
    ::unsetenv("TORVIK_MACHINE_FOLDER");
  }

  // Builds the identity fields a phone sends with a request and appends the fields of the method.
  // The server's token is read on each call, so it is the current one.
  Fields Phone(const char* token, int op, Fields extra) {
    Fields f{{"stoken", sys_->Token()}, {"tenantid", "80001"},
             {"tenantappid", "3001"},   {"tenantoperatorid", std::to_string(op)},
             {"ctoken", token},         {"deviceid", "dev"}};
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
  }
  Json Post(const Fields& fields) {
    testkit::HttpRequest req;
    req.body = testkit::FormEncode(fields);
    // The port is asked for on every call, because the service may be bound to another one after
    // it was reopened. A body that is not JSON makes the parse throw and the test fail.
    const auto r = testkit::Send(sys_->DirectServiceBoundPort(), req);
    return Json::parse(r.body);
  }
  Json Login(const char* token = "PHONE-TOKEN-A", int op = 1024, const std::string& data = "{}") {
    return Post(Phone(token, op, {{"method", "clientLogin"}, {"data", data}}));
  }
  // Polls for up to 200 times 25 milliseconds, five seconds in all, since entries reach the
  // capture from another thread. The whole log is searched, so a text logged earlier is found at
  // once; to wait for a repeated text, count its entries instead.
  bool WaitForLog(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (log_->Contains(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  // The order of these members matters, as they are destroyed from the last to the first. The
  // capture goes before the server whose log it reads, the server before the relay it was given,
  // and the cloud before the lines and the mutex its sink uses.
  testkit::TempDir dir_;
  int relayPort_ = 0;
  std::mutex cloudLogMu_;
  std::vector<std::string> cloudLog_;
  std::unique_ptr<cloudstandin::CloudStandin> cloud_;
  cloud::TransferClient relay_;
  std::unique_ptr<TSysPublic> sys_;
  std::unique_ptr<testkit::CapturedLog> log_;
};

TEST_F(LoginTest, LoginWithADatabaseAnswersItsLoginParameters) {
  const auto reply = Login("PHONE-TOKEN-A", 1024, R"({"database":"torvik_demo","operatorid":"0000100001"})");
  ASSERT_EQ(reply["error_code"], 0) << reply.dump();
  const auto& r = reply["result"];
  EXPECT_EQ(r["clientversion"], "VK");
  EXPECT_EQ(r["limit"], "1111111111");
  // The values are numbers here, while systemoption answers its values as text.
  EXPECT_EQ(r["useroption"], Json::parse(R"({"1":1,"2":1,"8":0,"12":0,"47":1,"100":1,"192":2})"));
  EXPECT_EQ(r["systemoption"]["CompanyName"], "演示商贸有限公司");
  // Compares the keys in the order they are answered. That is the order getLoginParam sets them;
  // sorted by name, systemoption would come before useroption.
  EXPECT_EQ(std::vector<std::string>({"clientversion", "limit", "useroption", "systemoption"}), [&] {
    std::vector<std::string> k;
    for (auto& [key, v] : r.items()) k.push_back(key);
    return k;
  }());
  EXPECT_TRUE(log_->Contains("验证客户端成功"));

  // The operator "00000" stands for none, so LoginUser is not queried and the limit stays empty.
  const auto noOperator = Login("PHONE-TOKEN-A", 1024, R"({"database":"torvik_demo","operatorid":"00000"})");
  EXPECT_EQ(noOperator["result"]["limit"], "");
}

TEST_F(LoginTest, LoginWithoutDatabaseThenTheOtherMethods) {
  const auto reply = Login();
  EXPECT_EQ(reply, Json::parse(R"({"error_code":0,"msg":"","result":null})"));

  // The order is the catalogue's. Sorting by name would put torvik_demo first and fail here.
  EXPECT_EQ(Post(Phone("PHONE-TOKEN-A", 1024, {{"method", "getDBList"}}))["result"],
            Json::parse(R"(["torvik_demo2","torvik_demo"])"));

  const auto users =
      Post(Phone("PHONE-TOKEN-A", 1024, {{"method", "getUserList"}, {"database", "torvik_demo"}}));
  ASSERT_EQ(users["error_code"], 0);
  ASSERT_EQ(users["result"].size(), 3u);
  EXPECT_EQ(users["result"][0]["id"], "0000100001");
  EXPECT_FALSE(users["result"][0]["name"].get<std::string>().empty());
  // The three fields are id, name and companyid.
  EXPECT_EQ(users["result"][0].size(), 3u) << "no password in the list";

  // Only two of these checks fail, and they come one after the other. That is fewer than the four
  // failures that bring on a wait in PasswordGuessingIsSlowedButTheUserStillGetsIn, so the last
  // check still reaches the database. The third case holds quotes that would change the statement
  // if the values were pasted into it; as bound parameters they are compared as plain text.
  struct Case {
    const char* data;
    int code;
    const char* msg;
  } checks[] = {{R"({"id":"0000100001","password":"123456"})", 0, ""},
                {R"({"ID":"0000100001","Password":"wrong"})", -102001, "用户名或密码错误"},
                {R"({"id":"' OR '1'='1","password":"' OR '1'='1"})", -102001, "用户名或密码错误"},
                {R"({"id":"0000200001","password":""})", 0, ""}};
  for (const auto& c : checks) {
    const auto r = Post(Phone("PHONE-TOKEN-A", 1024,
                              {{"method", "checkUser"}, {"database", "torvik_demo"}, {"data", c.data}}));
    EXPECT_EQ(r["error_code"], c.code) << c.data;
    EXPECT_EQ(r["msg"], c.msg) << c.data;
    EXPECT_TRUE(r["result"].is_null());
  }
}

TEST_F(LoginTest, PasswordGuessingIsSlowedButTheUserStillGetsIn) {
  // checkUser works on a stored session, so the phone has to log in first.
  ASSERT_EQ(Login()["error_code"], 0);
  const auto check = [&](const char* password) {
    const std::string data = std::string(R"({"id":"0000100001","password":")") + password + "\"}";
    const auto r = Post(
        Phone("PHONE-TOKEN-A", 1024, {{"method", "checkUser"}, {"database", "torvik_demo"}, {"data", data}}));
    return r["msg"].get<std::string>();
  };
  // All four guesses are really checked, as the answer about a wrong password shows. The wait
  // begins only after the fourth.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(check("guess"), "用户名或密码错误") << i;
  // Taken before the refused request, and the wait began earlier still, with the fourth failure.
  // Sleeping until 1.1 seconds after this point therefore outlasts a wait of one second.
  const auto slowed = std::chrono::steady_clock::now();
  EXPECT_EQ(check("123456"), "密码错误次数过多，请1秒后再试") << "not even the right password is checked yet";
  while (std::chrono::steady_clock::now() - slowed < std::chrono::milliseconds(1100))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(check("123456"), "") << "a second later the user is in";
  // Two guesses are needed to show the new count. Had the old one gone on, the first would still
  // be checked, as the wait was over, but the second would be told to wait.
  EXPECT_EQ(check("guess"), "用户名或密码错误") << "and the count starts again";
  EXPECT_EQ(check("guess"), "用户名或密码错误");
}

TEST_F(LoginTest, PasswordGuessesSentInParallelReachTheDatabaseNoMoreThanOneByOne) {
  ASSERT_EQ(Login()["error_code"], 0);
  const std::string guess = R"({"id":"0000100001","password":"guess"})";
  constexpr int kGuesses = 24;
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  // The answers are read only after every thread has been joined.
  std::vector<std::string> answers(kGuesses);
  std::vector<std::thread> phones;
  for (int i = 0; i < kGuesses; ++i) {
    phones.emplace_back([&, i] {
      const auto r = Post(Phone("PHONE-TOKEN-A", 1024,
                                {{"method", "checkUser"}, {"database", "torvik_demo"}, {"data", guess}}));
      answers[i] = r["msg"].get<std::string>();
    });
  }
  for (auto& t : phones) t.join();
  const auto checked = std::count(answers.begin(), answers.end(), "用户名或密码错误");
  const auto slowed = std::count_if(answers.begin(), answers.end(), [](const std::string& m) {
    return m.starts_with("密码错误次数过多，请");
  });
  // The free failures, then one more before the first wait: however many are sent at once.
  EXPECT_LE(checked, TSessionTable::kFreeFailures + 1);
  // Without this lower bound the test would also pass if every guess were told to wait and none
  // reached the database.
  EXPECT_GE(checked, 1);
  // An answer of another kind, such as a failure of the database, belongs to neither count and
  // would make the sum fall short of 24.
  EXPECT_EQ(checked + slowed, kGuesses) << "every guess got one of the two answers";
}

// The first two cases fail at the cloud's check, before a session is stored. The third passes that
// check and is refused for its database, so its code differs and its session remains.
TEST_F(LoginTest, RefusedLogins) {
  struct Case {
    const char* what;
    const char* token;
    int op;
    const char* data;
    int code;
  } cases[] = {
      {"unknown client token", "NO-SUCH-TOKEN", 1024, "{}", -102005},
      {"another server's phone", "PHONE-OTHER-SERVER", 4096, "{}", -102005},
      {"unlisted database", "PHONE-TOKEN-A", 1024, R"({"database":"no_such_db"})", -102009},
  };
  for (const auto& c : cases) {
    const auto r = Login(c.token, c.op, c.data);
    EXPECT_EQ(r["error_code"], c.code) << c.what;
  }
  // The refused database login still left its session.
  EXPECT_EQ(Post(Phone("PHONE-TOKEN-A", 1024, {{"method", "getDBList"}}))["error_code"], 0);
  // The cloud did not vouch for this phone, so no session was stored and its next request finds
  // none.
  EXPECT_EQ(Post(Phone("PHONE-OTHER-SERVER", 4096, {{"method", "getDBList"}}))["error_code"], -102005);
}

// Both phones use operator 1024, and the later login replaces the token of the earlier one. The
// first phone then hears -102003, which tells it apart from a phone without any session, which
// hears -102005.
TEST_F(LoginTest, SecondPhoneOfTheSameUserWins) {
  ASSERT_EQ(Login("PHONE-TOKEN-A")["error_code"], 0);
  ASSERT_EQ(Login("PHONE-TOKEN-B")["error_code"], 0);
  EXPECT_EQ(Post(Phone("PHONE-TOKEN-A", 1024, {{"method", "getDBList"}}))["error_code"], -102003);
  EXPECT_EQ(Post(Phone("PHONE-TOKEN-B", 1024, {{"method", "getDBList"}}))["error_code"], 0);
}

TEST_F(LoginTest, OperatorZeroLogsInButIsNeverFound) {
  ASSERT_EQ(Login("PHONE-TOKEN-ZERO", 0)["error_code"], 0);
  // The session is in the table, yet the request below is answered as if there were none. The size
  // check shows that the lookup refuses operator 0, not the login.
  EXPECT_EQ(sys_->Sessions().Size(), 1u);
  EXPECT_EQ(Post(Phone("PHONE-TOKEN-ZERO", 0, {{"method", "getDBList"}}))["error_code"], -102005);
}

// Closing and opening the direct service empties the session table, so a phone that was logged in
// has to log in again.
TEST_F(LoginTest, ReopeningTheServiceDropsEverySession) {
  ASSERT_EQ(Login()["error_code"], 0);
  sys_->ChangeDirectService(false);
  sys_->ChangeDirectService(true);
  EXPECT_EQ(Post(Phone("PHONE-TOKEN-A", 1024, {{"method", "getDBList"}}))["error_code"], -102005);
}

TEST_F(LoginTest, DatabaseListFollowsTheCloudsListAndSurvivesADownServer) {
  ASSERT_EQ(Login()["error_code"], 0);
  // The name is given in capitals and the answer has the catalogue's spelling, because the cloud's
  // list only filters the catalogue. A name the catalogue does not hold is left out.
  sys_->SetDBList("TORVIK_DEMO, no_such_db");
  EXPECT_EQ(Post(Phone("PHONE-TOKEN-A", 1024, {{"method", "getDBList"}}))["result"],
            Json::parse(R"(["torvik_demo"])"));

  // Changed after the login, so the session is valid and the failure comes from getDBList
  // connecting anew.
  sys_->SetDBUrl("127.0.0.1,1");  // nothing listens there
  const auto down = Post(Phone("PHONE-TOKEN-A", 1024, {{"method", "getDBList"}}));
  // The phone gets the plain failure only. The address and the database appear in the log entry
  // checked next.
  EXPECT_EQ(down, Json::parse(R"({"error_code":-102001,"msg":"错误信息","result":null})"));
  EXPECT_TRUE(log_->Contains("连接数据库失败，服务器：[127.0.0.1,1]数据库：[master]"));
}

TEST_F(LoginTest, RelayLogsInAfterTheCloudLogin) {
  // The relay answers in its own time, after SetUp has returned. Once its success is logged, the
  // entries that came before it can be checked without waiting.
  ASSERT_TRUE(WaitForLog("中转服务登录成功"));
  EXPECT_TRUE(sys_->TransferServiceOpen());
  EXPECT_TRUE(log_->Contains("中转服务登录，用户名[80001]"));
  EXPECT_TRUE(log_->Contains("Transfer Receive:"));

  sys_->ChangeTransferService(false);
  // The service counts as closed as soon as the call returns, while the log entry may follow a
  // little later and is waited for.
  EXPECT_FALSE(sys_->TransferServiceOpen());
  EXPECT_TRUE(WaitForLog("Transfer Close"));
}

// Each case takes away one thing the relay needs, tries to open the service and expects the
// matching refusal. The values are put back afterwards, so that the next case lacks only its own.
TEST_F(LoginTest, RelayRefusesToOpenWithoutWhatItNeeds) {
  ASSERT_TRUE(WaitForLog("中转服务登录成功"));
  struct Case {
    std::function<void(TSysPublic&)> change;
    const char* logged;
  } cases[] = {
      {[](TSysPublic& s) { s.SetServerID(0); }, "请登录后再试"},
      {[](TSysPublic& s) { s.SetMode(0); }, "请申请中转服务再进行此操作"},
      {[](TSysPublic& s) { s.SetTransferUrl(""); }, "请设置中转地址再打开中转服务"},
      {[](TSysPublic& s) { s.SetTransferPort(0); }, "请设置中转端口再打开中转服务"},
  };
  for (const auto& c : cases) {
    sys_->ChangeTransferService(false);
    // The check further down reads the newest log entry, so the closing has to be logged before
    // the refusal.
    ASSERT_TRUE(WaitForLog("Transfer Close"));
    // Read before the change, because the four setters at the end of the round restore from it.
    const auto state = sys_->State();
    c.change(*sys_);
    sys_->ChangeTransferService(true);
    EXPECT_FALSE(sys_->TransferServiceOpen()) << c.logged;
    EXPECT_EQ(log_->Texts().back(), c.logged);
    sys_->SetServerID(state.ServerID);
    sys_->SetMode(state.Mode);
    sys_->SetTransferUrl(state.TransferUrl);
    sys_->SetTransferPort(state.TransferPort);
  }
}

TEST_F(LoginTest, RelayLoginRefusedRelayGoneAndBack) {
  ASSERT_TRUE(WaitForLog("中转服务登录成功"));
  sys_->ChangeTransferService(false);
  // Opening the service logs in with the password held at that moment, so it is changed while the
  // service is closed.
  sys_->SetPassword("wrong-password");
  sys_->ChangeTransferService(true);
  EXPECT_TRUE(WaitForLog("中转服务登录失败:企业号或密码错误"));
  EXPECT_TRUE(sys_->TransferServiceOpen()) << "a refused login keeps the connection";

  cloud_->Stop();
  EXPECT_TRUE(WaitForLog("Transfer Close"));
  // Allows up to two more seconds, as the log entry may appear before the service counts as
  // closed.
  for (int i = 0; i < 100 && sys_->TransferServiceOpen(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(sys_->TransferServiceOpen()) << "nothing reconnects";
  // No relay listens now, so the attempt itself has to fail and log its failure as the newest
  // entry.
  sys_->ChangeTransferService(true);
  EXPECT_THAT(log_->Texts().back(), HasSubstr("操作中转服务失败："));
  testkit::HttpRequest ask;
  ask.target = "/?method=test";
  const auto test = testkit::Send(sys_->DirectServiceBoundPort(), ask);
  EXPECT_THAT(test.body, HasSubstr("调用接口成功")) << "phones on the direct service do not notice";

  // The relay comes back at the same address: opening the service again logs in again.
  const auto logins = [&] {
    const auto texts = log_->Texts();
    return std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.find("中转服务登录成功") != std::string::npos;
    });
  };
  const auto before = logins();
  auto back = std::make_unique<cloudstandin::CloudStandin>(
      cloudstandin::ParseConfig(CloudConfigJson(testkit::Standin::FromEnvironment(), relayPort_)),
      cloudstandin::StandinOptions{});
  back->Start();
  // The wrong password from above is still set and would be refused again.
  sys_->SetPassword(kPassword);
  sys_->ChangeTransferService(true);
  for (int i = 0; i < 200 && logins() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Exactly one more login, so a service that logged in twice on opening would fail here.
  EXPECT_EQ(logins(), before + 1);
  EXPECT_TRUE(sys_->TransferServiceOpen());
  sys_->ChangeTransferService(false);
  back->Stop();
}

TEST_F(LoginTest, RelayMessagesThatAreNotUnderstood) {
  // Whether handling `message` logs an entry that `wanted` accepts. The log hands entries on from its
  // own thread, and the relay's own login may log meanwhile, so the entries after it are searched.
  const auto logs = [&](const std::string& message, const std::function<bool(const LogEntry&)>& wanted) {
    // Entries logged before the message are skipped, so an older entry with the same text cannot
    // satisfy the check.
    const auto before = log_->Entries().size();
    // Hands the message straight to the server's handler, so the relay need not be made to send
    // it.
    sys_->OnTransferReceiveMessage(message);
    for (int i = 0; i < 200; ++i) {
      const auto entries = log_->Entries();
      for (auto k = before; k < entries.size(); ++k)
        if (wanted(entries[k])) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  };
  // A message without a "method" is logged as an unknown method, even though its error code
  // reports success.
  EXPECT_TRUE(logs(R"({"error_code":0})",
                   [](const LogEntry& e) { return e.text == "Transfer Method Not Fond\r\n"; }));
  // The entry that merely records the received text is excluded by its prefix, so what has to be
  // found is the entry about the failed parse.
  EXPECT_TRUE(logs("not json", [](const LogEntry& e) {
    return e.type == "OnTransferReceiveMessage" && !e.text.starts_with("Transfer Receive:");
  }));
  // The relay's own "msg" is carried into the entry as the reason for the refusal.
  EXPECT_TRUE(logs(R"({"method":"serverLogin","error_code":-5,"msg":"no"})",
                   [](const LogEntry& e) { return e.text == "中转服务登录失败:no\r\n"; }));
}

TEST_F(LoginTest, NoSecretIsEverLogged) {
  // Runs a login, a password check and a refused login, so that account, phone and user secrets
  // all pass through the server before the logs are searched.
  Login("PHONE-TOKEN-A", 1024, R"({"database":"torvik_demo","operatorid":"0000100001"})");
  Post(Phone("PHONE-TOKEN-A", 1024,
             {{"method", "checkUser"},
              {"database", "torvik_demo"},
              {"data", R"({"id":"0000100001","password":"123456"})"}}));
  Login("NO-SUCH-TOKEN");
  // The result is not checked. The wait only lets the entries of the relay login, which uses the
  // account's password, reach the log before it is copied.
  WaitForLog("中转服务登录成功");
  const auto token = sys_->Token();
  // An empty token would be found at the start of every line, and the search below would fail for
  // the wrong reason.
  ASSERT_FALSE(token.empty());
  std::vector<std::string> everything = log_->Texts();
  {
    std::lock_guard lock(cloudLogMu_);
    everything.insert(everything.end(), cloudLog_.begin(), cloudLog_.end());
  }
  // Guards against a search that passes because almost nothing was captured.
  ASSERT_GT(everything.size(), 10u);
  for (const auto& line : everything)
    for (const std::string& secret :
         {std::string(kPassword), token, std::string("DB-PW-SECRET"), std::string("PHONE-TOKEN-A"),
          std::string("NO-SUCH-TOKEN"), std::string("123456")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace torvik
