/*
 * Keeps the accounts and phones of the configuration, the token last issued to each account's
 * server, and the settings those servers uploaded. An upload is merged in memory first and then
 * the whole set is written to the state file, if one is named. Tokens are never written, so after
 * a restart a server has to log in again. LoadState has to run before the first upload, or the
 * next save would replace the file with the new values alone.
 */
#include "standin/cloud/account_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cloudstandin {

namespace {

bool SameSecret(std::string_view a, std::string_view b) {
  // The sizes must be equal before the comparison, which reads a.size() bytes from both.
  // CRYPTO_memcmp takes the same time wherever the contents differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Sixteen random bytes become 32 hex digits, high half first: 0x3F gives "3F". Without random
// bytes it throws instead of issuing a guessable token.
std::string NewToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a token");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0x0f];
  }
  return token;
}

std::runtime_error SystemError(const std::string& what) {
  // Reads errno, so it must be called before anything else can change it.
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Replaces `path` with `text` so that readers see the old or the new file, never a part.
void WriteFileAtomically(const std::string& path, const std::string& text) {
  // The temporary file lies beside the target, which keeps both on one file system as rename
  // requires.
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw SystemError("cannot create " + temporary);
  std::size_t written = 0;
  // A write may take only part of the text: if 60 of 100 bytes go out, the next round starts at 60
  // with 40 left. An interrupted call is simply repeated.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before close and unlink, which could overwrite errno.
      const auto error = SystemError("cannot write " + temporary);
      ::close(fd);
      ::unlink(temporary.c_str());
      throw error;
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the final name does not point to
  // a file whose contents never reached the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const auto error = SystemError("cannot write " + temporary);
    ::unlink(temporary.c_str());
    throw error;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const auto error = SystemError("cannot replace " + path);
    ::unlink(temporary.c_str());
    throw error;
  }
}

}  // namespace

AccountStore::AccountStore(CloudConfig config, std::string stateFile, Logger& log)
    : config_(std::move(config)), stateFile_(std::move(stateFile)), log_(log) {}

void AccountStore::LoadState() {
  if (stateFile_.empty()) return;
  std::ifstream file(stateFile_, std::ios::binary);
  if (!file) {
    if (errno == ENOENT) {
      log_.Write("state file " + stateFile_ + " does not exist yet; starting without uploaded settings");
      return;
    }
    throw ConfigError(stateFile_ + ": cannot read: " + std::strerror(errno));
  }
  std::stringstream text;
  text << file.rdbuf();
  // With the last argument false, bad JSON yields a discarded value instead of an exception, and
  // the check below reports it.
  const Json root = Json::parse(text.str(), nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("accounts") ||
      !root["accounts"].is_object()) {
    throw ConfigError(stateFile_ + ": not a state file (expected {\"accounts\": {...}})");
  }
  for (const auto& [name, values] : root["accounts"].items()) {
    // Settings of an account no longer in the configuration are not kept in memory, so the next
    // save drops them from the file.
    if (FindByName(name) == nullptr || !values.is_object()) {
      log_.Write("state file: settings of unknown account " + Shown(name) + " ignored");
      continue;
    }
    Json& stored = uploaded_.try_emplace(name, Json::object()).first->second;
    for (const auto& [key, value] : values.items()) {
      const SettingInfo* info = FindSetting(key);
      // Values from the file are checked and converted like an upload, and one bad setting is
      // skipped without losing the rest.
      auto coerced = info != nullptr && info->uploadable ? CoerceSetting(*info, value) : std::nullopt;
      if (!coerced) {
        log_.Write("state file: setting " + Shown(key) + " of account " + name + " ignored");
        continue;
      }
      stored[key] = std::move(*coerced);
    }
  }
  log_.Write("state file " + stateFile_ + " loaded (" + std::to_string(uploaded_.size()) + " accounts)");
}

const Account* AccountStore::FindByName(std::string_view name) const {
  for (const Account& account : config_.accounts) {
    if (account.name == name) return &account;
  }
  return nullptr;
}

const Account* AccountStore::FindByServerId(std::int64_t serverId) const {
  for (const Account& account : config_.accounts) {
    if (account.serverId == serverId) return &account;
  }
  return nullptr;
}

const Phone* AccountStore::FindPhone(std::string_view clientToken) const {
  // An empty token is refused before the search, so it cannot match a phone configured without
  // one.
  if (clientToken.empty()) return nullptr;
  for (const Phone& phone : config_.phones) {
    if (SameSecret(phone.clientToken, clientToken)) return &phone;
  }
  return nullptr;
}

const Account& AccountStore::AccountOf(const Phone& phone) const {
  // The config guarantees every phone names an account.
  return *FindByName(phone.account);
}

bool AccountStore::PasswordMatches(const Account& account, std::string_view password) const {
  return SameSecret(account.password, password);
}

std::string AccountStore::NewServerToken(const Account& account) {
  std::string token = NewToken();
  // Overwriting the entry ends the earlier token at once.
  serverTokens_[account.name] = token;
  return token;
}

std::string AccountStore::ServerToken(const Account& account) const {
  const auto found = serverTokens_.find(account.name);
  return found == serverTokens_.end() ? std::string() : found->second;
}

bool AccountStore::ServerTokenMatches(const Account& account, std::string_view token) const {
  const std::string current = ServerToken(account);
  // Two empty strings compare as equal, so without the first test an account whose server has not
  // logged in would accept an empty token.
  return !current.empty() && SameSecret(current, token);
}

Json AccountStore::Settings(const Account& account) const {
  Json settings = account.settings;
  if (const auto found = uploaded_.find(account.name); found != uploaded_.end()) {
    for (const auto& [key, value] : found->second.items()) settings[key] = value;
  }
  return settings;
}

void AccountStore::Upload(const Account& account, const Json& values) {
  Json& stored = uploaded_.try_emplace(account.name, Json::object()).first->second;
  // Keys are merged one by one, so settings missing from this upload keep their earlier value.
  for (const auto& [key, value] : values.items()) stored[key] = value;
  if (!stateFile_.empty()) SaveState();
}

void AccountStore::SaveState() const {
  Json root;
  root["accounts"] = Json::object();
  for (const auto& [name, values] : uploaded_) root["accounts"][name] = values;
  // The replace handler substitutes invalid UTF-8, where dump would otherwise throw and the save
  // would fail.
  WriteFileAtomically(stateFile_, root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace cloudstandin
