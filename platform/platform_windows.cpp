// Windows implementation of platform.h.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// winsock2.h before windows.h, which would otherwise pull in the old winsock.h; windows.h before the
// headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wincrypt.h>
#if __has_include(<dpapi.h>)
#include <dpapi.h>
#endif
// clang-format on

// OpenSSL's headers take back the names wincrypt.h defines as macros (X509_NAME and others).
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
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

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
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

// Owns a handle of the system, closed by `Close` when it holds one.
template <class Handle, auto Close>
struct Owned {
  Handle handle = nullptr;
  Owned() = default;
  explicit Owned(Handle h) : handle(h) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (handle) Close(handle);
  }
};

using RegistryKey = Owned<HKEY, &RegCloseKey>;
using CertificateStore = Owned<HCERTSTORE, [](HCERTSTORE store) { CertCloseStore(store, 0); }>;
using ServiceHandle = Owned<SC_HANDLE, &CloseServiceHandle>;

// getaddrinfo fails until Winsock is started. Starting it again only counts up, so a function that
// starts it for itself needs nobody to have started it before.
struct WinsockUse {
  bool started = false;
  WinsockUse() {
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  ~WinsockUse() {
    if (started) WSACleanup();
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

std::optional<std::uintptr_t> ShareListeningSocket(std::uintptr_t) {
  return std::nullopt;
}

void AcceptOnceDataComes(std::uintptr_t) {}

std::vector<std::string> ResolveIPv4(const std::string& hostName) {
  std::vector<std::string> addresses;
  try {
    if (hostName.empty()) return addresses;
    WinsockUse winsock;
    if (!winsock.started) return addresses;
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
  // Tests and unusual installations name another folder; it must be one.
  if (const wchar_t* folder = _wgetenv(L"TORVIK_MACHINE_FOLDER"); folder && *folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec) ? std::filesystem::path(folder)
                                                     : std::filesystem::path();
  }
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
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE, &run.handle);
    if (status == ERROR_FILE_NOT_FOUND) return;
    if (status != ERROR_SUCCESS) {
      ThrowLastError("cannot open the Run key", static_cast<DWORD>(status));
    }
    status = RegDeleteValueW(run.handle, kValueName);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      ThrowLastError("cannot remove the start with the system", static_cast<DWORD>(status));
    }
    return;
  }

  RegistryKey run;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &run.handle, nullptr);
  if (status != ERROR_SUCCESS) {
    ThrowLastError("cannot open the Run key", static_cast<DWORD>(status));
  }
  // Quoted: the value is run as a command line, and an unquoted path with spaces ("C:\Program
  // Files\...") would be split, or worse, start C:\Program.exe.
  std::wstring command = L"\"" + executable.wstring() + L"\"";
  DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  status = RegSetValueExW(run.handle, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          bytes);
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

// ---------------------------------------------------------------------------------------------

std::vector<std::string> Utf8Arguments(int, char**) {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                     &LocalFree);
  if (!wide) ThrowLastError("cannot read the command line");
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(ToUtf8(wide.get()[i]));
  return args;
}

void UseUtf8Console() {
  SetConsoleOutputCP(CP_UTF8);
}

std::FILE* OpenFile(const std::filesystem::path& file, const char* mode) {
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return _wfopen(file.c_str(), wideMode.c_str());
}

// OpenSSL knows nothing of Windows' certificate stores, and its default folder means nothing on a
// Windows machine: the trusted roots are copied in from the stores. SSL_CERT_FILE and SSL_CERT_DIR
// still count, as on Linux.
void TrustSystemCertificates(ssl_ctx_st* context) {
  if (SSL_CTX_set_default_verify_paths(context) != 1)
    throw std::runtime_error("TLS: the system's trusted certificates cannot be loaded");
  X509_STORE* trusted = SSL_CTX_get_cert_store(context);
  for (DWORD location : {CERT_SYSTEM_STORE_LOCAL_MACHINE, CERT_SYSTEM_STORE_CURRENT_USER}) {
    CertificateStore roots;
    roots.handle =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                      location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, L"ROOT");
    if (!roots.handle) continue;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(roots.handle, nullptr); cert;
         cert = CertEnumCertificatesInStore(roots.handle, cert)) {
      const unsigned char* der = cert->pbCertEncoded;
      X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
      if (!x509) continue;  // a certificate OpenSSL cannot read is one it cannot trust either
      // The same root in both stores is added once; the second add fails harmlessly.
      X509_STORE_add_cert(trusted, x509);
      X509_free(x509);
    }
  }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Set once before the program's loop starts; the system calls ConsoleEvent on a thread of its own.
std::function<void()>* consoleClose = nullptr;

BOOL WINAPI ConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (consoleClose) (*consoleClose)();
      return TRUE;
    default:
      // Ctrl+C and Ctrl+Break go on to the C runtime, which raises SIGINT and SIGBREAK.
      return FALSE;
  }
}

}  // namespace

void OnConsoleClose(std::function<void()> stopAndWait) {
  static std::function<void()> held;
  held = std::move(stopAndWait);
  consoleClose = &held;
  if (!SetConsoleCtrlHandler(ConsoleEvent, TRUE)) ThrowLastError("cannot watch the console");
}

// ---------------------------------------------------------------------------------------------

namespace service {
namespace {

// One argument of a command line as CommandLineToArgvW and the C runtime split it again: quoted
// when it has blanks or quotes, quotes escaped, and backslashes doubled where they stand before a
// quote (a folder "C:\Torvik\" would otherwise swallow its closing quote).
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// What the control handler and the service's main function share; lives on Run's stack for as long
// as the dispatcher runs.
struct RunningService {
  std::wstring name;
  const std::function<void()>* run = nullptr;
  const std::function<void()>* requestStop = nullptr;
  SERVICE_STATUS_HANDLE status = nullptr;
  std::mutex statusMu;
  DWORD checkPoint = 0;  // guarded by statusMu
  std::atomic<bool> stopping{false};
  std::exception_ptr failure;

  void Report(DWORD state, DWORD waitHintMs = 0, DWORD exitCode = NO_ERROR) {
    std::lock_guard lock(statusMu);
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = exitCode == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = exitCode;
    s.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++checkPoint;
    s.dwWaitHint = waitHintMs;
    SetServiceStatus(status, &s);
  }
};

RunningService* running = nullptr;

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID context) {
  auto* service = static_cast<RunningService*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      if (!service->stopping.exchange(true)) {
        service->Report(SERVICE_STOP_PENDING, 30000);
        (*service->requestStop)();
      }
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  RunningService& service = *running;
  service.status = RegisterServiceCtrlHandlerExW(service.name.c_str(), Control, &service);
  if (!service.status) {
    service.failure = std::make_exception_ptr(std::system_error(
        static_cast<int>(GetLastError()), std::system_category(), "cannot register the service"));
    return;
  }
  service.Report(SERVICE_RUNNING);
  DWORD exitCode = NO_ERROR;
  try {
    (*service.run)();
  } catch (...) {
    service.failure = std::current_exception();
    exitCode = 2;  // the console program's exit code for a server that could not run
  }
  service.Report(SERVICE_STOPPED, 0, exitCode);
}

}  // namespace

void Install(const std::string& name, const std::string& displayName, const std::filesystem::path& executable,
             const std::vector<std::string>& arguments) {
  std::wstring command = QuoteArgument(executable.wstring());
  for (const auto& argument : arguments) command += L" " + QuoteArgument(FromUtf8(argument));
  const std::wstring wideName = FromUtf8(name);
  const std::wstring wideDisplay = FromUtf8(displayName);

  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager.handle) ThrowLastError("cannot open the service manager");
  ServiceHandle service(CreateServiceW(manager.handle, wideName.c_str(), wideDisplay.c_str(),
                                       SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                       SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                       nullptr, nullptr));
  if (!service.handle) {
    if (GetLastError() != ERROR_SERVICE_EXISTS) ThrowLastError("cannot create the service " + name);
    service.handle = OpenServiceW(manager.handle, wideName.c_str(), SERVICE_ALL_ACCESS);
    if (!service.handle) ThrowLastError("cannot open the service " + name);
    if (!ChangeServiceConfigW(service.handle, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, wideDisplay.c_str())) {
      ThrowLastError("cannot change the service " + name);
    }
  }
  // Started again 5 s after it fails, as the Linux unit does; the count of failures is forgotten
  // after a day. Older systems without the setting keep the service without it.
  SC_ACTION restart{SC_ACTION_RESTART, 5000};
  std::array<SC_ACTION, 3> actions{restart, restart, restart};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = 24 * 60 * 60;
  failure.cActions = static_cast<DWORD>(actions.size());
  failure.lpsaActions = actions.data();
  ChangeServiceConfig2W(service.handle, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
}

void Uninstall(const std::string& name) {
  const std::wstring wideName = FromUtf8(name);
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.handle) ThrowLastError("cannot open the service manager");
  ServiceHandle service(
      OpenServiceW(manager.handle, wideName.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service.handle) {
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return;
    ThrowLastError("cannot open the service " + name);
  }
  SERVICE_STATUS status{};
  if (ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) {
    // Waits for the stop like the service manager would (its wait hint), at most 30 s.
    for (int i = 0; i < 300 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
      Sleep(100);
      if (!QueryServiceStatus(service.handle, &status)) break;
    }
  }
  if (!DeleteService(service.handle) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    ThrowLastError("cannot remove the service " + name);
  }
}

bool Run(const std::string& name, const std::function<void()>& run,
         const std::function<void()>& requestStop) {
  RunningService service;
  service.name = FromUtf8(name);
  service.run = &run;
  service.requestStop = &requestStop;
  running = &service;
  SERVICE_TABLE_ENTRYW table[] = {{service.name.data(), ServiceMain}, {nullptr, nullptr}};
  const BOOL dispatched = StartServiceCtrlDispatcherW(table);
  const DWORD error = GetLastError();
  running = nullptr;
  if (!dispatched) {
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return false;
    ThrowLastError("cannot reach the service manager", error);
  }
  if (service.failure) std::rethrow_exception(service.failure);
  return true;
}

}  // namespace service

}  // namespace torvik::platform
