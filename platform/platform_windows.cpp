// Windows implementation of platform.h.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// winsock2.h must come before windows.h, which otherwise pulls in the old winsock.h.
#include <shlobj.h>
#include <wincrypt.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#if __has_include(<dpapi.h>)
#include <dpapi.h>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/platform.h"

#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#pragma comment(lib, "crypt32.lib")
#pragma comment(lib, "advapi32.lib")
#pragma comment(lib, "shell32.lib")
#endif

namespace torvik::platform {
namespace {

constexpr std::string_view kPrefix = "dpapi:v1:";
// Written by the Linux build; told apart so that such a value is not taken for a plain password.
constexpr std::string_view kForeignPrefix = "enc:v1:";
constexpr const char* kUnreadable = "cannot read the protected password";

[[noreturn]] void ThrowLastError(const std::string& what, DWORD error = GetLastError()) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

std::string ToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

// Frees a buffer that DPAPI allocated, wiping it first when it held a secret.
struct LocalBuffer {
  DATA_BLOB blob{};
  bool secret = false;
  LocalBuffer() = default;
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;
  ~LocalBuffer() {
    if (!blob.pbData) return;
    if (secret) SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
};

struct RegistryKey {
  HKEY key = nullptr;
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key) RegCloseKey(key);
  }
};

// CryptStringToBinaryA skips white space and more; a damaged text must not decode to something, so
// the text is checked strictly first.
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

std::string EncodeBase64(const BYTE* data, DWORD size) {
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  if (!CryptBinaryToStringA(data, size, kFlags, nullptr, &length)) {
    ThrowLastError("cannot protect the password");
  }
  // The first call counts the terminating zero, the second does not.
  std::string out(length, '\0');
  if (!CryptBinaryToStringA(data, size, kFlags, out.data(), &length)) {
    ThrowLastError("cannot protect the password");
  }
  out.resize(length);
  return out;
}

std::string DecodeBase64(std::string_view text) {
  if (!IsStrictBase64(text)) throw std::runtime_error(kUnreadable);
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr)) {
    throw std::runtime_error(kUnreadable);
  }
  std::string out(size, '\0');
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr)) {
    throw std::runtime_error(kUnreadable);
  }
  out.resize(size);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void* AllocatePages(std::size_t bytes) {
  void* block = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreePages(void* block, std::size_t) noexcept {
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}

void ReturnLargeBlocksToSystem() {
  // The Windows heap allocates blocks of this size from the system directly and frees them to it.
}

// ---------------------------------------------------------------------------------------------

std::filesystem::path ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) ThrowLastError("cannot find the executable");
    // A full buffer means the name was cut (the function then also reports
    // ERROR_INSUFFICIENT_BUFFER, except on XP); grow up to the longest path Windows knows.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) ThrowLastError("cannot find the executable");
    buffer.resize(buffer.size() * 2);
  }
}

std::string ComputerName() {
  std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> buffer{};
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!GetComputerNameW(buffer.data(), &size)) return {};
  return ToUtf8(std::wstring_view(buffer.data(), size));
}

// Winsock has to be started (WSAStartup) by the program before this is called; the server does it
// once at start-up. Without it getaddrinfo fails and the list is empty.
std::vector<std::string> ResolveIPv4(const std::string& hostName) {
  std::vector<std::string> addresses;
  try {
    if (hostName.empty()) return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type every address comes back once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0) return addresses;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || !entry->ai_addr || entry->ai_addrlen < sizeof(sockaddr_in)) {
        continue;
      }
      sockaddr_in address{};
      std::memcpy(&address, entry->ai_addr, sizeof(address));
      // Formatted by hand: inet_ntop is missing from older MinGW headers unless _WIN32_WINNT is
      // raised, and four numbers need no library.
      std::array<unsigned char, 4> bytes{};
      std::memcpy(bytes.data(), &address.sin_addr, bytes.size());
      addresses.push_back(std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                          std::to_string(bytes[2]) + "." + std::to_string(bytes[3]));
    }
  } catch (...) {
    return {};
  }
  return addresses;
}

std::filesystem::path MachineFolder() {
  std::array<wchar_t, MAX_PATH> buffer{};
  // An HRESULT below zero is a failure (SUCCEEDED() would be the same test, by an old-style cast).
  if (SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, buffer.data()) >= 0 &&
      buffer[0] != L'\0') {
    return std::filesystem::path(buffer.data());
  }
  UINT length = GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

// The machine-wide Run key needs administrator rights; without them this throws, and the caller
// reports it to the user.
void SetAutoRun(bool enabled, const std::filesystem::path& executable) {
  constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  constexpr const wchar_t* kValueName = L"Transfer";

  if (!enabled) {
    RegistryKey run;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE, &run.key);
    if (status == ERROR_FILE_NOT_FOUND) return;
    if (status != ERROR_SUCCESS) {
      ThrowLastError("cannot open the Run key", static_cast<DWORD>(status));
    }
    status = RegDeleteValueW(run.key, kValueName);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      ThrowLastError("cannot remove the start with the system", static_cast<DWORD>(status));
    }
    return;
  }

  RegistryKey run;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &run.key, nullptr);
  if (status != ERROR_SUCCESS) {
    ThrowLastError("cannot open the Run key", static_cast<DWORD>(status));
  }
  // Quoted: the value is run as a command line, and an unquoted path with spaces ("C:\Program
  // Files\...") would be split, or worse, start C:\Program.exe.
  std::wstring command = L"\"" + executable.wstring() + L"\"";
  DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  status =
      RegSetValueExW(run.key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes);
  if (status != ERROR_SUCCESS) {
    ThrowLastError("cannot set the start with the system", static_cast<DWORD>(status));
  }
}

// ---------------------------------------------------------------------------------------------

// The data-protection API keeps the key with the user's logon, so there is no key file here.
SecretBox::SecretBox(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

bool SecretBox::IsProtected(std::string_view stored) {
  return stored.starts_with(kPrefix) || stored.starts_with(kForeignPrefix);
}

std::filesystem::path SecretBox::DefaultKeyFile() {
  return {};
}

std::string SecretBox::Protect(std::string_view plain) const {
  DATA_BLOB in{};
  in.cbData = static_cast<DWORD>(plain.size());
  // DPAPI only reads its input but is declared without const.
  in.pbData = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(plain.data()));
  LocalBuffer out;
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    ThrowLastError("cannot protect the password");
  }
  return std::string(kPrefix) + EncodeBase64(out.blob.pbData, out.blob.cbData);
}

std::string SecretBox::Reveal(std::string_view stored) const {
  if (!IsProtected(stored)) return std::string(stored);
  // Protected on Linux with a key that stayed there.
  if (!stored.starts_with(kPrefix)) throw std::runtime_error(kUnreadable);

  std::string sealed = DecodeBase64(stored.substr(kPrefix.size()));
  DATA_BLOB in{};
  in.cbData = static_cast<DWORD>(sealed.size());
  in.pbData = reinterpret_cast<BYTE*>(sealed.data());
  LocalBuffer out;
  out.secret = true;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    throw std::runtime_error(kUnreadable);
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace torvik::platform
