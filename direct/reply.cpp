#include "direct/reply.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace torvik {

namespace {

std::string Dump(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// A row sits in result.<member>[]: three levels deep in the envelope.
constexpr std::string_view kRowIndent = "\n      ";
constexpr std::string_view kArrayEnd = "\n    ]";

Json Envelope(int code, std::string_view msg) {
  Json env = Json::object();
  env["error_code"] = code;
  env["msg"] = std::string(msg);
  return env;
}

}  // namespace

std::optional<int> EnvelopeErrorCode(std::string_view body) {
  // The envelope's text begins {\n  "error_code": (Envelope puts it first).
  constexpr std::string_view kHead = "{\n  \"error_code\": ";
  if (!body.starts_with(kHead)) return std::nullopt;
  body.remove_prefix(kHead.size());
  int code = 0;
  const auto [end, ec] =
      std::from_chars(body.data(), body.data() + std::min<std::size_t>(body.size(), 12), code);
  if (ec != std::errc()) return std::nullopt;
  return code;
}

std::string MakeDirectResult(int pvError_Code, std::string_view pvMsg) {
  return Dump(Envelope(pvError_Code, pvMsg));
}

RowsText::RowsText(std::string member) : member_(std::move(member)) {
  text_.Append("[");
}

void RowsText::Add(const Json& row) {
  // Text values never hold a raw line break (it is escaped), so every one in the row's text starts a
  // line that moves in with the row.
  auto dumped = Dump(row);
  std::string text(count_++ > 0 ? "," : "");
  text.reserve(dumped.size() * 2);
  text += kRowIndent;
  for (std::size_t from = 0;;) {
    const auto brk = dumped.find('\n', from);
    text.append(dumped, from, brk == std::string::npos ? std::string::npos : brk - from);
    if (brk == std::string::npos) break;
    text += kRowIndent;
    from = brk + 1;
  }
  text_.Append(text);
}

std::string RowsText::TakeEnvelope(std::string_view head, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + text_.Size() + kArrayEnd.size() + tail.size());
  out += head;
  text_.MoveTo(out);
  out += kArrayEnd;
  out += tail;
  count_ = 0;
  return out;
}

std::string MakeDirectResult(int pvError_Code, std::string_view pvMsg, Json pvResult,
                             std::optional<RowsText> rows) {
  Json env = Envelope(pvError_Code, pvMsg);
  if (!rows) {
    env["result"] = std::move(pvResult);
    return Dump(env);
  }
  // The rows' member comes first and holds null here; the text around that null is the head and
  // the tail of the envelope. The message is escaped, so nothing before the result has a line break
  // followed by this text.
  Json& result = env["result"] = Json::object();
  result[rows->Member()] = nullptr;
  if (pvResult.is_object())
    for (auto& [name, value] : pvResult.items())
      if (name != rows->Member()) result[name] = std::move(value);
  auto text = Dump(env);
  if (rows->Count() == 0) return text;
  const auto marker = "\n  \"result\": {\n    " + Dump(Json(rows->Member())) + ": ";
  const auto at = text.find(marker + "null");
  if (at == std::string::npos) throw std::logic_error("rows' member not found in the envelope");
  const auto valueAt = at + marker.size();
  const std::string_view whole = text;
  return rows->TakeEnvelope(whole.substr(0, valueAt), whole.substr(valueAt + 4));
}

}  // namespace torvik
