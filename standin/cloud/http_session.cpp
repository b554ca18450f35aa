/*
 * Serves the HTTP requests of one socket as a chain of asynchronous steps. Read starts parsing,
 * OnRead sorts the outcome, Route gets the answer from the ApiHandler, and Write sends it and then
 * either reads again or lingers before closing. Each pending operation holds a shared_ptr to the
 * session, which keeps it alive; a path that starts no further operation lets it go. The handler
 * and the logger are held by reference and must outlive the session.
 */
#include "standin/cloud/http_session.h"

#include <algorithm>

namespace cloudstandin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::string_view kApiPrefix = "/App/";
constexpr std::chrono::milliseconds kLingerTime{2000};

http::response<http::string_body> TextResponse(http::status status, unsigned version, std::string text) {
  http::response<http::string_body> response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(text) + "\n";
  return response;
}

// Errors of the HTTP parser share one category object, so comparing addresses is enough;
// bad_method only serves to get at it. end_of_stream and body_limit belong to that category too,
// so OnRead has to test for them first.
bool IsParseError(const beast::error_code& error) {
  return &error.category() == &beast::error_code(http::error::bad_method).category();
}

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, std::string label, ApiHandler& api, Logger& log,
                         std::chrono::milliseconds timeout)
    : stream_(std::move(socket)), label_(std::move(label)), api_(api), log_(log), timeout_(timeout) {}

// A shared_ptr must already own the session, because Read calls shared_from_this.
void HttpSession::Start() {
  Read();
}

void HttpSession::Shutdown() {
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  // Closing cancels a pending operation; its handler then sees an error and starts no new one.
  stream_.close();
}

void HttpSession::Read() {
  // A parser handles a single message, so each request gets a new one. buffer_ is kept, since it
  // may already hold the first bytes of the next request.
  parser_.emplace();
  parser_->body_limit(kMaxBody);
  parser_->header_limit(16 * 1024);
  stream_.expires_after(timeout_);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](const beast::error_code& error, std::size_t) { self->OnRead(error); });
}

void HttpSession::OnRead(const beast::error_code& error) {
  if (error == http::error::end_of_stream || error == asio::error::operation_aborted) {
    stream_.close();
    return;
  }
  // Only a request that had begun is worth a log line; an idle connection ends quietly.
  if (error == beast::error::timeout) {
    // The stream has closed the socket already.
    if (buffer_.size() > 0 || parser_->got_some())
      log_.Write(label_ + " request did not arrive in time, closed");
    return;
  }
  if (error == http::error::body_limit) {
    log_.Write(label_ + " request body over " + std::to_string(kMaxBody) + " bytes refused -> 413");
    // No complete request exists to take the version from, so 11 (HTTP/1.1) is used. The
    // connection must close because the rest of the body is still unread and would be taken for
    // the next request.
    Write(TextResponse(http::status::payload_too_large, 11, "request body too large"), true);
    return;
  }
  if (IsParseError(error)) {
    log_.Write(label_ + " malformed request (" + error.message() + ") -> 400");
    Write(TextResponse(http::status::bad_request, 11, "bad request"), true);
    return;
  }
  if (error) {
    stream_.close();
    return;
  }
  const Request request = parser_->release();
  Write(Route(request), !request.keep_alive());
}

HttpSession::Response HttpSession::Route(const Request& request) {
  std::string_view target(request.target().data(), request.target().size());
  // Without a '?' find gives npos and the whole target stays. "/App/foo?x=1" yields the method
  // "foo", while "/App/" and "/App/a/b" end in the 404 below.
  target = target.substr(0, target.find('?'));
  std::string_view method;
  if (target.starts_with(kApiPrefix)) method = target.substr(kApiPrefix.size());
  if (method.empty() || method.find('/') != std::string_view::npos) {
    log_.Write(label_ + " " + Shown(std::string(request.method_string())) + " " + Shown(target) + " -> 404");
    return TextResponse(http::status::not_found, request.version(), "not found");
  }
  if (request.method() != http::verb::post) {
    log_.Write(label_ + " " + Shown(std::string(request.method_string())) + " " + Shown(target) + " -> 405");
    Response response = TextResponse(http::status::method_not_allowed, request.version(), "use POST");
    response.set(http::field::allow, "POST");
    return response;
  }

  const Json reply = api_.Call(method, request.body(), label_);
  Response response{http::status::ok, request.version()};
  response.set(http::field::content_type, "application/json; charset=utf-8");
  // With `replace`, invalid UTF-8 in the reply becomes U+FFFD; the default handler would throw.
  response.body() = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  return response;
}

void HttpSession::Write(Response response, bool closeAfter) {
  // async_write keeps referring to the message until it completes, so it has to live in a member.
  response_ = std::move(response);
  response_.set(http::field::server, "torvik-cloud-standin");
  response_.keep_alive(!closeAfter);
  // Sets Content-Length from the body, so it must follow the last change to it.
  response_.prepare_payload();
  stream_.expires_after(timeout_);
  http::async_write(stream_, response_,
                    [self = shared_from_this(), closeAfter](const beast::error_code& error, std::size_t) {
                      if (error) return;
                      if (closeAfter) {
                        self->Linger();
                      } else {
                        self->Read();
                      }
                    });
}

void HttpSession::Linger() {
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // A timeout of 30 s gives 2 s here, one of 500 ms stays 500 ms.
  stream_.expires_after(std::min(timeout_, kLingerTime));  // one deadline for all the reads below
  Drain();
}

// The bytes are overwritten unread. The loop ends when the client closes or the deadline set in
// Linger passes, both of which arrive as errors.
void HttpSession::Drain() {
  stream_.async_read_some(asio::buffer(drain_),
                          [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                            if (error) {
                              self->stream_.close();
                            } else {
                              self->Drain();
                            }
                          });
}

}  // namespace cloudstandin
