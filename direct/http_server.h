#pragma once
// The HTTP server of the direct service (and of the admin endpoint): a few asynchronous I/O threads
// read requests (with timeouts and size limits) and hand each complete request to a pool of handler
// threads, unless the quick handler answers it on the I/O thread at once. Every reply has the handler's
// status (the direct service's always 200) and the connection is closed after it; a slow or silent client
// only ever holds an I/O wait, never a handler thread. What clients can make it hold is bounded: connections,
// request bodies and requests waiting for a handler thread; past a bound a request is answered 503 at once
// and closed.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "direct/http_types.h"

namespace torvik {

// What the server holds at one moment (all 0 while closed).
struct HttpServerLoad {
  int connections = 0;     // open connections
  std::size_t queued = 0;  // complete requests waiting for a handler thread
  int busy = 0;            // handler threads handling a request
  int threads = 0;         // handler threads
};

class HttpServer {
 public:
  struct Options {
    std::string address = "0.0.0.0";
    int port = 8891;  // 0: any free port (see BoundPort)
    int ioThreads = 2;
    int handlerThreads = 100;
    std::size_t headerLimit = 8 * 1024;
    std::size_t bodyLimit = 16 * 1024 * 1024;
    std::chrono::milliseconds readTimeout{std::chrono::seconds(30)};   // whole request
    std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};  // whole reply
    int maxConnections = 1000;                                         // open at once
    std::size_t maxQueued = 1000;               // complete requests waiting for a handler thread
    std::size_t bodyMemory = 64 * 1024 * 1024;  // bytes of request bodies held at once
    std::size_t quickBodyLimit = 4 * 1024;      // larger bodies always go to a handler thread
  };
  // Runs on a handler thread. An exception escaping it gives an empty reply.
  using Handler = std::function<DirectHttpReply(const DirectHttpRequest&)>;
  // Runs on an I/O thread for a request whose body is at most `quickBodyLimit`: the reply when it needs
  // no waiting (no database, no file, no lock held for long), or nothing to have the request handled
  // by the Handler on a handler thread. Must not block: every connection of its I/O thread waits.
  // An exception escaping it hands the request to the Handler.
  using QuickHandler = std::function<std::optional<DirectHttpReply>(const DirectHttpRequest&)>;
  // Called with a description when something outside any request fails (accepting, for example).
  using ErrorSink = std::function<void(const std::string&)>;

  explicit HttpServer(Handler handler, ErrorSink onError = {}, QuickHandler quick = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds, listens and starts the threads. Throws std::runtime_error with the system's message when
  // the address cannot be bound; the server then stays closed. Does nothing when already open.
  void Start(const Options& options);
  // Stops accepting, lets the requests being handled finish and send their replies, then drops every
  // other connection and joins all threads. Does nothing when closed.
  void Stop();
  bool IsOpen() const;
  // The port actually bound while open; 0 while closed.
  int BoundPort() const;
  HttpServerLoad Load() const;

 private:
  struct Running;
  const Handler handler_;
  const ErrorSink onError_;
  const QuickHandler quick_;
  mutable std::mutex mu_;  // serialises Start/Stop and guards running_
  std::unique_ptr<Running> running_;
};

}  // namespace torvik
