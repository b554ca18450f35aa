#pragma once
// Accepts TCP connections on one port and keeps track of them so that they can be shut down.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin/cloud/logger.h"

namespace cloudstandin {

// One accepted connection. Everything runs on the I/O thread.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void Start() = 0;
  // Ends the connection soon (cleanly where its protocol has a way to).
  virtual void Shutdown() = 0;
};

class Listener {
 public:
  // Makes the connection for an accepted socket; `label` names it in the log ("api#7").
  using Factory =
      std::function<std::shared_ptr<Connection>(boost::asio::ip::tcp::socket socket, std::string label)>;

  // Binds and listens at once; throws std::runtime_error naming `name` and the port when it cannot.
  Listener(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& at, std::string name,
           Factory factory, Logger& log);

  std::uint16_t port() const { return port_; }
  void Run();
  // Stops accepting and shuts every open connection down.
  void Shutdown();

 private:
  void Accept();
  void OnAccept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::string name_;
  Factory factory_;
  Logger& log_;
  std::uint16_t port_ = 0;
  std::uint64_t accepted_ = 0;
  bool stopped_ = false;
  std::vector<std::weak_ptr<Connection>> connections_;
};

}  // namespace cloudstandin
