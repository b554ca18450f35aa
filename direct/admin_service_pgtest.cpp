// The admin endpoint over HTTP beside a real server logged in to the stand-in cloud: health,
// readiness, metrics and the journal of writes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/sys_public.h"
#include "testkit/http_client.h"
#include "testkit/phone_server.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::FreePort;
using testkit::HttpResult;
using testkit::PhoneServer;

// Takes the port, so it serves both the shared server and the tests that start their own.
HttpResult AdminGet(int port, const std::string& target) {
  testkit::HttpRequest request;
  request.verb = "GET";
  request.target = target;
  return testkit::Send(port, request);
}

// The samples of a metrics text: "name{labels}" -> value. Also checks the text's shape: every sample
// belongs to a family announced by # TYPE before it.
std::map<std::string, double> ParseMetrics(const std::string& text) {
  std::map<std::string, double> samples;
  std::string family;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("# TYPE ")) {
      // The name starts after the 7 characters of "# TYPE " and runs to the next blank: "# TYPE
      // torvik_relay_open gauge" gives torvik_relay_open.
      family = line.substr(7, line.find(' ', 7) - 7);
      continue;
    }
    if (line.empty() || line.starts_with("#")) continue;
    // The last blank parts key and value, because a label value may hold blanks itself and a
    // number holds none.
    const auto space = line.rfind(' ');
    const auto key = line.substr(0, space);
    // A prefix is enough and also needed: a histogram's samples add _bucket, _sum or _count to the
    // name of their family.
    EXPECT_TRUE(key.starts_with(family)) << "sample outside its family: " << line;
    samples[key] = std::stod(line.substr(space + 1));
  }
  return samples;
}

// One server and one endpoint serve the whole suite. Its counters and its journal therefore keep
// what earlier tests did, so a test must compare before and after, or look only at the newest
// journal lines, and must not leave the server changed.
class AdminServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Chosen before the server is built, because the port goes in with the server's settings.
    adminPort_ = FreePort();
    server_ = std::make_unique<PhoneServer>(
        "VK", std::vector<std::pair<std::string, std::string>>{{"AdminPort", std::to_string(adminPort_)}});
    server_->Sys().OpenAdminService();
  }
  // Ends the server with the suite instead of leaving it to the destruction of statics at program
  // exit, when other statics it uses may be gone.
  static void TearDownTestSuite() { server_.reset(); }

  static HttpResult Admin(const std::string& target) { return AdminGet(adminPort_, target); }
  static std::map<std::string, double> Metrics() {
    const auto reply = Admin("/metrics");
    EXPECT_EQ(reply.status, 200);
    EXPECT_THAT(reply.Header("content-type"), HasSubstr("text/plain; version=0.0.4"));
    return ParseMetrics(reply.body);
  }

  static inline int adminPort_ = 0;
  static inline std::unique_ptr<PhoneServer> server_;
};

TEST_F(AdminServiceTest, ListensOnItsOwnLoopbackPort) {
  EXPECT_EQ(server_->Sys().AdminServiceBoundPort(), adminPort_);
  EXPECT_NE(adminPort_, server_->Port());
  const auto health = Admin("/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  const auto ready = Admin("/ready");
  EXPECT_EQ(ready.status, 200) << ready.body;
  EXPECT_EQ(ready.body, "ready\n");
  // The phones' protocol is not served here, nor the admin paths on the phones' port.
  EXPECT_EQ(Admin("/?method=test").status, 404);
  EXPECT_THAT(server_->Get("/metrics").body, Not(HasSubstr("torvik_requests_total")));
}

// /healthz shows that a path must match whole and not by its beginning. The three 400s take
// different ways to the same answer: "abc" and "-1" do not parse as an unsigned number, while "0"
// parses but asks for nothing.
TEST_F(AdminServiceTest, RefusesWhatItDoesNotKnow) {
  struct Case {
    const char* target;
    int status;
  } const cases[] = {
      {"/", 404},
      {"/healthz", 404},
      {"/journal?lines=abc", 400},
      {"/journal?lines=0", 400},
      {"/journal?lines=-1", 400},
      {"/journal?lines=2", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(Admin(c.target).status, c.status) << c.target;
}

TEST_F(AdminServiceTest, MetricsCountRequestsByMethodAndOutcome) {
  // Taken first because the counters are shared with the other tests; only the difference belongs
  // to the calls below.
  const auto before = Metrics();
  EXPECT_EQ(server_->Call("getDBList", Json::object())["error_code"], 0);
  EXPECT_EQ(server_->Call("noSuchMethod", Json::object())["error_code"], -102004);
  EXPECT_EQ(server_->Call("getBasicEdit", {{"basicType", 304}, {"basicId", "0000200001"}})["error_code"], 0);
  const auto after = Metrics();

  // A key missing before counts as 0, since a method may have no sample until its first call. A
  // key missing afterwards is a failure, reported with its name.
  const auto delta = [&](const std::string& key) {
    const auto b = before.find(key);
    const auto a = after.find(key);
    EXPECT_NE(a, after.end()) << key;
    return (a == after.end() ? 0 : a->second) - (b == before.end() ? 0 : b->second);
  };
  EXPECT_EQ(delta(R"(torvik_requests_total{method="getDBList",outcome="0"})"), 1);
  // A name outside the method table is counted under one label, so phones cannot add labels.
  EXPECT_EQ(delta(R"(torvik_requests_total{method="unknown",outcome="-102004"})"), 1);
  EXPECT_EQ(after.count(R"(torvik_requests_total{method="noSuchMethod",outcome="-102004"})"), 0u);
  EXPECT_EQ(delta(R"(torvik_request_duration_seconds_count{method="getBasicEdit"})"), 1);
  // The +Inf bucket takes in every request, so it grows by one however long the call took; a
  // bucket with a finite bound would make the test depend on speed.
  EXPECT_EQ(delta(R"(torvik_request_duration_seconds_bucket{method="getBasicEdit",le="+Inf"})"), 1);
  EXPECT_GT(delta(R"(torvik_request_duration_seconds_sum{method="getBasicEdit"})"), 0);
  // Statements sent, by method: a refusal sends none.
  EXPECT_GE(delta(R"(torvik_db_statements_total{method="getBasicEdit"})"), 1);
  EXPECT_EQ(delta(R"(torvik_db_statements_total{method="unknown"})"), 0);

  // Buckets are cumulative and end at the count.
  double previous = 0;
  // The map sorts its keys as text, so this walk goes upwards only while the bounds sort alike as
  // text and as numbers. "+Inf" is skipped because "+" sorts before the digits: the largest count
  // would come first and each later one would look like a fall.
  for (const auto& [key, value] : after) {
    if (!key.starts_with(R"(torvik_request_duration_seconds_bucket{method="getDBList")")) continue;
    if (key.find("+Inf") != std::string::npos) continue;
    EXPECT_GE(value, previous) << key;
    previous = value;
  }
  EXPECT_EQ(after.at(R"(torvik_request_duration_seconds_bucket{method="getDBList",le="+Inf"})"),
            after.at(R"(torvik_request_duration_seconds_count{method="getDBList"})"));

  EXPECT_EQ(after.at("torvik_handler_threads"), 100);
  // The thread that answered the last call may not be back yet: the reply goes out before it returns.
  EXPECT_LE(after.at("torvik_handler_threads_busy"), 1);
  EXPECT_EQ(after.at("torvik_request_queue_length"), 0);
  EXPECT_EQ(after.at("torvik_cloud_logged_in"), 1);
  EXPECT_EQ(after.at("torvik_direct_service_open"), 1);
  EXPECT_EQ(after.at("torvik_relay_open"), 0);
  EXPECT_EQ(after.at("torvik_journal_write_failures_total"), 0);
  EXPECT_EQ(after.count("torvik_log_lines_dropped_total"), 1u);
  // The connections the calls used are back in the pool.
  const std::string demo = R"(database=")" + std::string(testkit::kDemoDB) + "\"";
  // Idle is only bounded from below, as the pool may keep several connections, but a connection
  // still lent after the calls would be one that never came back.
  EXPECT_GE(after.at("torvik_db_connections{" + demo + R"(,state="idle"})"), 1);
  EXPECT_EQ(after.at("torvik_db_connections{" + demo + R"(,state="in_use"})"), 0);
}

TEST_F(AdminServiceTest, MetricsHoldNoSecret) {
  const auto body = Admin("/metrics").body;
  const auto state = server_->Sys().State();
  for (const auto& secret : {state.Token, std::string("PHONE-SERVER-TOKEN")}) {
    // Every text contains the empty string, so an empty token would fail the next line for a
    // reason that has nothing to do with the metrics.
    ASSERT_FALSE(secret.empty());
    EXPECT_THAT(body, Not(HasSubstr(secret)));
  }
}

// Makes one accepted save, one delete and one refused save, then a read. Asking for the last three
// lines proves two things at once: the refused save is journaled, and the read is not, for a line
// of its own would push the first save out of the three.
TEST_F(AdminServiceTest, JournalTellsWhoSavedAndDeletedWhat) {
  const auto saved = server_->Call("saveBasic", {{"basictype", 304},
                                                 {"parentid", "00002"},
                                                 {"code", "KH-JOURNAL"},
                                                 {"name", "日志客户"},
                                                 {"password", "NOT-FOR-THE-JOURNAL"}});
  ASSERT_EQ(saved["error_code"], 0) << saved.dump();
  const std::string id = saved["result"]["id"];
  const auto deleted = server_->Call("deleteBasic", {{"basicType", 304}, {"basicId", id}});
  ASSERT_EQ(deleted["error_code"], 0) << deleted.dump();
  // The empty name makes the server refuse the save. No record comes of it, so its journal line is
  // expected with an empty id and the error code of this reply.
  const auto refused = server_->Call("saveBasic", {{"basictype", 304}, {"parentid", "00002"}, {"name", ""}});
  ASSERT_NE(refused["error_code"], 0);
  // Reading writes nothing.
  ASSERT_EQ(server_->Call("getBasicEdit", {{"basicType", 304}, {"basicId", id}})["error_code"], 0);

  const auto reply = Admin("/journal?lines=3");
  ASSERT_EQ(reply.status, 200);
  EXPECT_THAT(reply.Header("content-type"), HasSubstr("application/x-ndjson"));
  std::vector<Json> lines;
  std::istringstream in(reply.body);
  // Parses each line by itself, as the format promises one complete JSON value a line; a broken
  // line throws and fails the test.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 3u) << reply.body;

  // Oldest first, in the order of the calls above.
  struct Expected {
    const char* method;
    std::string id;
    int code;
  } const expected[] = {
      {"saveBasic", id, 0},
      {"deleteBasic", id, 0},
      {"saveBasic", "", refused["error_code"].get<int>()},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    SCOPED_TRACE(line.dump());
    EXPECT_EQ(line["method"], expected[i].method);
    EXPECT_EQ(line["id"], expected[i].id);
    EXPECT_EQ(line["error_code"], expected[i].code);
    // The type is journaled as text although the calls send the number 304, and it is found under
    // both spellings, "basictype" in the save and "basicType" in the delete.
    EXPECT_EQ(line["type"], "304");
    EXPECT_EQ(line["database"], testkit::kDemoDB);
    EXPECT_EQ(line["operatorid"], "0000100001");
    EXPECT_EQ(line["tenantoperatorid"], 2048);
    EXPECT_EQ(line["deviceid"], "dev");
    EXPECT_TRUE(line["time"].is_string());
  }
  // The password was sent in the accepted save, so its absence shows that the journal does not
  // copy the request's fields wholesale.
  const auto state = server_->Sys().State();
  for (const auto& secret :
       {state.Token, std::string("PHONE-SERVER-TOKEN"), std::string("NOT-FOR-THE-JOURNAL")})
    EXPECT_THAT(reply.body, Not(HasSubstr(secret)));

  // The file in the data folder holds the same lines.
  const auto file = testkit::ReadFile(std::filesystem::path(server_->Sys().GetDataPath()) / "journal.log");
  // dump() writes the parsed line anew, so this matches only while the journal writes its JSON
  // just as dump() does, with the same spacing and order of keys.
  EXPECT_THAT(file, HasSubstr(lines[0].dump()));
}

// The settings name no AdminPort, so OpenAdminService returns without listening, and a bound port
// of 0 stands for no endpoint.
TEST(AdminServiceOff, NoEndpointUnlessAPortIsSet) {
  testkit::TempDir dir;
  TSysPublicOptions options;
  options.dataPath = dir.Path();
  options.settings.Set("SecretKeyFile", (dir.Path() / "secret.key").string());
  TSysPublic sys(std::move(options));
  sys.OpenAdminService();
  EXPECT_EQ(sys.AdminServiceBoundPort(), 0);
}

// Starts a server of its own because it closes the direct service and empties the database list,
// which would break the tests on the shared one.
TEST(AdminServiceReady, NamesWhatIsMissing) {
  const int port = FreePort();
  PhoneServer server("VK", {{"AdminPort", std::to_string(port)}});
  server.Sys().OpenAdminService();
  server.Sys().ChangeDirectService(false);
  server.Sys().SqlPool().Clear();
  // Both faults must appear in one reply, as the checks do not stop at the first. The login was
  // left alone and must not be named.
  const auto ready = AdminGet(port, "/ready");
  EXPECT_EQ(ready.status, 503);
  EXPECT_THAT(ready.body, HasSubstr("direct service closed"));
  EXPECT_THAT(ready.body, HasSubstr("no account database found"));
  EXPECT_THAT(ready.body, Not(HasSubstr("not logged in")));
  // Health asks only whether the process answers, so it stays 200 while readiness is 503.
  EXPECT_EQ(AdminGet(port, "/health").status, 200);

  // A database that cannot be reached is named.
  server.Sys().ChangeDirectService(true);
  // Puts a name into the pool's list without a database behind it. The list is no longer empty, so
  // the check gets as far as trying to reach it, and the failure carries the name.
  server.Sys().SqlPool().AssumeDBList({"no_such_database"});
  const auto unreachable = AdminGet(port, "/ready");
  EXPECT_EQ(unreachable.status, 503);
  EXPECT_THAT(unreachable.body, HasSubstr("database no_such_database unreachable"));
  EXPECT_THAT(unreachable.body, Not(HasSubstr("direct service closed")));
}

}  // namespace
}  // namespace torvik
