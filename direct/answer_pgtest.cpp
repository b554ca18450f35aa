// A handler's statement that runs past the statement timeout, against the PostgreSQL stand-in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/sys_public.h"
#include "direct/direct_call.h"
#include "testkit/standin.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

using ::testing::HasSubstr;
using testkit::kDemoDB;

TEST(StatementTimeout, AnswersTheDriversMessageAndKeepsTheConnection) {
  const auto standin = testkit::Standin::FromEnvironment();
  testkit::TempDir dir;
  TSysPublicOptions options;
  options.dataPath = dir.Path();
  options.settings.Set("DBDriver", "PostgreSQL Unicode");
  options.settings.Set("DBDialect", "postgresql");
  // With this limit set, the ten-second delay below has to be cut short by the driver.
  options.settings.Set("DBQueryTimeout", "1");
  options.settings.Set("SecretKeyFile", (dir / "secret.key").string());
  TSysPublic sys(std::move(options));
  sys.SqlPool().Init(standin.DBUrl(), standin.user, standin.password, "");

  const auto started = std::chrono::steady_clock::now();
  const auto envelope = Json::parse(AnswerDirect(sys, "getBasicList", [&](DirectReply& reply) {
    auto query = sys.SqlPool().PopQuery(kDemoDB);
    query->Execute("WAITFOR DELAY '00:00:10'");
    // Not reached when Execute throws on the timeout. The failure then has to come out of
    // AnswerDirect as an envelope, which the checks below read.
    reply.Succeed();
  }));
  // Five seconds lies well between the configured limit and the ten-second delay, so a slow
  // machine still passes but a statement that ran to its end does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(envelope["error_code"], -102001);
  EXPECT_THAT(envelope["msg"].get<std::string>(), HasSubstr("statement timeout")) << envelope.dump();

  // The connection went back to the pool and serves the next request.
  EXPECT_EQ(sys.SqlPool().IdleCount(kDemoDB), 1u);
  // The idle count is read before this pop, because popping takes the connection out of the idle
  // set again.
  auto query = sys.SqlPool().PopQuery(kDemoDB);
  EXPECT_EQ(query->Open("SELECT 1 AS one"), 1);
}

}  // namespace
}  // namespace torvik
