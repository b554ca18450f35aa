#include "cloud/transfer_client.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace torvik::cloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Where the relay is: TransferUrl as the cloud names it, "host", "ws://host" or "wss://host" (a
// trailing path is ignored; the resource is "/").
struct RelayAddress {
  std::string host;
  bool tls = false;
};

RelayAddress ParseRelayAddress(std::string_view url) {
  RelayAddress a;
  const auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
  };
  if (starts("wss://")) {
    a.tls = true;
    url.remove_prefix(6);
  } else if (starts("ws://")) {
    url.remove_prefix(5);
  }
  a.host = std::string(url.substr(0, url.find('/')));
  return a;
}

}  // namespace

struct TransferClient::Session : std::enable_shared_from_this<Session> {
  using PlainWs = websocket::stream<beast::tcp_stream>;
  using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_client};
  // One of the two, chosen by the address.
  std::optional<PlainWs> plainWs;
  std::optional<TlsWs> tlsWs;
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;  // touched on the client's thread only
  std::thread thread;
  std::atomic<bool> open{false};
  // Held while an event runs, so that SetEvents returns only when no old event is running any more.
  // Recursive: an event may itself replace the events.
  std::recursive_mutex eventsMu;
  Events events;  // guarded by eventsMu

  // Calls `f` with the stream in use.
  template <class F>
  decltype(auto) With(F&& f) {
    return tlsWs ? f(*tlsWs) : f(*plainWs);
  }

  void SetEvents(Events e) {
    std::lock_guard lock(eventsMu);
    events = std::move(e);
  }
  // Runs one event, if set. The function is copied first: the event may replace the events.
  template <class F, class... A>
  void Fire(F Events::*which, A&&... args) {
    std::lock_guard lock(eventsMu);
    const F f = events.*which;
    if (f) f(std::forward<A>(args)...);
  }

  // Connects on the calling thread, bounded by a timeout. A "wss://" address speaks TLS and accepts
  // only a certificate the system trusts for that host name.
  void Connect(const std::string& url, int port) {
    const auto address = ParseRelayAddress(url);
    const std::string host = address.host;
    if (address.tls) {
      platform::TrustSystemCertificates(tls.native_handle());
      tls.set_verify_mode(ssl::verify_peer);
      tlsWs.emplace(ioc, tls);
      // SSL_set_tlsext_host_name, without the macro's cast.
      if (!SSL_ctrl(tlsWs->next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                    TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())))
        throw std::runtime_error("TLS: the host name cannot be sent");
      tlsWs->next_layer().set_verify_callback(ssl::host_name_verification(host));
    } else {
      plainWs.emplace(ioc);
    }
    beast::error_code error = asio::error::timed_out;
    const std::string handshakeHost = host + ":" + std::to_string(port);
    const auto upgrade = [&](auto& ws) {
      ws.async_handshake(handshakeHost, "/", [&](beast::error_code ec) { error = ec; });
    };
    tcp::resolver resolver(ioc);
    resolver.async_resolve(
        host, std::to_string(port), [&](beast::error_code ec, tcp::resolver::results_type r) {
          if (ec) {
            error = ec;
            return;
          }
          With([&](auto& ws) { beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10)); });
          With([&](auto& ws) {
            beast::get_lowest_layer(ws).async_connect(r, [&](beast::error_code ec2, const tcp::endpoint&) {
              if (ec2) {
                error = ec2;
                return;
              }
              if (!tlsWs) return upgrade(*plainWs);
              tlsWs->next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code ec3) {
                if (ec3) {
                  error = ec3;
                  return;
                }
                upgrade(*tlsWs);
              });
            });
          });
        });
    ioc.run_for(std::chrono::seconds(15));
    ioc.restart();
    if (error) {
      beast::error_code ignored;
      With([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
      throw std::runtime_error(error.message());
    }
    With([&](auto& ws) {
      beast::get_lowest_layer(ws).expires_never();
      ws.set_option(
          websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(), false});
      ws.read_message_max(kMaxMessage);
    });
    open = true;
  }

  void Run() {
    thread = std::thread([self = shared_from_this()] {
      self->Fire(&Events::onConnect);
      self->Read();
      self->ioc.run();
    });
  }

  void Read() {
    With([&](auto& ws) {
      ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
          self->open = false;
          self->outbox.clear();
          self->Fire(&Events::onDisconnect);
          return;
        }
        std::string text = beast::buffers_to_string(self->buffer.data());
        self->buffer.consume(self->buffer.size());
        self->Fire(&Events::onMessage, text);
        self->Read();
      });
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
    With([&](auto& ws) {
      ws.text(true);
      ws.async_write(asio::buffer(outbox.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return;  // the read side reports the lost connection
                       self->outbox.pop_front();
                       if (!self->outbox.empty()) self->WriteNext();
                     });
    });
  }

  void Close() {
    asio::post(ioc, [self = shared_from_this()] {
      if (!self->open) return;
      self->With([&](auto& ws) {
        ws.async_close(websocket::close_code::normal, [self](beast::error_code ec) {
          // The pending read ends with the close; if the close itself failed, drop the socket.
          if (ec) {
            beast::error_code ignored;
            self->With([&](auto& w) { beast::get_lowest_layer(w).socket().close(ignored); });
          }
        });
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
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    events_ = events;
    s = session_;
  }
  // The running connection takes them too, once an event it is running has ended.
  if (s) s->SetEvents(std::move(events));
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
    const auto host = host_;
    const auto port = port_;
    lock.unlock();
    s->Connect(host, port);
    lock.lock();
    // Taken with the session's publication, so a SetEvents during the connect is not missed. No
    // event runs before Run: the session's lock is not needed (and would order it after mu_).
    s->events = events_;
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
