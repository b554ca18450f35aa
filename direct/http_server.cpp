#include "direct/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "core/worker_pool.h"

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
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared) : stream_(std::move(socket)), shared_(shared) {
    ++shared_.connections;
  }
  ~Connection() {
    ReleaseBody();
    --shared_.connections;
  }

  void Start() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.options.headerLimit));
    parser_->body_limit(shared_.options.bodyLimit);
    stream_.expires_after(shared_.options.readTimeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

 private:
  // The body is read only when it fits the allowance of all bodies held at once: its stated length,
  // or the most a body may be when it comes in chunks.
  void OnHeader(beast::error_code ec) {
    if (ec) return OnRead(ec);
    const auto length = parser_->content_length();
    if (length && *length > shared_.options.bodyLimit) return OnRead(http::error::body_limit);
    const std::size_t bytes = length               ? static_cast<std::size_t>(*length)
                              : parser_->chunked() ? shared_.options.bodyLimit
                                                   : 0;
    if (!shared_.ReserveBody(bytes)) return SendAsync(std::string(kBusyReply));
    bodyReserved_ = bytes;
    if (parser_->is_done()) return OnRead({});  // no body: spare a read that completes at once
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code read, std::size_t) { self->OnRead(read); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      if (ec == http::error::header_limit)
        return SendAsync(ErrorReply(431, "Request Header Fields Too Large"));
      if (ec == http::error::body_limit) return SendAsync(ErrorReply(413, "Payload Too Large"));
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message)
        return SendAsync(ErrorReply(400, "Bad Request"));
      return Close();  // timeout, reset or the client went away
    }
    stream_.expires_never();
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
    // I/O threads. Whatever does not fit goes out asynchronously, under the write timeout.
    auto& socket = stream_.socket();
    beast::error_code ec;
    socket.non_blocking(true, ec);
    std::size_t sent = 0;
    while (!ec && sent < head_.size() + body_.size()) sent += socket.write_some(Unsent(sent), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      ++shared_.sending;  // counted before Stop can look: the handler thread still holds it up
      asio::dispatch(stream_.get_executor(), [self = shared_from_this(), sent] { self->SendCounted(sent); });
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
    // Runs at once on the connection's strand; from a handler thread it goes there.
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->SendCounted(0); });
  }

  // The head and the body after the first `sent` bytes of the two.
  std::array<asio::const_buffer, 2> Unsent(std::size_t sent) const {
    return {asio::buffer(head_) + sent,
            asio::buffer(body_) + (sent > head_.size() ? sent - head_.size() : 0)};
  }

  // Writes what is left, under the write timeout; `sending` was counted up for it.
  void SendCounted(std::size_t from) {
    stream_.expires_after(shared_.options.writeTimeout);
    asio::async_write(stream_, Unsent(from), [self = shared_from_this()](beast::error_code, std::size_t) {
      self->Close();
      --self->shared_.sending;
    });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_;
  std::string body_;
  std::size_t bodyReserved_ = 0;
  Shared& shared_;
};

}  // namespace

struct HttpServer::Running {
  Shared shared;
  asio::io_context ioc;
  // Keeps the I/O threads running while no operation is pending: during Stop a handler thread may
  // still hand them a reply after the last read and the acceptor are gone.
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning{ioc.get_executor()};
  tcp::acceptor acceptor{asio::make_strand(ioc)};
  std::unique_ptr<WorkerPool> workers;
  std::vector<std::thread> ioThreads;
  int boundPort = 0;
  ErrorSink onError;
  asio::steady_timer retry{acceptor.get_executor()};
  std::chrono::milliseconds backoff{0};

  void Accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // As a rule the process is out of descriptors: trying again at once would spin and fill the
        // log. Wait, longer each time, up to a second.
        if (onError) onError(ec.message());
        backoff = std::clamp(backoff * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        retry.expires_after(backoff);
        retry.async_wait([this](beast::error_code waited) {
          if (!waited && acceptor.is_open()) Accept();
        });
        return;
      }
      backoff = std::chrono::milliseconds(0);
      if (shared.connections.load() >= shared.options.maxConnections) {
        // Refused at once: a fresh socket takes these few bytes without blocking.
        beast::error_code ignored;
        asio::write(socket, asio::buffer(kBusyReply), ignored);
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        socket.close(ignored);
      } else {
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Connection>(std::move(socket), shared)->Start();
      }
      Accept();
    });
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

  try {
    const tcp::endpoint endpoint(asio::ip::make_address(options.address),
                                 static_cast<unsigned short>(options.port));
    r->acceptor.open(endpoint.protocol());
#ifndef _WIN32
    // Listening again right after a restart, while the last connections wait out their close.
    // Windows needs no option for that, and its SO_REUSEADDR would let another program bind the
    // port beside the server and take its phones. Nor SO_EXCLUSIVEADDRUSE there: it would keep a
    // restarted server off its port until the old connections have timed out.
    r->acceptor.set_option(asio::socket_base::reuse_address(true));
#endif
    r->acceptor.bind(endpoint);
    r->acceptor.listen(asio::socket_base::max_listen_connections);
    r->boundPort = r->acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    // The bare system message ("Address already in use") is what the log line wants.
    throw std::runtime_error(e.code().message());
  }

  r->workers = std::make_unique<WorkerPool>(options.handlerThreads, options.maxQueued);
  r->shared.workers = r->workers.get();
  r->Accept();
  for (int i = 0; i < std::max(1, options.ioThreads); ++i)
    r->ioThreads.emplace_back([io = &r->ioc] { io->run(); });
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
  std::promise<void> closed;
  asio::dispatch(r->acceptor.get_executor(), [&] {
    beast::error_code ec;
    r->acceptor.close(ec);
    r->retry.cancel();
    closed.set_value();
  });
  closed.get_future().wait();
  r->workers->Shutdown();
  // Each write ends by itself within the write timeout, at worst by it.
  const auto deadline = std::chrono::steady_clock::now() + r->shared.options.writeTimeout;
  while (r->shared.sending.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  r->ioc.stop();
  for (auto& t : r->ioThreads) t.join();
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
