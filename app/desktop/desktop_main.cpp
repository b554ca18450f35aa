// torvik-desktop: the mobile application server with its window.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/desktop/main_window.h"
#include "app/desktop/message_box.h"
#include "app/desktop/url_opener.h"
#include "core/local_settings.h"
#include "core/sys_public.h"
#include "platform/platform.h"

namespace {

// Takes the setting names, help texts and fallbacks from LocalSettingTable, so a new entry in that
// table appears in the help without a change here.
void PrintHelp() {
  std::cout << "Usage: torvik-desktop [--data-dir DIR] [--Setting=value ...] [Qt options]\n\n"
               "  --data-dir DIR   folder of Main.dat, the window's pictures (image/) and local files\n"
               "                   (default: the executable's folder)\n"
               "  --help           show this text\n\n"
               "Settings (Main.dat section [Server]; a flag of the same name overrides it):\n";
  for (const auto& s : torvik::LocalSettingTable())
    std::cout << "  --" << s.name << "=VALUE\n      " << s.help << " (default: \"" << s.fallback << "\")\n";
}

// Result of ParseCommandLine. An empty dataDir means the flag was not given, and main then uses
// the executable's folder. The overrides keep their command line order, so of two flags for one
// setting main applies the later one last.
struct CommandLine {
  std::filesystem::path dataDir;
  std::vector<std::pair<std::string, std::string>> overrides;
  bool help = false;
};

// --name=value or --name value; arguments with one dash belong to Qt (-platform xcb, ...).
CommandLine ParseCommandLine(const QStringList& args) {
  CommandLine cl;
  // Index 0 is the program name.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const std::string arg = args[i].toStdString();
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      continue;
    }
    // QApplication has already taken the options it knows out of the list, so whatever still lacks
    // two dashes here is an error.
    if (!arg.starts_with("--")) throw std::invalid_argument("unexpected argument: " + arg);
    std::string name = arg.substr(2), value;
    // Splits at the first '=' only: "--A=b=c" gives the name "A" and the value "b=c". "--A=" gives
    // an empty value, which is accepted. The value is copied before the name is cut down.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else {
      if (i + 1 >= args.size()) throw std::invalid_argument("--" + name + " needs a value");
      // Takes the next argument as the value whatever it looks like, and moves i past it so that
      // the loop does not read it again as a flag.
      value = args[++i].toStdString();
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
  for (int i = 1; i < argc; ++i) {
    // Before QApplication, which cannot start without a display.
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      PrintHelp();
      return 0;
    }
  }
  torvik::platform::ReturnLargeBlocksToSystem();
  try {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("torvik-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Torvik移动应用服务器"));
    // Chinese buttons in Qt's own dialogs (message boxes) when the translation is installed.
    QTranslator qtChinese;
    if (qtChinese.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QApplication::installTranslator(&qtChinese);

    const auto cl = ParseCommandLine(QApplication::arguments());
    torvik::TSysPublicOptions options;
    options.dataPath = cl.dataDir.empty() ? torvik::platform::ExecutablePath().parent_path() : cl.dataDir;
    // Created first, so that a data folder named for the first time exists before anything is read
    // from it or stored in it.
    std::filesystem::create_directories(options.dataPath);
    options.settings.LoadIni(options.dataPath / torvik::TSysPublic::kSettingsFile);
    // Applied after the file is loaded, so that a flag wins over the same setting in Main.dat.
    for (const auto& [name, value] : cl.overrides) options.settings.Set(name, value);
    // Read now, because options is moved into the service object below and must not be used
    // afterwards.
    const auto downloadUrl = QString::fromStdString(options.settings.Get("DownloadUrl"));

    // The service object lives longer than the window.
    torvik::TSysPublic sys(std::move(options));
    torvik::desktop::QtMessageBox messages;
    torvik::desktop::DesktopUrlOpener urlOpener;
    torvik::desktop::TfrmMain window(sys, messages, urlOpener, downloadUrl);
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    // Covers bad arguments as well as failures while the service or the window is built. By now
    // the objects of the try block, QApplication among them, are destroyed, so the text goes to
    // stderr instead of a message box.
    std::fprintf(stderr, "torvik-desktop: %s\n", e.what());
    return 2;
  }
}
