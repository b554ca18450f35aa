#pragma once
// What differs between operating systems, one small function per concern. Implemented in
// platform_posix.cpp (Linux) and platform_windows.cpp (Windows).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// OpenSSL's context of TLS connections.
struct ssl_ctx_st;

namespace torvik::platform {

// Memory taken from the system directly, past the heap: a block given back with FreePages leaves the
// process at once, where the heap might keep it. For large buffers that live briefly. Blocks are
// whole pages; AllocatePages throws std::bad_alloc when the system has none to give.
void* AllocatePages(std::size_t bytes);
void FreePages(void* block, std::size_t bytes) noexcept;

// Large heap blocks (256 KB and more) are taken from the system and given back when freed, where the
// heap would otherwise keep them for the thread that freed them: a server with a hundred handler
// threads then keeps no large request's memory once it is answered. For the servers' main, before
// any thread starts. Does nothing where the system's heap does so already.
void ReturnLargeBlocksToSystem();

// The program's arguments after its name, in UTF-8. Windows hands `argv` over in its ANSI code page,
// which cannot hold every folder name: there they are read again from the wide command line.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes a console show the UTF-8 text the program writes to it (Windows' console expects its own
// code page otherwise). Does nothing elsewhere, or without a console.
void UseUtf8Console();

// Full path of the running executable.
std::filesystem::path ExecutablePath();

// This computer's name (Windows computer name; the host name elsewhere). Empty when unknown.
std::string ComputerName();

// IPv4 addresses (dotted decimal) to which `hostName` resolves, in resolver order. Never throws;
// any failure gives an empty list.
std::vector<std::string> ResolveIPv4(const std::string& hostName);

// Listening sockets of the HTTP servers, by the handle the system gave them (`native_handle()`).
//
// A second handle of the listening socket `listener` for another thread to accept on, each thread
// waiting on the socket by itself; nullopt where one socket can be waited on by one thread only
// (Windows: a socket belongs to one completion port). Throws std::system_error.
std::optional<std::uintptr_t> ShareListeningSocket(std::uintptr_t listener);
// Lets `listener` hand over a connection only once its client's first bytes have come, or after
// about a second of silence (Linux): a server whose clients speak first then finds the request there
// at once. Does nothing where the system has no such option.
void AcceptOnceDataComes(std::uintptr_t listener);

// The machine-wide folder that keeps the machine number: the Windows folder on Windows; on Linux
// /var/lib/torvik when it exists or can be created and is writable. TORVIK_MACHINE_FOLDER names
// another (created when missing) on both. Empty when there is none.
std::filesystem::path MachineFolder();

// Start with the system. Windows: the value "Transfer" under the machine-wide Run key holding
// `executable`; Linux: an XDG autostart entry "torvik-server.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart or ~/.config/autostart). `false` removes it. Throws std::runtime_error
// when it cannot be written.
void SetAutoRun(bool enabled, const std::filesystem::path& executable);

// std::fopen for a file named by a path that may hold any character (on Windows the narrow name would
// have to fit the system's code page). Null on failure, with errno set.
std::FILE* OpenFile(const std::filesystem::path& file, const char* mode);

// Makes TLS connections of `context` trust the certificates the system trusts: OpenSSL's default
// places (SSL_CERT_FILE and SSL_CERT_DIR when set, else the system's bundle) and, on Windows, the
// machine's and the user's "ROOT" certificate stores as well. Throws std::runtime_error when no
// certificate could be loaded at all.
void TrustSystemCertificates(ssl_ctx_st* context);

// Console programs: calls `stopAndWait` on a thread of the system's when the console window is
// closed, the user logs off or the system shuts down (Windows, which ends the process as soon as the
// call returns: it returns once the program has stopped). Ctrl+C and Ctrl+Break arrive as SIGINT and
// SIGBREAK. Elsewhere this does nothing: those events arrive as signals there. Call once, before the
// program's loop starts; the function must outlive the loop.
void OnConsoleClose(std::function<void()> stopAndWait);

// Running as a system service: Windows' Service Control Manager. Elsewhere the system's service
// manager runs the program as it is (the Debian package's unit), and these throw or return false.
namespace service {

// Registers `executable`, started with `arguments`, as the service `name` (shown as `displayName`),
// started automatically with the system as LocalSystem; an existing one of that name is updated.
// Throws std::runtime_error (needs administrator rights).
void Install(const std::string& name, const std::string& displayName, const std::filesystem::path& executable,
             const std::vector<std::string>& arguments);

// Stops the service `name` when it runs and removes it. Throws std::runtime_error; removing one that
// does not exist is no error.
void Uninstall(const std::string& name);

// Runs `run` as the service `name` on behalf of the service manager, which started this process:
// reports it running, calls `requestStop` (from the manager's thread, once) when asked to stop or at
// shutdown, and reports it stopped once `run` returns. False, with nothing run, when the process was
// not started by the service manager.
bool Run(const std::string& name, const std::function<void()>& run, const std::function<void()>& requestStop);

}  // namespace service

// Protection of a stored secret (the cloud account password). Windows: the data-protection API of the
// user; elsewhere AES-256-GCM with a random key kept in `keyFile` (created with owner-only rights on
// first use). The protected text carries a prefix by which it is told apart from a plain value.
class SecretBox {
 public:
  explicit SecretBox(std::filesystem::path keyFile);

  // The protected text form of `plain`. Throws std::runtime_error when the key cannot be had.
  std::string Protect(std::string_view plain) const;

  // True when `stored` is a protected text (carries the prefix).
  static bool IsProtected(std::string_view stored);

  // The plain secret of a protected text; a text without the prefix is returned as it is. Throws
  // std::runtime_error when a protected text cannot be opened (wrong key, damaged text).
  std::string Reveal(std::string_view stored) const;

  // The default key file: $XDG_CONFIG_HOME/torvik/secret.key or ~/.config/torvik/secret.key (unused on
  // Windows).
  static std::filesystem::path DefaultKeyFile();

 private:
  std::filesystem::path keyFile_;
};

}  // namespace torvik::platform
