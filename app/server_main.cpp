// torvik-server: the mobile application server without a window.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "app/headless_front_end.h"
#include "core/local_settings.h"
#include "core/sys_public.h"
#include "platform/platform.h"

namespace {

void PrintHelp() {
  std::cout << "Usage: torvik-server [--data-dir DIR] [--Setting=value ...]\n\n"
               "  --data-dir DIR   folder of Main.dat and the server's local files\n"
               "                   (default: the executable's folder)\n"
               "  --help           show this text\n\n"
               "Settings (Main.dat section [Server]; a flag of the same name overrides it):\n";
  for (const auto& s : torvik::LocalSettingTable())
    std::cout << "  --" << s.name << "=VALUE\n      " << s.help << " (default: \"" << s.fallback << "\")\n";
}

struct CommandLine {
  std::filesystem::path dataDir;
  std::vector<std::pair<std::string, std::string>> overrides;
  bool help = false;
};

// --name=value or --name value.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      continue;
    }
    if (!arg.starts_with("--")) throw std::invalid_argument("unexpected argument: " + std::string(arg));
    arg.remove_prefix(2);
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
      cl.dataDir = value;
    else
      cl.overrides.emplace_back(std::move(name), std::move(value));
  }
  return cl;
}

}  // namespace

int main(int argc, char** argv) {
  torvik::platform::ReturnLargeBlocksToSystem();
  try {
    const auto cl = ParseCommandLine(argc, argv);
    if (cl.help) {
      PrintHelp();
      return 0;
    }
    torvik::TSysPublicOptions options;
    options.dataPath = cl.dataDir.empty() ? torvik::platform::ExecutablePath().parent_path() : cl.dataDir;
    std::filesystem::create_directories(options.dataPath);
    options.settings.LoadIni(options.dataPath / torvik::TSysPublic::kSettingsFile);
    for (const auto& [name, value] : cl.overrides) options.settings.Set(name, value);

    torvik::TSysPublic sys(std::move(options));
    sys.Log().SetThreadAppender(std::make_unique<torvik::StreamLogAppender>(stderr));
    torvik::HeadlessFrontEnd frontEnd(sys);
    std::fprintf(stderr, "torvik-server %s: data folder %s; cloud API %s\n", TORVIK_VERSION,
                 sys.GetDataPath().c_str(), sys.Settings().CloudUrl().c_str());
    frontEnd.Run();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "torvik-server: %s\n", e.what());
    return 2;
  }
}
