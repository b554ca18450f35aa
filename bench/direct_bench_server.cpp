// direct_bench_server: opens the direct service the way the server does after a cloud login, on
// 127.0.0.1 and the port given, and keeps it open until SIGINT or SIGTERM. Used by bench/run.sh.
//
//   direct_bench_server PORT      (PORT 0: any free port; the one bound is printed)

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/log.h"
#include "core/sys_public.h"
#include "platform/platform.h"

namespace {

// A fresh folder under the system's temporary folder, removed again when this goes away.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvik-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool ParsePort(std::string_view text, int& port) {
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, port);
  return ec == std::errc() && ptr == end && port >= 0 && port <= 65535;
}

int Run(int port) {
  torvik::platform::ReturnLargeBlocksToSystem();
  // Blocked before any thread starts, so every thread inherits the mask and only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
    std::fprintf(stderr, "direct_bench_server: cannot block the stop signals\n");
    return 1;
  }

  const TempFolder data;
  torvik::TSysPublicOptions opts;
  opts.dataPath = data.Path();
  opts.settings.Set("ListenAddress", "127.0.0.1");
  opts.settings.Set("SecretKeyFile", (data.Path() / "secret.key").string());

  torvik::TSysPublic sys(std::move(opts));
  sys.Log().SetThreadAppender(std::make_unique<torvik::StreamLogAppender>(stderr));
  sys.SetServerID(1);
  sys.SetToken(torvik::TSysPublic::CreateToken());
  sys.SetDirectUrl("127.0.0.1");
  sys.SetDirectPort(port);
  sys.ChangeDirectService(true);
  if (!sys.DirectServiceOpen()) {
    std::fprintf(stderr, "direct_bench_server: the direct service did not open on port %d\n", port);
    return 1;
  }
  std::printf("listening on %d\n", sys.DirectServiceBoundPort());
  std::fflush(stdout);

  int signal = 0;
  if (sigwait(&stopSignals, &signal) != 0) {
    std::fprintf(stderr, "direct_bench_server: sigwait failed\n");
    sys.ChangeDirectService(false);
    return 1;
  }
  sys.ChangeDirectService(false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  if (argc != 2 || !ParsePort(argv[1], port)) {
    std::fprintf(stderr, "usage: direct_bench_server PORT\n");
    return 2;
  }
  try {
    return Run(port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "direct_bench_server: %s\n", e.what());
    return 1;
  }
}
