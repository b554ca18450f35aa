#pragma once
// A blocking HTTP client for end-to-end tests against a server on 127.0.0.1.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace torvik::testkit {

struct HttpResult {
  int status = 0;                              // 0: no response at all
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;                            // as received
  bool closed = false;                         // the server closed the connection after the reply

  std::string Header(const std::string& lowerName) const;
  // The body with its Content-Encoding (gzip or deflate) undone.
  std::string Decoded() const;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=%E4%B8%AD": names and values percent-encoded.
std::string FormEncode(const Fields& fields);

struct HttpRequest {
  std::string verb = "POST";
  std::string target = "/";
  std::string body;
  Fields headers;  // Content-Type defaults to application/x-www-form-urlencoded when a body is sent
};

// Sends the request and waits up to a minute for the whole reply: end-to-end tests check what the
// server answers, not how fast (a sanitizer build on a busy machine may take seconds for a large list).
// Tests of timing use SendRaw with a timeout of their own.
HttpResult Send(int port, const HttpRequest& request);

// Sends raw bytes, then reads whatever the server answers until it closes (or `timeoutMs` passes).
HttpResult SendRaw(int port, const std::string& bytes, int timeoutMs = 5000);

// A loopback port free at the moment of the call (the system's choice), for a server a test starts.
int FreePort();

// Gunzips or inflates (zlib format).
std::string Inflate(const std::string& data);

}  // namespace torvik::testkit
