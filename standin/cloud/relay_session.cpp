/*
 * Carries one connection through a chain of asynchronous steps: read the HTTP upgrade request,
 * accept or refuse it, then read a frame, have the relay handler answer it, write the answer and
 * read again. Each handler holds a shared_ptr to the session, which keeps it alive while an
 * operation is pending, so a shared_ptr must own the session before Start is called. open_ and
 * closing_ tell Shutdown and OnRead which stage the connection has reached.
 */
#include "standin/cloud/relay_session.h"

namespace cloudstandin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

RelaySession::RelaySession(asio::ip::tcp::socket socket, std::string label, RelayHandler& relay, Logger& log,
                           std::chrono::milliseconds timeout)
    : ws_(std::move(socket)), label_(std::move(label)), relay_(relay), log_(log), timeout_(timeout) {}

// The deadline set here covers reading the request and, if the upgrade is refused, sending the
// refusal too, since Refuse does not renew it. A header or body over 16 KiB fails the read, and
// OnUpgradeRequest closes the socket.
void RelaySession::Start() {
  upgrade_.emplace();
  upgrade_->header_limit(16 * 1024);
  upgrade_->body_limit(16 * 1024);
  beast::get_lowest_layer(ws_).expires_after(timeout_);
  http::async_read(ws_.next_layer(), buffer_, *upgrade_,
                   [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                     self->OnUpgradeRequest(error);
                   });
}

void RelaySession::Shutdown() {
  // Keeps a repeated call from starting a second async_close on the stream.
  if (closing_) return;
  closing_ = true;
  if (!open_) {
    beast::get_lowest_layer(ws_).close();
    return;
  }
  ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](const beast::error_code&) {
    beast::get_lowest_layer(self->ws_).close();
  });
}

void RelaySession::OnUpgradeRequest(const beast::error_code& error) {
  if (error) {
    if (error != asio::error::operation_aborted && error != http::error::end_of_stream) {
      log_.Write(label_ + " no WebSocket handshake (" + error.message() + "), closed");
    }
    beast::get_lowest_layer(ws_).close();
    return;
  }
  const auto request = upgrade_->release();
  std::string_view target(request.target().data(), request.target().size());
  // "/?a=1" becomes "/"; without a '?' find gives npos and substr keeps the whole target.
  target = target.substr(0, target.find('?'));
  if (!websocket::is_upgrade(request)) {
    log_.Write(label_ + " plain HTTP request " + Shown(target) + " -> 426");
    Refuse(http::status::upgrade_required, "this port speaks WebSocket only");
    return;
  }
  if (target != "/") {
    log_.Write(label_ + " WebSocket upgrade for " + Shown(target) + " -> 404");
    Refuse(http::status::not_found, "not found");
    return;
  }

  beast::get_lowest_layer(ws_).expires_never();  // the stream's own timeouts take over
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = timeout_;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws_.set_option(timeouts);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, "torvik-cloud-standin"); }));
  // A longer message fails the read, which ends the session through the error branch of OnRead.
  ws_.read_message_max(kMaxMessage);
  ws_.async_accept(
      request, [self = shared_from_this()](const beast::error_code& accepted) { self->OnAccept(accepted); });
}

void RelaySession::Refuse(http::status status, std::string text) {
  // The response is a member because the asynchronous write refers to it until it completes. 11
  // stands for HTTP/1.1.
  refusal_ = {status, 11};
  refusal_.set(http::field::server, "torvik-cloud-standin");
  refusal_.set(http::field::content_type, "text/plain; charset=utf-8");
  refusal_.keep_alive(false);
  refusal_.body() = std::move(text) + "\n";
  refusal_.prepare_payload();
  http::async_write(
      ws_.next_layer(), refusal_, [self = shared_from_this()](const beast::error_code&, std::size_t) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        beast::get_lowest_layer(self->ws_).close();
      });
}

void RelaySession::OnAccept(const beast::error_code& error) {
  if (error) {
    log_.Write(label_ + " WebSocket handshake failed: " + error.message());
    return;
  }
  open_ = true;
  log_.Write(label_ + " open");
  Read();
}

void RelaySession::Read() {
  ws_.async_read(buffer_, [self = shared_from_this()](const beast::error_code& error, std::size_t) {
    self->OnRead(error);
  });
}

void RelaySession::OnRead(const beast::error_code& error) {
  const std::string who = account_.empty() ? label_ : label_ + " [" + account_ + "]";
  if (error) {
    if (closing_) {
      log_.Write(who + " closed (stand-in stopping)");
    } else if (error == websocket::error::closed) {
      log_.Write(who + " closed by the peer (code " + std::to_string(ws_.reason().code) + ")");
    } else {
      log_.Write(who + " dropped: " + error.message());
    }
    return;
  }
  if (!ws_.got_text()) {
    log_.Write(who + " binary frame (" + std::to_string(buffer_.size()) + " bytes) ignored");
    // async_read appends to buffer_, so bytes left here would become the start of the next
    // message.
    buffer_.consume(buffer_.size());
    Read();
    return;
  }
  const std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  auto reply = relay_.OnText(text, label_, account_);
  // While closing, no new reply is written. Reading goes on until it fails, and that last OnRead
  // logs the end of the connection.
  if (!reply || closing_) {
    Read();
    return;
  }
  // The write refers to reply_ until it completes. The next read starts only after that, so no
  // second reply can overwrite this one while it is being sent. A failed write starts no further
  // read, which ends the loop.
  reply_ = std::move(*reply);
  ws_.text(true);
  ws_.async_write(asio::buffer(reply_),
                  [self = shared_from_this()](const beast::error_code& written, std::size_t) {
                    if (!written) self->Read();
                  });
}

}  // namespace cloudstandin
