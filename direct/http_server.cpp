#include "direct/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "core/worker_pool.h"
#include "platform/platform.h"

namespace torvik {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool SafeHeaderText(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos;
}

// The reply's status line and headers, written by hand: every reply has the same simple shape. The
// body follows in a buffer of its own, so that a large reply is never copied.
std::string SerializeHead(const DirectHttpReply& reply) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  out += http::obsolete_reason(static_cast<http::status>(reply.status));
  out += "\r\n";
  if (!reply.contentType.empty() && SafeHeaderText(reply.contentType)) {
    out += "Content-Type: ";
    out += reply.contentType;
    out += "\r\n";
  }
  for (const auto& [name, value] : reply.headers) {
    if (!SafeHeaderText(name) || !SafeHeaderText(value)) continue;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(reply.body.size());
  out += "\r\nConnection: close\r\n\r\n";
  return out;
}

std::string ErrorReply(int status, std::string_view reason) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out += reason;
  out += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return out;
}

constexpr std::string_view kBusyReply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct Shared {
  HttpServer::Handler handler;
  HttpServer::QuickHandler quick;
  HttpServer::Options options;
  WorkerPool* workers = nullptr;
  std::atomic<int> connections{0};
  std::atomic<std::size_t> bodyBytes{0};  // bodies being read or handled
  std::atomic<bool> stopping{false};      // Stop has begun: requests not yet handled are refused
  std::atomic<int> sending{0};            // replies being written by the I/O threads

  // Takes one of the connections allowed open at once; false when all are taken. Given back by the
  // connection's end.
  bool TakeConnection() {
    auto open = connections.load();
    do {
      if (open >= options.maxConnections) return false;
    } while (!connections.compare_exchange_weak(open, open + 1));
    return true;
  }

  // Takes `bytes` of the bodies' allowance; false when they do not fit.
  bool ReserveBody(std::size_t bytes) {
    auto held = bodyBytes.load();
    do {
      if (bytes > options.bodyMemory - std::min(held, options.bodyMemory)) return false;
    } while (!bodyBytes.compare_exchange_weak(held, held + bytes));
    return true;
  }
};

// One connection: read one request, hand it to a handler thread, send the reply, close.
//
// The socket is non-blocking from the start: every read and write is tried at once, and the I/O
// thread waits (under the timeout) only for what has not come or does not fit yet. Most requests
// arrive whole with their connection and most replies fit the socket's buffer, so they cost no
// waiting, no timer and no trip through the I/O thread's queue.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Holds one of the connections taken with Shared::TakeConnection.
  Connection(tcp::socket socket, Shared& shared)
      : socket_(std::move(socket)), deadline_(socket_.get_executor()), shared_(shared) {}
  ~Connection() {
    ReleaseBody();
    --shared_.connections;
  }

  // I/O thread.
  void Start() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.options.headerLimit));
    parser_->body_limit(shared_.options.bodyLimit);
    beast::error_code ec;
    socket_.non_blocking(true, ec);
    if (ec) return Close();
    started_ = std::chrono::steady_clock::now();
    ReadHeader();
  }

 private:
  static bool MustWait(const beast::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
  }

  // I/O thread: reads and parses what has come; waits for the rest of the header when it is not all here.
  void ReadHeader() {
    beast::error_code ec;
    http::read_header(socket_, buffer_, *parser_, ec);
    if (MustWait(ec)) return WaitToRead(&Connection::ReadHeader);
    OnHeader(ec);
  }

  // The body is read only when it fits the allowance of all bodies held at once: its stated length,
  // or the most a body may be when it comes in chunks.
  void OnHeader(beast::error_code ec) {
    if (ec) return OnRead(ec);
    const auto length = parser_->content_length();
    if (length && *length > shared_.options.bodyLimit) return OnRead(http::error::body_limit);
    const std::size_t bytes = length               ? static_cast<std::size_t>(*length)
                              : parser_->chunked() ? shared_.options.bodyLimit
                                                   : 0;
    if (!shared_.ReserveBody(bytes)) {
      EndReading();
      return SendAsync(std::string(kBusyReply));
    }
    bodyReserved_ = bytes;
    ReadBody();
  }

  void ReadBody() {
    beast::error_code ec;
    if (!parser_->is_done()) http::read(socket_, buffer_, *parser_, ec);
    if (MustWait(ec)) return WaitToRead(&Connection::ReadBody);
    OnRead(ec);
  }

  // I/O thread: `next` once the socket has more to read. The whole request is read under one
  // timeout, counted from the connection's start.
  void WaitToRead(void (Connection::*next)()) {
    if (!deadlineArmed_) {
      deadlineArmed_ = true;
      deadline_.expires_at(started_ + shared_.options.readTimeout);
      deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && self->reading_) self->Close();  // the wait below ends, aborted
      });
    }
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), next](beast::error_code ec) {
      if (ec) return self->OnRead(ec);
      (self.get()->*next)();
    });
  }

  // I/O thread.
  void EndReading() {
    reading_ = false;
    if (deadlineArmed_) deadline_.cancel();
  }

  // I/O thread: reading has ended, with the whole request or an error.
  void OnRead(beast::error_code ec) {
    EndReading();
    if (ec) {
      if (ec == http::error::header_limit)
        return SendAsync(ErrorReply(431, "Request Header Fields Too Large"));
      if (ec == http::error::body_limit) return SendAsync(ErrorReply(413, "Payload Too Large"));
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message)
        return SendAsync(ErrorReply(400, "Bad Request"));
      return Close();  // timeout, reset or the client went away
    }
    if (auto reply = QuickReply()) return Answer(std::move(*reply));
    // Past the queue's bound (or while the server stops) the request is refused rather than left to
    // wait without end.
    if (!shared_.workers->Submit([self = shared_from_this()] { self->Handle(); }))
      SendAsync(std::string(kBusyReply));
  }

  // The request as the handlers see it: views into the parser's message.
  DirectHttpRequest Request() {
    auto& req = parser_->get();
    DirectHttpRequest request;
    request.target = req.target();
    request.contentType = req[http::field::content_type];
    request.acceptEncoding = req[http::field::accept_encoding];
    request.body = req.body();
    return request;
  }

  // I/O thread. Handing a request to a sleeping handler thread costs more than answering most
  // refusals; a large body is not even looked at here, its decoding would hold up the I/O thread.
  std::optional<DirectHttpReply> QuickReply() {
    if (!shared_.quick || parser_->get().body().size() > shared_.options.quickBodyLimit) return {};
    try {
      return shared_.quick(Request());
    } catch (...) {
      return {};
    }
  }

  void ReleaseBody() { shared_.bodyBytes -= std::exchange(bodyReserved_, 0); }

  // Handler thread. No I/O operation of this connection is pending here, so the socket is ours.
  void Handle() {
    if (shared_.stopping) return SendAsync(std::string(kBusyReply));  // waited in the queue: not begun
    DirectHttpReply reply;
    try {
      reply = shared_.handler(Request());
    } catch (...) {
      reply = {};
    }
    Answer(std::move(reply));
  }

  // Handler thread, or the I/O thread for a quick reply; either way no I/O operation of this
  // connection is pending, so the socket is ours.
  void Answer(DirectHttpReply reply) {
    head_ = SerializeHead(reply);
    body_ = std::move(reply.body);
    parser_.reset();
    ReleaseBody();

    // Most replies fit the socket's send buffer: send them right here and spare a trip through the
    // I/O thread. Whatever does not fit goes out asynchronously, under the write timeout.
    beast::error_code ec;
    std::size_t sent = 0;
    while (!ec && sent < head_.size() + body_.size()) sent += socket_.write_some(Unsent(sent), ec);
    if (MustWait(ec)) {
      ++shared_.sending;  // counted before Stop can look: the handler thread still holds it up
      asio::dispatch(socket_.get_executor(), [self = shared_from_this(), sent] { self->SendCounted(sent); });
      return;
    }
    Close();
  }

  void SendAsync(std::string bytes) {
    parser_.reset();
    ReleaseBody();
    head_ = std::move(bytes);
    body_.clear();
    ++shared_.sending;
    // Runs at once on the connection's I/O thread; from a handler thread it goes there.
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->SendCounted(0); });
  }

  // The head and the body after the first `sent` bytes of the two.
  std::array<asio::const_buffer, 2> Unsent(std::size_t sent) const {
    return {asio::buffer(head_) + sent,
            asio::buffer(body_) + (sent > head_.size() ? sent - head_.size() : 0)};
  }

  // I/O thread: writes what is left, under the write timeout; `sending` was counted up for it.
  void SendCounted(std::size_t from) {
    beast::error_code ignored;
    // A reply sent in pieces: its last segments must not wait for the phone's acknowledgements.
    socket_.set_option(tcp::no_delay(true), ignored);
    deadline_.expires_after(shared_.options.writeTimeout);
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Close();  // the write below ends, aborted
    });
    asio::async_write(socket_, Unsent(from), [self = shared_from_this()](beast::error_code, std::size_t) {
      self->deadline_.cancel();
      self->Close();
      --self->shared_.sending;
    });
  }

  // The reply is out (or the client gone): closing sends the end of the stream after it.
  void Close() {
    beast::error_code ignored;
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer deadline_;  // of the whole request, then of the whole reply
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_;
  std::string body_;
  std::size_t bodyReserved_ = 0;
  std::chrono::steady_clock::time_point started_;
  bool reading_ = true;
  bool deadlineArmed_ = false;
  Shared& shared_;
};

// One I/O thread with an io_context of its own. A connection lives on one of them for its whole life,
// so its handlers never need a strand, and the threads share no scheduler lock.
struct IoThread {
  asio::io_context ioc{1};
  // Keeps the thread running while no operation is pending: during Stop a handler thread may still
  // hand it a reply after the last read and the listener are gone.
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning{ioc.get_executor()};
  std::thread thread;
};

// Takes connections off the listening socket and gives them to its I/O threads in turn.
//
// Where the system lets one listening socket be waited on from several threads (POSIX: a duplicate
// descriptor of it in each thread's epoll), every I/O thread has a listener of its own and keeps the
// connections it accepts: a busy thread accepts fewer, and nothing crosses threads. On Windows a
// socket belongs to one completion port, so one listener deals the connections out to all threads.
struct Listener {
  explicit Listener(asio::io_context& ioc) : acceptor(ioc), retry(ioc), targets{&ioc} {}
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  std::chrono::milliseconds backoff{0};
  std::vector<asio::io_context*> targets;  // its own thread's first
  std::size_t next = 0;
};

}  // namespace

struct HttpServer::Running {
  Shared shared;
  std::vector<std::unique_ptr<IoThread>> io;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::unique_ptr<WorkerPool> workers;
  int boundPort = 0;
  ErrorSink onError;

  void Accept(Listener& l) {
    asio::io_context& target = *l.targets[l.next++ % l.targets.size()];
    l.acceptor.async_accept(asio::any_io_executor(target.get_executor()),
                            [this, &l, &target](beast::error_code ec, tcp::socket socket) {
                              OnAccepted(l, target, ec, std::move(socket));
                            });
  }

  // The listener's thread; `socket` belongs to `target`'s.
  void OnAccepted(Listener& l, asio::io_context& target, beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) return;
    if (ec) {
      // As a rule the process is out of descriptors: trying again at once would spin and fill the
      // log. Wait, longer each time, up to a second.
      if (onError) onError(ec.message());
      l.backoff = std::clamp(l.backoff * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
      l.retry.expires_after(l.backoff);
      l.retry.async_wait([this, &l](beast::error_code waited) {
        if (!waited && l.acceptor.is_open()) Accept(l);
      });
      return;
    }
    l.backoff = std::chrono::milliseconds(0);
    if (!shared.TakeConnection()) {
      // Refused at once: a fresh socket takes these few bytes without blocking.
      beast::error_code ignored;
      asio::write(socket, asio::buffer(kBusyReply), ignored);
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      socket.close(ignored);
    } else {
      auto connection = std::make_shared<Connection>(std::move(socket), shared);
      if (&target == &l.acceptor.get_executor().context())
        connection->Start();
      else
        asio::post(target, [connection] { connection->Start(); });
    }
    Accept(l);
  }

  // Binds and listens on the first I/O thread's listener, then gives each further thread a listener
  // of its own on the same socket, where the system allows it; where not, the first deals out to all.
  void Listen(const Options& options) {
    const tcp::endpoint endpoint(asio::ip::make_address(options.address),
                                 static_cast<unsigned short>(options.port));
    auto& first = listeners.emplace_back(std::make_unique<Listener>(io.front()->ioc))->acceptor;
    first.open(endpoint.protocol());
#ifndef _WIN32
    // Listening again right after a restart, while the last connections wait out their close.
    // Windows needs no option for that, and its SO_REUSEADDR would let another program bind the
    // port beside the server and take its phones. Nor SO_EXCLUSIVEADDRUSE there: it would keep a
    // restarted server off its port until the old connections have timed out.
    first.set_option(asio::socket_base::reuse_address(true));
#endif
    first.bind(endpoint);
    platform::AcceptOnceDataComes(static_cast<std::uintptr_t>(first.native_handle()));
    first.listen(asio::socket_base::max_listen_connections);
    boundPort = first.local_endpoint().port();

    // Each listener also makes its thread's event loop now, not at its first connection, where
    // running out of descriptors would have nobody to tell.
    for (std::size_t i = 1; i < io.size(); ++i) {
      const auto copy = platform::ShareListeningSocket(static_cast<std::uintptr_t>(first.native_handle()));
      if (!copy) {
        for (std::size_t j = 1; j < io.size(); ++j) listeners.front()->targets.push_back(&io[j]->ioc);
        return;
      }
      listeners.emplace_back(std::make_unique<Listener>(io[i]->ioc))
          ->acceptor.assign(endpoint.protocol(), static_cast<tcp::acceptor::native_handle_type>(*copy));
    }
  }
};

HttpServer::HttpServer(Handler handler, ErrorSink onError, QuickHandler quick)
    : handler_(std::move(handler)), onError_(std::move(onError)), quick_(std::move(quick)) {}

HttpServer::~HttpServer() {
  Stop();
}

void HttpServer::Start(const Options& options) {
  std::lock_guard lock(mu_);
  if (running_) return;
  auto r = std::make_unique<Running>();
  r->shared.handler = handler_;
  r->shared.quick = quick_;
  r->shared.options = options;
  r->onError = onError_;
  for (int i = 0; i < std::max(1, options.ioThreads); ++i) r->io.push_back(std::make_unique<IoThread>());

  try {
    r->Listen(options);
  } catch (const boost::system::system_error& e) {
    // The bare system message ("Address already in use") is what the log line wants.
    throw std::runtime_error(e.code().message());
  }

  r->workers = std::make_unique<WorkerPool>(options.handlerThreads, options.maxQueued);
  r->shared.workers = r->workers.get();
  for (auto& l : r->listeners) r->Accept(*l);
  for (auto& t : r->io) t->thread = std::thread([ioc = &t->ioc] { ioc->run(); });
  running_ = std::move(r);
}

void HttpServer::Stop() {
  std::unique_ptr<Running> r;
  {
    std::lock_guard lock(mu_);
    r = std::move(running_);
  }
  if (!r) return;
  // Stop intake first; then let the handler threads finish what they hold (requests still queued are
  // refused), and the replies they wrote go out; then end all I/O.
  r->shared.stopping = true;
  for (auto& l : r->listeners) {
    std::promise<void> closed;
    asio::dispatch(l->acceptor.get_executor(), [&] {
      beast::error_code ec;
      l->acceptor.close(ec);
      l->retry.cancel();
      closed.set_value();
    });
    closed.get_future().wait();
  }
  r->workers->Shutdown();
  // Each write ends by itself within the write timeout, at worst by it.
  const auto deadline = std::chrono::steady_clock::now() + r->shared.options.writeTimeout;
  while (r->shared.sending.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (auto& t : r->io) t->ioc.stop();
  for (auto& t : r->io) t->thread.join();
}

bool HttpServer::IsOpen() const {
  std::lock_guard lock(mu_);
  return running_ != nullptr;
}

int HttpServer::BoundPort() const {
  std::lock_guard lock(mu_);
  return running_ ? running_->boundPort : 0;
}

HttpServerLoad HttpServer::Load() const {
  std::lock_guard lock(mu_);
  if (!running_) return {};
  return {running_->shared.connections.load(), running_->workers->Queued(), running_->workers->Busy(),
          running_->workers->Threads()};
}

}  // namespace torvik
