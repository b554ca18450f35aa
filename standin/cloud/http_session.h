#pragma once
// One HTTP/1.1 connection of the account API: reads requests, routes POST /App/<method> to the
// ApiHandler and writes the answers, keeping the connection open while the client wants that.

#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "standin/cloud/api_handler.h"
#include "standin/cloud/listener.h"

namespace cloudstandin {

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  static constexpr std::size_t kMaxBody = 1024 * 1024;

  // `timeout`: how long one request may take to arrive and its answer to leave, and how long an idle
  // connection stays open.
  HttpSession(boost::asio::ip::tcp::socket socket, std::string label, ApiHandler& api, Logger& log,
              std::chrono::milliseconds timeout);

  void Start() override;
  void Shutdown() override;

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void Read();
  void OnRead(const boost::beast::error_code& error);
  Response Route(const Request& request);
  void Write(Response response, bool closeAfter);
  // Half-closes and reads what the client still sends for a moment, so that it sees the answer
  // instead of a reset.
  void Linger();
  void Drain();

  boost::beast::tcp_stream stream_;
  std::string label_;
  ApiHandler& api_;
  Logger& log_;
  std::chrono::milliseconds timeout_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Response response_;
  std::array<char, 4096> drain_{};
};

}  // namespace cloudstandin
