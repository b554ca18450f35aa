#pragma once
// The relay's frame protocol: text frames of JSON; a server proves its account with "serverLogin".

#include <optional>
#include <string>
#include <string_view>

#include "standin/cloud/account_store.h"
#include "standin/cloud/logger.h"

namespace cloudstandin {

class RelayHandler {
 public:
  RelayHandler(const AccountStore& store, Logger& log) : store_(store), log_(log) {}

  // Answers one text frame; empty when nothing goes back. `account` belongs to the connection: the
  // account its server logged in as, "" before that.
  std::optional<std::string> OnText(std::string_view text, std::string_view connection, std::string& account);

 private:
  const AccountStore& store_;
  Logger& log_;
};

}  // namespace cloudstandin
