#pragma once
// What differs between operating systems, one small function per concern. Implemented in
// platform_posix.cpp (Linux) and platform_windows.cpp (Windows).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Full path of the running executable.
std::filesystem::path ExecutablePath();

// This computer's name (Windows computer name; the host name elsewhere). Empty when unknown.
std::string ComputerName();

// IPv4 addresses (dotted decimal) to which `hostName` resolves, in resolver order. Never throws;
// any failure gives an empty list.
std::vector<std::string> ResolveIPv4(const std::string& hostName);

// The machine-wide folder that keeps the machine number: the Windows folder on Windows; on Linux
// /var/lib/torvik when it exists or can be created and is writable. Empty when there is none.
std::filesystem::path MachineFolder();

// Start with the system. Windows: the value "Transfer" under the machine-wide Run key holding
// `executable`; Linux: an XDG autostart entry "torvik-server.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart or ~/.config/autostart). `false` removes it. Throws std::runtime_error
// when it cannot be written.
void SetAutoRun(bool enabled, const std::filesystem::path& executable);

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
