/*
 * Opens the listening socket in the constructor and, once Run is called, keeps one accept pending
 * at a time, handing each socket to the factory and starting the connection it returns. The list
 * holds weak pointers, so it keeps no connection alive and Shutdown reaches those that still
 * exist. The handlers capture a plain `this`, so the Listener must outlive them.
 */
#include "standin/cloud/listener.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace cloudstandin {

namespace asio = boost::asio;
using asio::ip::tcp;

Listener::Listener(asio::io_context& io, const tcp::endpoint& at, std::string name, Factory factory,
                   Logger& log)
    : acceptor_(io), retry_(io), name_(std::move(name)), factory_(std::move(factory)), log_(log) {
  boost::system::error_code error;
  acceptor_.open(at.protocol(), error);
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(at, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    throw std::runtime_error(name_ + ": cannot listen on " + at.address().to_string() + " port " +
                             std::to_string(at.port()) + ": " + error.message());
  }
  // For port 0 the system picks a free port, which only the bound socket can tell.
  port_ = acceptor_.local_endpoint().port();
}

void Listener::Run() {
  Accept();
}

void Listener::Shutdown() {
  // Set first because a handler that is already queued is not cancelled by the close.
  stopped_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  for (const auto& weak : connections_) {
    if (const auto connection = weak.lock()) connection->Shutdown();
  }
  connections_.clear();
}

void Listener::Accept() {
  acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
    OnAccept(error, std::move(socket));
  });
}

void Listener::OnAccept(const boost::system::error_code& error, tcp::socket socket) {
  if (stopped_ || error == asio::error::operation_aborted) return;
  if (error) {
    // Out of descriptors and the like: wait a little instead of spinning.
    log_.Write(name_ + " cannot accept: " + error.message());
    retry_.expires_after(std::chrono::milliseconds(200));
    retry_.async_wait([this](const boost::system::error_code& waited) {
      if (!waited && !stopped_) Accept();
    });
    return;
  }
  // Pruning at each accept keeps ended connections from piling up in the list.
  std::erase_if(connections_, [](const std::weak_ptr<Connection>& weak) { return weak.expired(); });
  auto connection = factory_(std::move(socket), name_ + "#" + std::to_string(++accepted_));
  connections_.push_back(connection);
  connection->Start();
  Accept();
}

}  // namespace cloudstandin
