/*
 * Gives a test a randomly named folder under the system's temporary directory, and reads and
 * writes whole files byte for byte.
 */
#include "testkit/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>

namespace torvik::testkit {

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("torvik-test-" + std::to_string(rd()));
    // Answers false when the folder already exists, and another number is drawn; a real failure
    // throws and ends the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // With an error code a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace torvik::testkit
