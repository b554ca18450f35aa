/*
 * Fixes the exact text of the reply envelope and how AnswerDirect turns a handler's outcome into
 * one. The envelope tests compare whole strings, since indentation and member order are part of
 * the output. Rows written ahead as text are checked against the same rows placed in the result as
 * a tree. The last test runs handlers that succeed, refuse, do nothing or throw, and then looks at
 * what was logged.
 */
#include "direct/reply.h"

#include <gtest/gtest.h>

#include "direct/direct_call.h"
#include "testkit/capture_log.h"
#include "testkit/temp_dir.h"

namespace torvik {
namespace {

// The form without a result leaves the member out altogether, whereas an unfilled result passed to
// the other form is written as null.
TEST(MakeDirectResult, WithoutResultHasExactlyTwoMembers) {
  EXPECT_EQ(MakeDirectResult(-102004, "调用函数错误"),
            "{\n  \"error_code\": -102004,\n  \"msg\": \"调用函数错误\"\n}");
  EXPECT_EQ(MakeDirectResult(0, ""), "{\n  \"error_code\": 0,\n  \"msg\": \"\"\n}");
}

// The names are out of alphabetical order on purpose: zeta must stay ahead of alpha, as inserted.
TEST(MakeDirectResult, ResultKeepsMemberOrderAndUnescapedText) {
  Json result = Json::object();
  result["zeta"] = 1;
  result["名称"] = "中文";
  result["alpha"] = Json::array({1.5, true});
  EXPECT_EQ(MakeDirectResult(0, "", std::move(result)),
            "{\n  \"error_code\": 0,\n  \"msg\": \"\",\n  \"result\": {\n    \"zeta\": 1,\n    \"名称\": "
            "\"中文\",\n"
            "    \"alpha\": [\n      1.5,\n      true\n    ]\n  }\n}");
}

TEST(MakeDirectResult, UnfilledResultIsNullAndBadUtf8NeverFails) {
  EXPECT_EQ(MakeDirectResult(-102001, "错误信息", Json()),
            "{\n  \"error_code\": -102001,\n  \"msg\": \"错误信息\",\n  \"result\": null\n}");
  const auto text = MakeDirectResult(-102001, std::string("bad \xFF byte"));
  // The lone byte FF is not valid UTF-8 and comes out as U+FFFD, whose three bytes are EF BF BD.
  EXPECT_NE(text.find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

// Rows written ahead are exactly the text the same rows give as a tree in the result.
TEST(MakeDirectResult, RowsWrittenAheadReadAsTheTreeWould) {
  // The line break inside this value is escaped when dumped, so it must not be taken for a line of
  // the row that needs indenting.
  const Json row1 = {{"billid", 7}, {"名称", "中文 \"引号\" \\ 换行\n"}, {"sumto", 12.5}, {"ok", true}};
  // Nested values spread over several lines, each of which has to move in by the same six spaces.
  const Json row2 = {{"billid", 8}, {"nested", {{"list", {1, 2}}, {"empty", Json::object()}}}};
  const std::string longMsg(400, 'x');  // more than the room kept for the head
  struct Case {
    const char* what;
    int code;
    std::string msg;
    Json rows;  // null: none
    Json rest;
  } cases[] = {
      {"no rows", 0, "", Json(), {{"foot", {{"totalnum", 0}}}}},
      {"one row", 0, "", Json::array({row1}), {{"foot", {{"totalnum", 1}}}}},
      {"rows and foot", 0, "", Json::array({row1, row2, row1}), {{"foot", {{"sumto", 1.5}}}}},
      {"nothing else", 0, "", Json::array({row2}), Json()},
      {"a long message", -102001, longMsg, Json::array({row1, row2}), Json::object()},
      {"bad UTF-8 in a row", 0, "", Json::array({{{"t", "bad \xFF"}}}), Json::object()},
  };
  for (const auto& c : cases) {
    // The expected text comes from an ordinary tree with detail as the first member. Where a case
    // has no rows, detail is null, which is also what a RowsText with a count of zero must give.
    Json tree = Json::object();
    tree["detail"] = c.rows;
    if (c.rest.is_object())
      for (const auto& [name, value] : c.rest.items()) tree[name] = value;
    RowsText rows("detail");
    if (c.rows.is_array())
      for (const auto& row : c.rows) rows.Add(row);
    EXPECT_EQ(MakeDirectResult(c.code, c.msg, c.rest, std::move(rows)), MakeDirectResult(c.code, c.msg, tree))
        << c.what;
  }
}

TEST(AnswerDirect, SuccessRefusalAndException) {
  // Declared first, the directory is destroyed last, after the capture and the TSysPublic that
  // uses its path.
  testkit::TempDir dir;
  TSysPublicOptions options;
  options.dataPath = dir.Path();
  TSysPublic sys(std::move(options));
  testkit::CapturedLog log(sys.Log());

  const auto ok = Json::parse(AnswerDirect(sys, "t", [](DirectReply& r) {
    r.result = Json::array();
    r.Succeed();
  }));
  EXPECT_EQ(ok, Json::parse(R"({"error_code":0,"msg":"","result":[]})"));

  const auto refused =
      Json::parse(AnswerDirect(sys, "t", [](DirectReply& r) { r.Refuse("用户名或密码错误"); }));
  EXPECT_EQ(refused, Json::parse(R"({"error_code":-102001,"msg":"用户名或密码错误","result":null})"));

  // A handler that sets nothing answers with the failure a DirectReply starts with, so success has
  // to be declared.
  const auto untouched = Json::parse(AnswerDirect(sys, "t", [](DirectReply&) {}));
  EXPECT_EQ(untouched, Json::parse(R"({"error_code":-102001,"msg":"错误信息","result":null})"));

  // Succeed() runs before the throw: the exception must still turn the reply back into a failure
  // and supply its message.
  const auto failed = Json::parse(AnswerDirect(sys, "getUserList", [](DirectReply& r) {
    r.Succeed();
    throw std::runtime_error("数据库断开");
  }));
  EXPECT_EQ(failed, Json::parse(R"({"error_code":-102001,"msg":"数据库断开","result":null})"));

  const auto failedWithRows = Json::parse(AnswerDirect(sys, "getUserList", [](DirectReply& r) {
    r.rows.emplace("detail").Add(Json{{"id", 1}});
    throw std::runtime_error("连接中断");
  }));
  EXPECT_EQ(failedWithRows, Json::parse(R"({"error_code":-102001,"msg":"连接中断","result":null})"))
      << "rows of a failed work are not answered";
  // Five calls leave two entries, one for each exception; the refusal and the untouched reply log
  // nothing. The count is asserted first because the lines below index into the entries.
  ASSERT_EQ(log.Entries().size(), 2u);
  EXPECT_EQ(log.Entries()[0].text, "数据库断开\r\n");
  EXPECT_EQ(log.Entries()[0].type, "getUserList");
}

}  // namespace
}  // namespace torvik
