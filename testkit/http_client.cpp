/*
 * Sends HTTP requests to a loopback port, each over a fresh connection, and parses what comes
 * back. Send builds the request text and passes it to SendRaw, which writes the bytes unchanged,
 * collects the answer until the server closes or time runs out, and gives it to Parse. A cut or
 * broken reply is returned as far as it could be read. Compressed bodies stay as received until
 * Decoded is called.
 */
#include "testkit/http_client.h"

#include <zlib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <stdexcept>

#include "core/text.h"

namespace torvik::testkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Works byte by byte on UTF-8: "账" becomes "%E8%B4%A6" and a space "%20". The unsigned char keeps
// c >> 4 within 0 to 15 for bytes above 127.
std::string PercentEncode(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

HttpResult Parse(const std::string& raw) {
  HttpResult result;
  if (raw.empty()) return result;
  http::response_parser<http::string_body> parser;
  // Lets a single put go on past the header into the body.
  parser.eager(true);
  parser.body_limit(64 * 1024 * 1024);
  beast::error_code ec;
  parser.put(asio::buffer(raw), ec);
  // put_eof completes a body that came without a Content-Length. For one shorter than announced it
  // sets ec, yet the part received is still returned below.
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  if (!parser.is_header_done()) return result;
  const auto& res = parser.get();
  result.status = static_cast<int>(res.result_int());
  for (const auto& field : res)
    result.headers[ToLowerAscii(field.name_string())] = std::string(field.value());
  result.body = res.body();
  return result;
}

}  // namespace

std::string HttpResult::Header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::string HttpResult::Decoded() const {
  const auto encoding = Header("content-encoding");
  return encoding == "gzip" || encoding == "deflate" ? Inflate(body) : body;
}

std::string FormEncode(const Fields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += PercentEncode(name) + "=" + PercentEncode(value);
  }
  return out;
}

constexpr int kReplyTimeoutMs = 60000;

HttpResult Send(int port, const HttpRequest& request) {
  std::string raw = request.verb + " " + request.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  bool hasContentType = false;
  for (const auto& [name, value] : request.headers) {
    raw += name + ": " + value + "\r\n";
    hasContentType = hasContentType || EqualsIgnoreCase(name, "content-type");
  }
  if (!request.body.empty() && !hasContentType) raw += "Content-Type: application/x-www-form-urlencoded\r\n";
  raw += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body;
  return SendRaw(port, raw, kReplyTimeoutMs);
}

HttpResult SendRaw(int port, const std::string& bytes, int timeoutMs) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  beast::error_code ec;
  // An error here is not reported, so an answer the server sent before it closed can still be
  // read.
  asio::write(socket, asio::buffer(bytes), ec);

  // Read until the server closes, with a deadline so a test never hangs.
  std::string raw;
  std::array<char, 16384> buf;
  bool closed = false;
  std::function<void(beast::error_code, std::size_t)> onRead = [&](beast::error_code rec, std::size_t n) {
    raw.append(buf.data(), n);
    if (rec) {
      closed = rec == asio::error::eof || rec == asio::error::connection_reset;
      return;
    }
    socket.async_read_some(asio::buffer(buf), onRead);
  };
  socket.async_read_some(asio::buffer(buf), onRead);
  // Returns early once onRead stops asking for more. At the deadline `closed` is still false,
  // which tells the test that the server held the connection open.
  ioc.run_for(std::chrono::milliseconds(timeoutMs));
  auto result = Parse(raw);
  result.closed = closed;
  return result;
}

std::string Inflate(const std::string& data) {
  z_stream zs{};
  // 15 is the largest window size, and adding 32 makes zlib detect a gzip or zlib header by
  // itself.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) throw std::runtime_error("inflateInit2");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  std::array<char, 16384> buf;
  int rc = Z_OK;
  // Each pass yields up to 16384 bytes, so 40000 bytes take at least three. Cut-off input makes
  // inflate return Z_BUF_ERROR, which ends the loop and throws below, after inflateEnd has freed
  // the state.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - zs.avail_out);
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("inflate failed");
  return out;
}

// Binding port 0 lets the system pick a number; the acceptor closes on return, so the caller can
// bind that port itself.
int FreePort() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

}  // namespace torvik::testkit
