/*
 * Handles one relay text frame at a time: parses it, checks a "serverLogin" against the account
 * store and returns the JSON reply, or nothing for other frames. The handler keeps no login
 * itself. That state lives in the `account` string, which the caller holds for the connection and
 * passes in with each frame.
 */
#include "standin/cloud/relay_handler.h"

namespace cloudstandin {

std::optional<std::string> RelayHandler::OnText(std::string_view text, std::string_view connection,
                                                std::string& account) {
  std::string line(connection);
  if (!account.empty()) line += " [" + account + "]";

  // With exceptions turned off, broken JSON gives a discarded value, which the next check drops
  // together with arrays and bare numbers.
  const Json frame = Json::parse(text.begin(), text.end(), nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) {
    log_.Write(line + " frame is not a JSON object (" + std::to_string(text.size()) + " bytes), ignored");
    return std::nullopt;
  }
  const std::string method = TextMember(frame, "method");
  if (method != "serverLogin") {
    log_.Write(line + " " + (method.empty() ? std::string("frame without method") : Shown(method)) +
               " ignored");
    return std::nullopt;
  }

  const std::string name = TextMember(frame, "name");
  const Account* found = store_.FindByName(name);
  const bool ok = found != nullptr && store_.PasswordMatches(*found, TextMember(frame, "password"));
  // A failed login leaves `account` alone, so an earlier login on this connection stands.
  if (ok) account = found->name;

  Json reply;
  reply["method"] = "serverLogin";
  reply["error_code"] = ok ? 0 : 1001;
  reply["msg"] = ok ? "" : "企业号或密码错误";
  log_.Write(line + " serverLogin name=" + Shown(name) + " password=*** version=" +
             Shown(TextMember(frame, "version")) + " machineno=" + Shown(TextMember(frame, "machineno")) +
             (ok                 ? " -> 0 ok"
              : found == nullptr ? " -> 1001 企业号或密码错误 (no such account)"
                                 : " -> 1001 企业号或密码错误 (wrong password)"));
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cloudstandin
