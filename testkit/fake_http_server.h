#pragma once
// A scripted HTTP server on a free loopback port: records every request and answers each with
// whatever the test's responder returns (raw bytes, so a test can send broken replies too).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torvik::testkit {

struct RecordedRequest {
  std::string verb;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct FakeReply {
  std::string bytes;                   // sent as they are
  std::chrono::milliseconds delay{0};  // before anything is sent
  bool closeEarly = false;             // send half of `bytes`, then close
};

// A complete HTTP/1.1 reply with `body`, closing the connection.
std::string HttpReply(int status, const std::string& body,
                      const std::string& contentType = "application/json",
                      const std::string& extraHeaders = {});

class FakeHttpServer {
 public:
  using Responder = std::function<FakeReply(const RecordedRequest&)>;

  explicit FakeHttpServer(Responder responder);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<RecordedRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace torvik::testkit
