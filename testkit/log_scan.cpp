#include "testkit/log_scan.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace torvik::testkit {

namespace {

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return ::getpid();
#endif
}

// The file `kind` of this process in the scan folder, opened once; nullptr without a folder.
std::ofstream* ScanFile(const char* kind) {
  const char* dir = std::getenv("TORVIK_LOG_SCAN_DIR");
  if (!dir || !*dir) return nullptr;
  static std::mutex mu;
  std::lock_guard lock(mu);
  static std::ofstream logs, secrets;
  auto& file = std::string_view(kind) == "log" ? logs : secrets;
  if (!file.is_open()) {
    const std::string path = std::string(dir) + "/" + kind + "-" + std::to_string(ProcessId()) + ".txt";
    file.open(path, std::ios::app | std::ios::binary);
  }
  return file.is_open() ? &file : nullptr;
}

std::mutex writeMu;

void Append(const char* kind, std::string_view text) {
  auto* file = ScanFile(kind);
  if (!file) return;
  std::lock_guard lock(writeMu);
  // One line per text, its line breaks written out: the scan reads lines.
  for (const char c : text) {
    if (c == '\n')
      *file << "\\n";
    else if (c != '\r')
      *file << c;
  }
  *file << '\n';
  file->flush();
}

}  // namespace

void ScanLogText(std::string_view text) {
  Append("log", text);
}

void NameSecret(std::string_view secret) {
  if (secret.size() >= 6) Append("secrets", secret);
}

}  // namespace torvik::testkit
