// Linux implementation of platform.h.

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <pwd.h>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

// ---------------------------------------------------------------------------------------------
// Small POSIX helpers

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The home folder: $HOME, or the password database when HOME is unset (services started without a
// login environment). Empty when neither knows.
std::filesystem::path HomeFolder() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

// The user's configuration folder as the XDG base-directory rules define it: a relative
// XDG_CONFIG_HOME is to be ignored, so it is.
std::filesystem::path ConfigFolder() {
  std::filesystem::path xdg = Getenv("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.is_absolute()) return xdg;
  std::filesystem::path home = HomeFolder();
  if (home.empty()) return {};
  return home / ".config";
}

// Closes a file descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a lost write on some file systems) can be reported.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads up to `size` bytes; the count read, or -1 on error.
ssize_t ReadUpTo(int fd, unsigned char* data, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    ssize_t got = ::read(fd, data + total, size - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

// ---------------------------------------------------------------------------------------------
// Desktop entry quoting

// An Exec argument is quoted in double quotes, with the four characters that stay special inside
// them escaped by a backslash. The whole value is then escaped once more under the general string
// rules of a desktop entry, which a reader undoes first: so a literal backslash ends up as four.
// A '%' would start a field code and is doubled.
std::string DesktopExecValue(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';

  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      case '%':
        value += "%%";
        break;
      default:
        value += c;
        break;
    }
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Secret protection

constexpr std::string_view kPrefix = "enc:v1:";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kUnreadable = "cannot read the protected password";

// Holds key material and wipes it when it goes, whichever way that is.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

CipherContext NewCipherContext() {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw std::runtime_error("cannot set up the password cipher");
  return ctx;
}

// Reads the key; false when the file does not exist. A key file of another size is damaged (or,
// while `waitForWriter`, still being written by a process that won the race to create it; that
// only happens on file systems without hard links, see CreateKey).
bool ReadKey(const std::filesystem::path& file, Key& key, bool waitForWriter) {
  for (int attempt = 0;; ++attempt) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return false;
      throw std::runtime_error("cannot open the key file " + file.string() + ": " + std::strerror(errno));
    }
    // A key others could read, or one another user could have put there, protects nothing.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
      throw std::runtime_error("cannot read the key file " + file.string() + ": " + std::strerror(errno));
    if (st.st_uid != ::geteuid())
      throw std::runtime_error("the key file " + file.string() + " belongs to another user; not used");
    if ((st.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      throw std::runtime_error("the key file " + file.string() + " may be read by others (mode " + mode +
                               "); not used: make it readable by its owner only (chmod 600)");
    }
    // One byte more than a key so that a longer file is noticed.
    std::array<unsigned char, kKeySize + 1> buffer{};
    ssize_t got = ReadUpTo(fd.get(), buffer.data(), buffer.size());
    if (got == static_cast<ssize_t>(kKeySize)) {
      std::memcpy(key.bytes.data(), buffer.data(), kKeySize);
      OPENSSL_cleanse(buffer.data(), buffer.size());
      return true;
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    if (got < 0) {
      throw std::runtime_error("cannot read the key file " + file.string() + ": " + std::strerror(errno));
    }
    if (!waitForWriter || got > static_cast<ssize_t>(kKeySize) || attempt >= 100) {
      throw std::runtime_error("the key file " + file.string() + " is damaged");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes a new random key to `file` with owner-only rights, or, when another process got there
// first, takes that one. The key is written completely to a private temporary file which is then
// hard-linked under the final name: link() never replaces an existing file, so of two racing
// processes exactly one wins and the loser reads a complete key instead of a half-written one.
// File systems without hard links fall back to creating the final name directly.
void CreateKey(const std::filesystem::path& file, Key& key) {
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      throw std::runtime_error("cannot create the folder of the key file " + file.string() + ": " +
                               ec.message());
    }
  }
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) {
    throw std::runtime_error("cannot make a random key");
  }

  // O_EXCL with mode 0600 from the start: the key is never readable by others, not even between
  // creating the file and changing its rights.
  auto writeNew = [&key](const std::filesystem::path& target) -> bool {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) return false;
      throw std::runtime_error("cannot create the key file " + target.string() + ": " + std::strerror(errno));
    }
    if (!WriteAll(fd.get(), key.bytes.data(), key.bytes.size()) || ::fsync(fd.get()) != 0 || !fd.Close()) {
      int error = errno;
      ::unlink(target.c_str());
      throw std::runtime_error("cannot write the key file " + target.string() + ": " + std::strerror(error));
    }
    return true;
  };

  std::array<unsigned char, 8> tag{};
  if (RAND_bytes(tag.data(), static_cast<int>(tag.size())) != 1) {
    throw std::runtime_error("cannot make a random key");
  }
  std::string suffix = ".new-" + std::to_string(::getpid()) + "-";
  for (unsigned char b : tag) {
    constexpr char kHex[] = "0123456789abcdef";
    suffix += kHex[b >> 4];
    suffix += kHex[b & 0xF];
  }
  std::filesystem::path temporary = file;
  temporary += suffix;

  if (!writeNew(temporary)) {
    throw std::runtime_error("cannot create the key file " + temporary.string() + ": exists");
  }
  int linked = ::link(temporary.c_str(), file.c_str());
  int linkError = errno;
  ::unlink(temporary.c_str());
  if (linked == 0) return;
  if (linkError == EEXIST) {
    if (!ReadKey(file, key, false)) {
      throw std::runtime_error("the key file " + file.string() + " vanished while being read");
    }
    return;
  }
  if (!writeNew(file) && !ReadKey(file, key, true)) {
    throw std::runtime_error("the key file " + file.string() + " vanished while being read");
  }
}

// Base64 as EVP_EncodeBlock writes it: the standard alphabet, padded, no line breaks. EVP_DecodeBlock
// quietly skips surrounding white space, so the text is checked strictly first; a damaged text must
// not decode to something.
bool IsStrictBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    char c = text[i];
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

std::string EncodeBase64(const std::vector<unsigned char>& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::vector<unsigned char> DecodeBase64(std::string_view text) {
  if (!IsStrictBase64(text)) throw std::runtime_error(kUnreadable);
  std::vector<unsigned char> out(text.size() / 4 * 3);
  int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (written < 0) throw std::runtime_error(kUnreadable);
  // EVP_DecodeBlock counts the zero bytes that the '=' padding stands for; drop them.
  std::size_t size = static_cast<std::size_t>(written);
  std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
  if (size < padding) throw std::runtime_error(kUnreadable);
  out.resize(size - padding);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void* AllocatePages(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void FreePages(void* block, std::size_t bytes) noexcept {
  if (block) munmap(block, bytes);
}

void ReturnLargeBlocksToSystem() {
#if defined(__GLIBC__)
  // A fixed threshold also ends glibc's habit of raising it after each large block freed, which
  // sends later large blocks into the per-thread heaps, where they stay.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

// ---------------------------------------------------------------------------------------------

std::filesystem::path ExecutablePath() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw std::system_error(errno, std::generic_category(), "cannot find the executable");
    }
    // readlink truncates silently; a result that fills the buffer may have been cut.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ComputerName() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (::gethostname(buffer.data(), buffer.size()) != 0) return {};
  // POSIX leaves termination unspecified when the name is cut.
  buffer.back() = '\0';
  return buffer.data();
}

std::optional<std::uintptr_t> ShareListeningSocket(std::uintptr_t listener) {
  const int copy = ::fcntl(static_cast<int>(listener), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw std::system_error(errno, std::generic_category(), "dup");
  return static_cast<std::uintptr_t>(copy);
}

void AcceptOnceDataComes(std::uintptr_t listener) {
#ifdef TCP_DEFER_ACCEPT
  // A silent client is handed over anyway once the kernel has given up waiting for its bytes (about a
  // second: one repeated SYN-ACK), so the server's own read timeout still deals with it.
  const int seconds = 1;
  ::setsockopt(static_cast<int>(listener), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
#else
  (void)listener;
#endif
}

std::vector<std::string> ResolveIPv4(const std::string& hostName) {
  std::vector<std::string> addresses;
  try {
    if (hostName.empty()) return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type every address comes back once per type (stream, datagram, raw).
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0) return addresses;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || !entry->ai_addr || entry->ai_addrlen < sizeof(sockaddr_in)) {
        continue;
      }
      sockaddr_in address{};
      std::memcpy(&address, entry->ai_addr, sizeof(address));
      std::array<char, INET_ADDRSTRLEN> text{};
      if (::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size())) {
        addresses.emplace_back(text.data());
      }
    }
  } catch (...) {
    return {};
  }
  return addresses;
}

// TORVIK_MACHINE_FOLDER, when set and not empty, stands in for /var/lib/torvik under the same rules.
// Tests and the demo use it so that they neither need root nor leave anything in /var/lib.
std::filesystem::path MachineFolder() {
  std::filesystem::path folder = Getenv("TORVIK_MACHINE_FOLDER");
  if (folder.empty()) folder = "/var/lib/torvik";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return {};
  // Files are created in it, so it must be searchable as well as writable.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return {};
  return folder;
}

void SetAutoRun(bool enabled, const std::filesystem::path& executable) {
  std::filesystem::path config = ConfigFolder();
  if (config.empty()) {
    throw std::runtime_error("cannot set the start with the system: no home folder is known");
  }
  std::filesystem::path folder = config / "autostart";
  std::filesystem::path entry = folder / "torvik-server.desktop";

  if (!enabled) {
    // ENOTDIR: a part of the folder is a plain file, so the entry cannot be there either.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
      throw std::runtime_error("cannot remove " + entry.string() + ": " + std::strerror(errno));
    }
    return;
  }

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    throw std::runtime_error("cannot create the folder " + folder.string() + ": " + ec.message());
  }

  // Written beside and renamed over, so that a session starting meanwhile never reads half an entry.
  std::filesystem::path temporary = entry;
  temporary += ".new-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Torvik server\n"
        << "Exec=" << DesktopExecValue(executable.string()) << "\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      throw std::runtime_error("cannot write " + temporary.string());
    }
  }
  std::filesystem::rename(temporary, entry, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("cannot write " + entry.string() + ": " + ec.message());
  }
}

// ---------------------------------------------------------------------------------------------

SecretBox::SecretBox(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

bool SecretBox::IsProtected(std::string_view stored) {
  return stored.starts_with(kPrefix);
}

std::filesystem::path SecretBox::DefaultKeyFile() {
  std::filesystem::path config = ConfigFolder();
  if (config.empty()) return {};
  return config / "torvik" / "secret.key";
}

std::string SecretBox::Protect(std::string_view plain) const {
  if (keyFile_.empty()) throw std::runtime_error("no key file for protecting the password");
  Key key;
  if (!ReadKey(keyFile_, key, false)) CreateKey(keyFile_, key);

  std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = sealed.data();
  unsigned char* body = nonce + kNonceSize;
  unsigned char* tag = body + plain.size();
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
    throw std::runtime_error("cannot make a random nonce");
  }

  // The prefix is bound in as associated data: a text relabelled to another format does not open.
  CipherContext ctx = NewCipherContext();
  int length = 0;
  bool ok =
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kPrefix.data()),
                        static_cast<int>(kPrefix.size())) == 1;
  if (ok && !plain.empty()) {
    ok = EVP_EncryptUpdate(ctx.get(), body, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                           static_cast<int>(plain.size())) == 1;
  }
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), tag, &length) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  if (!ok) throw std::runtime_error("cannot protect the password");

  return std::string(kPrefix) + EncodeBase64(sealed);
}

std::string SecretBox::Reveal(std::string_view stored) const {
  if (!IsProtected(stored)) return std::string(stored);

  std::vector<unsigned char> sealed = DecodeBase64(stored.substr(kPrefix.size()));
  if (sealed.size() < kNonceSize + kTagSize) throw std::runtime_error(kUnreadable);
  const unsigned char* nonce = sealed.data();
  const unsigned char* body = nonce + kNonceSize;
  std::size_t bodySize = sealed.size() - kNonceSize - kTagSize;
  unsigned char* tag = sealed.data() + kNonceSize + bodySize;

  if (keyFile_.empty()) throw std::runtime_error("no key file for reading the protected password");
  Key key;
  if (!ReadKey(keyFile_, key, false)) {
    throw std::runtime_error(std::string(kUnreadable) + ": the key file " + keyFile_.string() +
                             " is missing");
  }

  std::string plain(bodySize, '\0');
  CipherContext ctx = NewCipherContext();
  int length = 0;
  bool ok =
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kPrefix.data()),
                        static_cast<int>(kPrefix.size())) == 1;
  if (ok && bodySize > 0) {
    ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, body,
                           static_cast<int>(bodySize)) == 1;
  }
  // The tag is only checked by the final call; until it passes the output is not to be trusted.
  std::array<unsigned char, 16> scratch{};
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), scratch.data(), &length) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    throw std::runtime_error(kUnreadable);
  }
  return plain;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

void UseUtf8Console() {}

std::FILE* OpenFile(const std::filesystem::path& file, const char* mode) {
  return std::fopen(file.c_str(), mode);
}

void TrustSystemCertificates(ssl_ctx_st* context) {
  if (SSL_CTX_set_default_verify_paths(context) != 1)
    throw std::runtime_error("TLS: the system's trusted certificates cannot be loaded");
}

void OnConsoleClose(std::function<void()>) {}

namespace service {

void Install(const std::string&, const std::string&, const std::filesystem::path&,
             const std::vector<std::string>&) {
  throw std::runtime_error(
      "services are installed this way on Windows only; on Linux the package's systemd "
      "unit runs the server");
}

void Uninstall(const std::string&) {
  throw std::runtime_error(
      "services are removed this way on Windows only; on Linux the package's systemd "
      "unit runs the server");
}

bool Run(const std::string&, const std::function<void()>&, const std::function<void()>&) {
  return false;
}

}  // namespace service

}  // namespace torvik::platform
