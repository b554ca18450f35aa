#pragma once
// The reply envelope of the direct service and its error codes.

#include <optional>
#include <string>
#include <string_view>

#include "core/paged_text.h"
#include "direct/param_tree.h"

namespace torvik {

enum DirectCode : int {
  kDirectOk = 0,
  kDirectFailed = -102001,         // general failure
  kDirectTokenError = -102003,     // token mismatch
  kDirectMethodError = -102004,    // missing or unknown method
  kDirectSessionError = -102005,   // no or refused phone session
  kDirectDatabaseError = -102006,  // no database named
  kDirectNotLoggedIn = -102007,    // the server is not logged in to the cloud
  kDirectBadAccountDB = -102009,   // unusable account database
};

inline constexpr std::string_view kMsgFailed = "错误信息";
inline constexpr std::string_view kMsgTokenError = "用户凭证错误，请登录后再试";
inline constexpr std::string_view kMsgMethodError = "调用函数错误";
inline constexpr std::string_view kMsgSessionError = "登录信息错误";
inline constexpr std::string_view kMsgDatabaseError = "数据库错误";
inline constexpr std::string_view kMsgNotLoggedIn = "服务端未登录";
inline constexpr std::string_view kMsgBadAccountDB = "帐套不存在或帐套版本错误，请重新选择帐套";

// An array of row objects that is one member of a reply's result, written as the envelope's text
// while the rows are read. A page of every row is then held once, as text, where a tree of it would
// be held besides (and the rows it came from before that); the text moves into the envelope block
// by block (PagedText).
class RowsText {
 public:
  explicit RowsText(std::string member);
  // Appends one row (as a rule an object).
  void Add(const Json& row);
  long long Count() const { return count_; }
  const std::string& Member() const { return member_; }

  // The envelope's text with the rows in place: `head` is everything before the member's value,
  // `tail` everything after it. Takes the rows' text; the object is empty afterwards.
  std::string TakeEnvelope(std::string_view head, std::string_view tail);

 private:
  std::string member_;
  PagedText text_;  // "[" and the rows
  long long count_ = 0;
};

// The envelope's text: {"error_code": code, "msg": msg} and, in the second form, "result": result;
// indented by two spaces, non-ASCII text written as it is (invalid UTF-8 replaced, never an error).
// With `rows`, result (an object, or null for an empty one) gets the rows as its first member (null
// when there is none) and its own members after them.
std::string MakeDirectResult(int pvError_Code, std::string_view pvMsg);
std::string MakeDirectResult(int pvError_Code, std::string_view pvMsg, Json pvResult,
                             std::optional<RowsText> rows = std::nullopt);

// The error_code of an envelope MakeDirectResult wrote; nullopt for any other text.
std::optional<int> EnvelopeErrorCode(std::string_view body);

// A handler's reply while it is being built: it starts as a failure ("错误信息") with an empty result
// (JSON null until the handler fills it).
struct DirectReply {
  int error_code = kDirectFailed;
  std::string msg{kMsgFailed};
  Json result;
  // Rows written as text ahead of the envelope, for a result member too large to hold as a tree.
  std::optional<RowsText> rows;

  void Succeed() {
    error_code = kDirectOk;
    msg.clear();
  }
  void Refuse(std::string message, int code = kDirectFailed) {
    error_code = code;
    msg = std::move(message);
  }
};

}  // namespace torvik
