#include "cloud/transfer_client.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

namespace torvik::cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct TransferClient::Session : std::enable_shared_from_this<Session> {
  asio::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;  // touched on the client's thread only
  std::thread thread;
  std::atomic<bool> open{false};
  Events events;

  // Connects on the calling thread, bounded by a timeout.
  void Connect(const std::string& host, int port) {
    beast::error_code error = asio::error::timed_out;
    tcp::resolver resolver(ioc);
    resolver.async_resolve(
        host, std::to_string(port), [&](beast::error_code ec, tcp::resolver::results_type r) {
          if (ec) {
            error = ec;
            return;
          }
          beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
          beast::get_lowest_layer(ws).async_connect(r, [&](beast::error_code ec2, const tcp::endpoint&) {
            if (ec2) {
              error = ec2;
              return;
            }
            ws.async_handshake(host + ":" + std::to_string(port), "/",
                               [&](beast::error_code ec3) { error = ec3; });
          });
        });
    ioc.run_for(std::chrono::seconds(15));
    ioc.restart();
    if (error) {
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
      throw std::runtime_error(error.message());
    }
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(
        websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(), false});
    ws.read_message_max(kMaxMessage);
    open = true;
  }

  void Run() {
    thread = std::thread([self = shared_from_this()] {
      if (self->events.onConnect) self->events.onConnect();
      self->Read();
      self->ioc.run();
    });
  }

  void Read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->open = false;
        self->outbox.clear();
        if (self->events.onDisconnect) self->events.onDisconnect();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer.data());
      self->buffer.consume(self->buffer.size());
      if (self->events.onMessage) self->events.onMessage(text);
      self->Read();
    });
  }

  void Send(std::string text) {
    asio::post(ioc, [self = shared_from_this(), text = std::move(text)]() mutable {
      if (!self->open) return;
      self->outbox.push_back(std::move(text));
      if (self->outbox.size() == 1) self->WriteNext();
    });
  }

  void WriteNext() {
    ws.text(true);
    ws.async_write(asio::buffer(outbox.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     if (ec) return;  // the read side reports the lost connection
                     self->outbox.pop_front();
                     if (!self->outbox.empty()) self->WriteNext();
                   });
  }

  void Close() {
    asio::post(ioc, [self = shared_from_this()] {
      if (!self->open) return;
      self->ws.async_close(websocket::close_code::normal, [self](beast::error_code ec) {
        // The pending read ends with the close; if the close itself failed, drop the socket.
        if (ec) {
          beast::error_code ignored;
          beast::get_lowest_layer(self->ws).socket().close(ignored);
        }
      });
    });
  }
};

TransferClient::TransferClient() = default;

TransferClient::~TransferClient() {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = std::move(session_);
  }
  if (!s) return;
  s->Close();
  if (s->thread.joinable()) {
    if (s->thread.get_id() == std::this_thread::get_id())
      s->thread.detach();
    else
      s->thread.join();
  }
}

void TransferClient::SetEvents(Events events) {
  std::lock_guard lock(mu_);
  events_ = std::move(events);
}

void TransferClient::SetHost(std::string host) {
  std::lock_guard lock(mu_);
  host_ = std::move(host);
}

void TransferClient::SetPort(int port) {
  std::lock_guard lock(mu_);
  port_ = port;
}

std::string TransferClient::Host() const {
  std::lock_guard lock(mu_);
  return host_;
}

int TransferClient::Port() const {
  std::lock_guard lock(mu_);
  return port_;
}

bool TransferClient::Active() const {
  std::lock_guard lock(mu_);
  return session_ && session_->open;
}

void TransferClient::SetActive(bool on) {
  std::unique_lock lock(mu_);
  auto previous = session_;
  if (on) {
    if (previous && previous->open) return;
    session_.reset();
    lock.unlock();
    // A previous connection that ended by itself still has a thread to join.
    if (previous && previous->thread.joinable() && previous->thread.get_id() != std::this_thread::get_id())
      previous->thread.join();
    auto s = std::make_shared<Session>();
    lock.lock();
    s->events = events_;
    const auto host = host_;
    const auto port = port_;
    lock.unlock();
    s->Connect(host, port);
    lock.lock();
    session_ = s;
    lock.unlock();
    s->Run();
    return;
  }
  if (!previous) return;
  lock.unlock();
  previous->Close();
  if (previous->thread.joinable() && previous->thread.get_id() != std::this_thread::get_id())
    previous->thread.join();
}

void TransferClient::Send(std::string text) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  if (s && s->open) s->Send(std::move(text));
}

}  // namespace torvik::cloud
