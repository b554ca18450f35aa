// torvik-server: the mobile application server without a window.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/headless_front_end.h"
#include "core/local_settings.h"
#include "core/sys_public.h"
#include "platform/platform.h"

namespace {

// The Windows service's name and the name the service list shows.
constexpr const char* kServiceName = "TorvikServer";
constexpr const char* kServiceDisplayName = "Torvik mobile application server";
// The log of a service, which has no console, in the data folder; at start a file larger than
// kServiceLogMaxBytes becomes the one old file kept beside it (".1").
constexpr const char* kServiceLogFile = "torvik-server.log";
constexpr std::uintmax_t kServiceLogMaxBytes = 10u << 20;

void PrintHelp() {
  std::cout << "Usage: torvik-server [--data-dir DIR] [--Setting=value ...]\n"
               "       torvik-server --install-service [--data-dir DIR] [--Setting=value ...]\n"
               "       torvik-server --uninstall-service\n\n"
               "  --data-dir DIR        folder of Main.dat and the server's local files\n"
               "                        (default: the executable's folder)\n"
               "  --install-service     Windows: run this program with these options as the service\n"
               "                        "
            << kServiceName << ", started with the system (administrator rights)\n"
            << "  --uninstall-service   Windows: stop and remove that service\n"
               "  --help                show this text\n\n"
               "Settings (Main.dat section [Server]; a flag of the same name overrides it):\n";
  for (const auto& s : torvik::LocalSettingTable())
    std::cout << "  --" << s.name << "=VALUE\n      " << s.help << " (default: \"" << s.fallback << "\")\n";
}

enum class Action { Serve, InstallService, UninstallService, RunAsService };

struct CommandLine {
  Action action = Action::Serve;
  std::filesystem::path dataDir;
  std::vector<std::pair<std::string, std::string>> overrides;
  bool help = false;
};

// Flags that take no value.
constexpr std::pair<std::string_view, Action> kActionFlags[] = {
    {"install-service", Action::InstallService},
    {"uninstall-service", Action::UninstallService},
    // Written into the service's command line by --install-service; the service manager starts it.
    {"service", Action::RunAsService},
};

std::filesystem::path PathOfUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// --name=value or --name value; `argv` in UTF-8, without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& argv) {
  CommandLine cl;
  const std::size_t argc = argv.size();
  for (std::size_t i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      continue;
    }
    if (!arg.starts_with("--")) throw std::invalid_argument("unexpected argument: " + std::string(arg));
    arg.remove_prefix(2);
    if (const auto* flag = std::find_if(std::begin(kActionFlags), std::end(kActionFlags),
                                        [&](const auto& f) { return f.first == arg; });
        flag != std::end(kActionFlags)) {
      if (cl.action != Action::Serve) throw std::invalid_argument("--" + std::string(arg) + " goes alone");
      cl.action = flag->second;
      continue;
    }
    std::string name, value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else {
      name = arg;
      if (i + 1 >= argc) throw std::invalid_argument("--" + name + " needs a value");
      value = argv[++i];
    }
    if (name == "data-dir")
      cl.dataDir = PathOfUtf8(value);
    else
      cl.overrides.emplace_back(std::move(name), std::move(value));
  }
  return cl;
}

// The service runs with the system's folder as its current one: its data folder is written into
// its command line in full.
std::vector<std::string> ServiceArguments(const CommandLine& cl, const std::filesystem::path& dataPath) {
  std::vector<std::string> args{"--service", "--data-dir", Utf8OfPath(std::filesystem::absolute(dataPath))};
  for (const auto& [name, value] : cl.overrides) args.push_back("--" + name + "=" + value);
  return args;
}

// The service's log file, appended to; nullptr when it cannot be opened.
std::FILE* OpenServiceLog(const std::filesystem::path& dataPath) {
  const auto file = dataPath / kServiceLogFile;
  std::error_code ec;
  if (std::filesystem::file_size(file, ec) > kServiceLogMaxBytes && !ec) {
    auto old = file;
    old += ".1";
    std::filesystem::rename(file, old, ec);
  }
  return torvik::platform::OpenFile(file, "a");
}

// The server from its settings to its stop. A stop may be asked for from any thread at any time,
// also before the front-end exists or after it is gone.
class Server {
 public:
  // The log's lines and the program's own go to `out`.
  Server(torvik::TSysPublicOptions options, std::FILE* out) : options_(std::move(options)), out_(out) {}

  // Runs until a stop; throws what building the service object throws.
  void Run() {
    // Also when building the service object throws: StopAndWait must not wait for ever.
    struct Finished {
      Server& server;
      ~Finished() {
        std::lock_guard lock(server.mu_);
        server.finished_ = true;
        server.finishedCv_.notify_all();
      }
    } finished{*this};

    torvik::TSysPublic sys(std::move(options_));
    sys.Log().SetThreadAppender(std::make_unique<torvik::StreamLogAppender>(out_));
    torvik::HeadlessFrontEnd frontEnd(sys, out_);
    {
      std::lock_guard lock(mu_);
      if (stopAsked_) return;
      frontEnd_ = &frontEnd;
    }
    std::fprintf(out_, "torvik-server %s: data folder %s; cloud API %s\n", TORVIK_VERSION,
                 sys.GetDataPath().c_str(), sys.Settings().CloudUrl().c_str());
    frontEnd.Run();
    std::lock_guard lock(mu_);
    frontEnd_ = nullptr;
  }

  void RequestStop() {
    std::lock_guard lock(mu_);
    stopAsked_ = true;
    if (frontEnd_) frontEnd_->RequestStop();
  }

  // Returns once Run has closed the services and freed the service object. Only while Run runs or
  // is about to.
  void StopAndWait() {
    RequestStop();
    std::unique_lock lock(mu_);
    finishedCv_.wait(lock, [this] { return finished_; });
  }

 private:
  torvik::TSysPublicOptions options_;
  std::FILE* out_;
  std::mutex mu_;
  std::condition_variable finishedCv_;
  torvik::HeadlessFrontEnd* frontEnd_ = nullptr;  // guarded by mu_
  bool stopAsked_ = false;                        // guarded by mu_
  bool finished_ = false;                         // guarded by mu_
};

}  // namespace

int main(int argc, char** argv) {
  torvik::platform::ReturnLargeBlocksToSystem();
  torvik::platform::UseUtf8Console();
  // Where the log and the program's own lines go: the console, or the service's log file.
  std::FILE* out = stderr;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> serviceLog(nullptr, &std::fclose);
  try {
    const auto cl = ParseCommandLine(torvik::platform::Utf8Arguments(argc, argv));
    if (cl.help) {
      PrintHelp();
      return 0;
    }
    const auto dataPath = cl.dataDir.empty() ? torvik::platform::ExecutablePath().parent_path() : cl.dataDir;
    switch (cl.action) {
      case Action::InstallService:
        torvik::platform::service::Install(kServiceName, kServiceDisplayName,
                                           torvik::platform::ExecutablePath(),
                                           ServiceArguments(cl, dataPath));
        std::printf("torvik-server: service %s installed (data folder %s); it starts with the system\n",
                    kServiceName, Utf8OfPath(std::filesystem::absolute(dataPath)).c_str());
        return 0;
      case Action::UninstallService:
        torvik::platform::service::Uninstall(kServiceName);
        std::printf("torvik-server: service %s removed\n", kServiceName);
        return 0;
      case Action::RunAsService:
        // A service has no console; its standard error leads nowhere.
        std::filesystem::create_directories(dataPath);
        serviceLog.reset(OpenServiceLog(dataPath));
        if (!serviceLog)
          throw std::runtime_error("cannot open the log " + Utf8OfPath(dataPath / kServiceLogFile));
        out = serviceLog.get();
        break;
      case Action::Serve:
        std::filesystem::create_directories(dataPath);
        break;
    }

    torvik::TSysPublicOptions options;
    options.dataPath = dataPath;
    options.settings.LoadIni(options.dataPath / torvik::TSysPublic::kSettingsFile);
    for (const auto& [name, value] : cl.overrides) options.settings.Set(name, value);
    Server server(std::move(options), out);

    if (cl.action == Action::RunAsService) {
      if (!torvik::platform::service::Run(
              kServiceName, [&] { server.Run(); }, [&] { server.RequestStop(); })) {
        throw std::runtime_error("--service is for the service manager; start the program without it");
      }
      return 0;
    }
    torvik::platform::OnConsoleClose([&] { server.StopAndWait(); });
    server.Run();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(out, "torvik-server: %s\n", e.what());
    std::fflush(out);
    return 2;
  }
}
