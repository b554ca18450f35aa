#pragma once
// The whole stand-in of the cloud service: the account API (HTTP) and the relay (WebSocket) on
// their own ports, served by one I/O thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "standin/cloud/config.h"
#include "standin/cloud/logger.h"

namespace cloudstandin {

struct StandinOptions {
  std::string address = "127.0.0.1";
  std::optional<std::uint16_t> apiPort;        // instead of the config's; 0: any free port
  std::optional<std::uint16_t> relayPort;      // likewise
  std::string stateFile;                       // where uploaded settings are kept; empty: nowhere
  std::chrono::milliseconds ioTimeout{30000};  // for clients that stall
  Logger::Sink logSink;                        // empty: stderr
};

class CloudStandin {
 public:
  CloudStandin(CloudConfig config, StandinOptions options);
  ~CloudStandin();  // stops first
  CloudStandin(const CloudStandin&) = delete;
  CloudStandin& operator=(const CloudStandin&) = delete;

  // Loads the state file, binds both ports and starts serving. Throws ConfigError for a bad state
  // file or address, std::runtime_error when a port cannot be bound. Call once.
  void Start();
  // Stops accepting, closes the relay connections ("going away") and the HTTP connections, and
  // waits for the I/O thread. Safe to call more than once.
  void Stop();

  // The bound ports; valid after Start().
  std::uint16_t apiPort() const;
  std::uint16_t relayPort() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cloudstandin
