/*
 * Wires one store and one log into two handlers, and gives each listener a factory that wraps an
 * accepted socket in a session for its handler. Start() checks the address and loads the state
 * before it binds a port, then hands the io_context to a thread. Stop() runs on its caller's
 * thread, so it posts the shutdown into the context and waits on a future that the thread fulfils
 * once run() has returned for good.
 */
#include "standin/cloud/cloud_standin.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

#include "standin/cloud/account_store.h"
#include "standin/cloud/api_handler.h"
#include "standin/cloud/http_session.h"
#include "standin/cloud/listener.h"
#include "standin/cloud/relay_handler.h"
#include "standin/cloud/relay_session.h"

namespace cloudstandin {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// How long Stop() lets the connections close cleanly before it drops them.
constexpr std::chrono::seconds kStopGrace{2};

}  // namespace

// Members are initialised in declaration order, so options has to stay ahead of the log and the
// store, which read it.
struct CloudStandin::Impl {
  Impl(CloudConfig config, StandinOptions opts)
      : options(std::move(opts)),
        log(options.logSink),
        apiPortWanted(options.apiPort.value_or(config.apiPort)),
        relayPortWanted(options.relayPort.value_or(config.relayPort)),
        store(std::move(config), options.stateFile, log),
        api(store, log),
        relay(store, log) {}

  StandinOptions options;
  Logger log;
  // Both ports come before the store, whose initialiser moves config away. value_or() keeps a
  // given 0, so an option of 0 wins over a config port of 8890.
  std::uint16_t apiPortWanted;
  std::uint16_t relayPortWanted;
  AccountStore store;
  ApiHandler api;
  RelayHandler relay;
  // Declared after everything the connections refer to, so that connections still queued in the
  // context die first; the listeners go before the context they use.
  asio::io_context io{1};
  std::unique_ptr<Listener> apiListener;
  std::unique_ptr<Listener> relayListener;
  std::thread thread;
  std::future<void> finished;
  bool started = false;
};

CloudStandin::CloudStandin(CloudConfig config, StandinOptions options)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(options))) {}

CloudStandin::~CloudStandin() {
  Stop();
}

void CloudStandin::Start() {
  Impl& s = *impl_;
  if (s.started) throw std::logic_error("the cloud stand-in is started only once");
  // Set before anything can throw, so a Start() that failed cannot be repeated either.
  s.started = true;

  boost::system::error_code error;
  const auto address = asio::ip::make_address(s.options.address, error);
  if (error) throw ConfigError("--address " + s.options.address + ": not an IP address");
  s.store.LoadState();

  const auto timeout = s.options.ioTimeout;
  s.apiListener = std::make_unique<Listener>(
      s.io, tcp::endpoint(address, s.apiPortWanted), "api",
      [&s, timeout](tcp::socket socket, std::string label) -> std::shared_ptr<Connection> {
        return std::make_shared<HttpSession>(std::move(socket), std::move(label), s.api, s.log, timeout);
      },
      s.log);
  s.relayListener = std::make_unique<Listener>(
      s.io, tcp::endpoint(address, s.relayPortWanted), "relay",
      [&s, timeout](tcp::socket socket, std::string label) -> std::shared_ptr<Connection> {
        return std::make_shared<RelaySession>(std::move(socket), std::move(label), s.relay, s.log, timeout);
      },
      s.log);
  s.apiListener->Run();
  s.relayListener->Run();
  s.log.Write("api on " + s.options.address + " port " + std::to_string(s.apiListener->port()) +
              ", relay on port " + std::to_string(s.relayListener->port()));

  std::promise<void> done;
  s.finished = done.get_future();
  s.thread = std::thread([&s, done = std::move(done)]() mutable {
    for (;;) {
      // An exception from a handler leaves run() without stopping the context, so the loop can
      // simply call it again. A normal return ends the loop.
      try {
        s.io.run();
        break;
      } catch (const std::exception& e) {
        // One connection's surprise must not end the service.
        s.log.Write(std::string("unexpected error: ") + e.what());
      }
    }
    done.set_value();
  });
}

void CloudStandin::Stop() {
  Impl& s = *impl_;
  // There is no thread to join if Start() was not called or threw, or if an earlier Stop() has
  // joined it.
  if (!s.thread.joinable()) return;
  asio::post(s.io, [&s] {
    s.apiListener->Shutdown();
    s.relayListener->Shutdown();
  });
  if (s.finished.wait_for(kStopGrace) != std::future_status::ready) {
    s.log.Write("some connections did not close in time; dropping them");
    // Makes run() return with handlers still queued; those are destroyed along with the context.
    s.io.stop();
  }
  s.thread.join();
  s.log.Write("stopped");
}

std::uint16_t CloudStandin::apiPort() const {
  return impl_->apiListener ? impl_->apiListener->port() : 0;
}

std::uint16_t CloudStandin::relayPort() const {
  return impl_->relayListener ? impl_->relayListener->port() : 0;
}

}  // namespace cloudstandin
