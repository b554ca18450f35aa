/*
 * Runs a small blocking HTTP server on its own thread. The constructor binds a free port and
 * starts the thread, which accepts a connection, reads one request, records it, asks the responder
 * for a reply, writes it and closes. The request list and the stop flag are shared with the test's
 * thread under one mutex; the responder runs on the server thread with that mutex released.
 */
#include "testkit/fake_http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/text.h"

namespace torvik::testkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// `extraHeaders` must consist of complete lines, each ending in "\r\n", because the blank line
// that ends the header follows it directly.
std::string HttpReply(int status, const std::string& body, const std::string& contentType,
                      const std::string& extraHeaders) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders +
         "\r\n" + body;
}

struct FakeHttpServer::Impl {
  Responder responder;
  asio::io_context ioc;
  // Members are initialised in declaration order, so ioc has to stay above the acceptor that uses
  // it.
  tcp::acceptor acceptor{ioc, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;
  mutable std::mutex mu;
  std::vector<RecordedRequest> requests;
  bool stopping = false;

  // One connection at a time, blocking: enough for a test's sequential calls.
  void Serve() {
    for (;;) {
      tcp::socket socket(ioc);
      beast::error_code ec;
      acceptor.accept(socket, ec);
      if (ec) return;
      {
        std::lock_guard lock(mu);
        if (stopping) return;
      }
      beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) continue;
      RecordedRequest r;
      r.verb = std::string(req.method_string());
      r.target = std::string(req.target());
      for (const auto& f : req) r.headers[ToLowerAscii(f.name_string())] = std::string(f.value());
      r.body = req.body();
      {
        // Recorded before the responder runs and the delay starts, so a test can see a request
        // whose reply is still held back.
        std::lock_guard lock(mu);
        requests.push_back(r);
      }
      const FakeReply reply = responder(r);
      std::this_thread::sleep_for(reply.delay);
      const auto size = reply.closeEarly ? reply.bytes.size() / 2 : reply.bytes.size();
      asio::write(socket, asio::buffer(reply.bytes.data(), size), ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }
};

FakeHttpServer::FakeHttpServer(Responder responder) : impl_(std::make_unique<Impl>()) {
  impl_->responder = std::move(responder);
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->thread = std::thread([impl = impl_.get()] { impl->Serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  {
    // The flag must be set before the connect below: Serve checks it right after accept and would
    // otherwise treat that connection as a client's. The join then waits for a reply in progress,
    // its delay included.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  // Wake the blocking accept with a connection of our own.
  beast::error_code ec;
  asio::io_context ioc;
  tcp::socket poke(ioc);
  poke.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)}, ec);
  impl_->thread.join();
}

std::vector<RecordedRequest> FakeHttpServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

}  // namespace torvik::testkit
