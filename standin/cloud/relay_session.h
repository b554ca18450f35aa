#pragma once
// One WebSocket connection to the relay: takes the upgrade on "/", then answers text frames through
// the RelayHandler until either side closes.

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "standin/cloud/listener.h"
#include "standin/cloud/relay_handler.h"

namespace cloudstandin {

class RelaySession final : public Connection, public std::enable_shared_from_this<RelaySession> {
 public:
  static constexpr std::size_t kMaxMessage = 1024 * 1024;

  // `timeout`: how long the opening and closing handshakes may take. An open connection has no idle
  // limit: the servers keep theirs open for hours.
  RelaySession(boost::asio::ip::tcp::socket socket, std::string label, RelayHandler& relay, Logger& log,
               std::chrono::milliseconds timeout);

  void Start() override;
  // Closes with "going away" once open, drops the socket before that.
  void Shutdown() override;

 private:
  void OnUpgradeRequest(const boost::beast::error_code& error);
  void Refuse(boost::beast::http::status status, std::string text);
  void OnAccept(const boost::beast::error_code& error);
  void Read();
  void OnRead(const boost::beast::error_code& error);

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::string label_;
  RelayHandler& relay_;
  Logger& log_;
  std::chrono::milliseconds timeout_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> upgrade_;
  boost::beast::http::response<boost::beast::http::string_body> refusal_;
  std::string reply_;
  std::string account_;  // the account the server on this connection logged in as
  bool open_ = false;
  bool closing_ = false;
};

}  // namespace cloudstandin
