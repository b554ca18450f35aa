#pragma once
// HTTP POST to the cloud account API over libcurl: cookies kept across calls, connect and total
// timeouts always set, redirects followed within limits (see CloudHttpClient::Post).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace torvik::cloud {

struct CloudHttpOptions {
  long connectTimeoutSeconds = 10;
  long totalTimeoutSeconds = 30;
  // Told of each redirect followed: the addresses without their query.
  std::function<void(const std::string& from, const std::string& to)> onRedirect;
};

// Cookies shared by every client made from it. Thread-safe.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  void* Share() const { return share_; }

 private:
  static void Lock(void*, int, int, void* self);
  static void Unlock(void*, int, void* self);
  void* share_ = nullptr;
  std::mutex mu_;
};

// One HTTP client. Not thread-safe: callers serialise calls on one client (Post takes its lock).
class CloudHttpClient {
 public:
  CloudHttpClient(const CookieJar& jar, CloudHttpOptions options);
  ~CloudHttpClient();
  CloudHttpClient(const CloudHttpClient&) = delete;
  CloudHttpClient& operator=(const CloudHttpClient&) = delete;

  static constexpr int kMaxRedirects = 10;

  // POSTs `body` to `url` with `contentType` and answers the reply body. Throws std::runtime_error
  // with the failure's message for a transport failure or an HTTP error status.
  // Only http and https are spoken, redirects included. A 307 or 308 repeats the POST with its body
  // (which may hold the account's password) only at the same scheme, host and port, and is refused
  // elsewhere; 301, 302 and 303 continue as a GET without the body, as browsers do.
  std::string Post(const std::string& url, const std::string& body, const std::string& contentType);

 private:
  void* curl_ = nullptr;
  CloudHttpOptions options_;
  std::mutex mu_;
};

}  // namespace torvik::cloud
