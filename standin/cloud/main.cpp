// torvik-cloud-standin: a small local stand-in of the cloud account service and its relay, for
// development and tests of the Torvik server.

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "standin/cloud/cloud_standin.h"

namespace {

constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "usage: torvik-cloud-standin --config FILE [--api-port N] [--relay-port N] [--address ADDRESS]\n"
    "                            [--state FILE]\n"
    "  --config FILE     accounts, phone users and the newest app release (JSON)\n"
    "  --api-port N      port of the HTTP account API (default: the config's api_port; 0: any free port)\n"
    "  --relay-port N    port of the WebSocket relay (default: the config's relay_port; 0: any free port)\n"
    "  --address ADDRESS address to listen on (default 127.0.0.1)\n"
    "  --state FILE      keep the settings servers upload in FILE across restarts\n";

struct Arguments {
  std::string configFile;
  cloudstandin::StandinOptions options;
};

// std::exit does not unwind the stack, so this is called just while arguments are parsed, before
// main has built the service. Callers count on it not returning.
[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << "torvik-cloud-standin: " << message << "\n" << kUsage;
  std::exit(kUsageError);
}

// Takes the whole text as one unsigned decimal: "8080" gives 8080 and "0" is allowed, while "",
// "-1", "80x" (parsing stops before the end) and "70000" (above 65535) end in UsageError. The
// range check makes the narrowing cast lossless.
std::uint16_t PortArgument(std::string_view flag, std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    UsageError(std::string(flag) + ": not a port number: " + std::string(text));
  }
  return static_cast<std::uint16_t>(value);
}

Arguments ParseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    std::string_view value;
    bool inlineValue = false;
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    // Splits at the first '=', so "--state=a=b" gives the flag "--state" and the value "a=b". Both
    // views point into argv, which outlives them.
    if (const auto equals = flag.find('='); flag.starts_with("--") && equals != std::string_view::npos) {
      value = flag.substr(equals + 1);
      flag = flag.substr(0, equals);
      inlineValue = true;
    }
    // Checked before a value is fetched, so a mistyped flag is reported as unknown and not as
    // lacking a value. The last else below relies on this list: a flag added here without its own
    // branch would be stored as the state file.
    if (flag != "--config" && flag != "--api-port" && flag != "--relay-port" && flag != "--address" &&
        flag != "--state") {
      UsageError("unknown argument " + std::string(flag));
    }
    if (!inlineValue) {
      if (i + 1 >= argc) UsageError(std::string(flag) + " needs a value");
      value = argv[++i];
    }
    if (flag == "--config") {
      arguments.configFile = value;
    } else if (flag == "--api-port") {
      arguments.options.apiPort = PortArgument(flag, value);
    } else if (flag == "--relay-port") {
      arguments.options.relayPort = PortArgument(flag, value);
    } else if (flag == "--address") {
      arguments.options.address = value;
    } else {
      arguments.options.stateFile = value;
    }
  }
  if (arguments.configFile.empty()) UsageError("--config is required");
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments = ParseArguments(argc, argv);

  // The I/O thread inherits this mask; the signals are taken here, by sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a connection the peer has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  try {
    cloudstandin::CloudStandin standin(cloudstandin::LoadConfig(arguments.configFile),
                                       std::move(arguments.options));
    standin.Start();
    // Printed after Start and flushed by endl, so a program that launched this one can read the
    // ports from a pipe at once.
    std::cout << "api listening on " << standin.apiPort() << "\n"
              << "relay listening on " << standin.relayPort() << std::endl;

    int received = 0;
    // A signal that came during Start stays pending because it is blocked, and sigwait then
    // returns with it at once.
    sigwait(&stopSignals, &received);
    std::cerr << "torvik-cloud-standin: " << (received == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping\n";
    standin.Stop();
  } catch (const cloudstandin::ConfigError& e) {
    std::cerr << "torvik-cloud-standin: " << e.what() << "\n";
    return kUsageError;
  } catch (const std::exception& e) {
    std::cerr << "torvik-cloud-standin: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
