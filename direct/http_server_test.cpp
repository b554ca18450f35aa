// The HTTP server's bounds: connections, request bodies held at once and requests waiting for a
// handler thread. Past each bound a request is answered 503 at once, and the server serves again as
// soon as the load is gone.

#include "direct/http_server.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/http_client.h"

namespace torvik {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A connection the test holds open, having sent `bytes`.
class RawClient {
 public:
  RawClient(int port, const std::string& bytes) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    if (!bytes.empty()) Write(bytes);
  }
  void Write(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // What the server sent until it closed, or nullopt when it sent nothing within `wait`.
  std::optional<std::string> Reply(std::chrono::milliseconds wait) {
    socket_.non_blocking(true);
    std::string got;
    const auto until = std::chrono::steady_clock::now() + wait;
    char chunk[4096];
    for (;;) {
      boost::system::error_code ec;
      const auto n = socket_.read_some(asio::buffer(chunk), ec);
      got.append(chunk, n);
      if (ec == asio::error::eof || (ec && ec != asio::error::would_block)) return got;
      if (ec == asio::error::would_block) {
        if (std::chrono::steady_clock::now() > until) return got.empty() ? std::nullopt : std::optional(got);
        std::this_thread::sleep_for(5ms);
      }
    }
  }
  void Close() { socket_.close(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
};

bool IsBusy(const std::optional<std::string>& reply) {
  return reply && reply->starts_with("HTTP/1.1 503 ");
}

std::string Post(const std::string& body) {
  return "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HttpServerBounds : public ::testing::Test {
 protected:
  ~HttpServerBounds() override {
    Release();
    server_.Stop();
  }

  void Start(HttpServer::Options options) {
    options.address = "127.0.0.1";
    options.port = 0;
    server_.Start(options);
  }
  int Port() const { return server_.BoundPort(); }
  void WaitForConnections(int count) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (server_.Load().connections != count && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(2ms);
    ASSERT_EQ(server_.Load().connections, count);
  }

  // Handlers given a body that begins with "hold" wait for Release.
  void WaitUntilHolding(int count) {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, 30s, [&] { return holding_ >= count; }));
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  // Sends a whole request and answers the reply's status (0: none).
  int Status(const std::string& body) {
    testkit::HttpRequest request;
    request.body = body;
    return testkit::Send(Port(), request).status;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int holding_ = 0;
  bool released_ = false;
  static constexpr std::size_t kBigReply = 16 << 20;  // far beyond a socket's send buffer
  std::vector<std::string> handled_;                  // bodies the handler was given; guarded by mu_
  HttpServer server_{[this](const DirectHttpRequest& request) {
                       {
                         std::unique_lock lock(mu_);
                         handled_.emplace_back(request.body);
                         if (request.body.starts_with("hold")) {
                           ++holding_;
                           cv_.notify_all();
                           cv_.wait(lock, [&] { return released_; });
                         }
                       }
                       DirectHttpReply reply;
                       reply.body = request.body == "holdbig" ? std::string(kBigReply, 'z') : "ok";
                       return reply;
                     },
                     {},
                     // Bodies that begin with "quick" are answered on the I/O thread ("quickthrow"
                     // fails there).
                     [](const DirectHttpRequest& request) -> std::optional<DirectHttpReply> {
                       if (!request.body.starts_with("quick")) return std::nullopt;
                       if (request.body == "quickthrow") throw std::runtime_error("no");
                       DirectHttpReply reply;
                       reply.status = 201;
                       reply.body = "at once";
                       return reply;
                     }};
};

TEST_F(HttpServerBounds, RequestsPastTheQueueAreRefusedAtOnce) {
  HttpServer::Options options;
  options.handlerThreads = 1;
  options.maxQueued = 1;
  Start(options);

  auto held = std::async(std::launch::async, [&] { return Status("hold"); });
  WaitUntilHolding(1);
  // The one handler thread is busy: of two more requests one waits in the queue, one is refused.
  auto first = std::async(std::launch::async, [&] { return Status("a"); });
  auto second = std::async(std::launch::async, [&] { return Status("b"); });
  const auto ready = [](std::future<int>& f) { return f.wait_for(0s) == std::future_status::ready; };
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       !ready(first) && !ready(second) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  // The queued one cannot be answered before the handler thread is free.
  EXPECT_NE(ready(first), ready(second)) << "exactly one is answered while the handler is busy";
  Release();
  std::vector<int> statuses{held.get(), first.get(), second.get()};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503}));
  EXPECT_EQ(Status("again"), 200);
}

TEST_F(HttpServerBounds, QuickRepliesNeedNoHandlerThreadAndLargeBodiesAlwaysGetOne) {
  HttpServer::Options options;
  options.handlerThreads = 1;
  options.quickBodyLimit = 64;
  Start(options);
  auto held = std::async(std::launch::async, [&] { return Status("hold"); });
  WaitUntilHolding(1);
  // The one handler thread is busy, and still these are answered.
  for (const std::string& body : {std::string("quick"), "quick" + std::string(59, 'x')})
    EXPECT_EQ(Status(body), 201) << body.size();
  // A larger body, and a quick handler that fails, leave the request to the handler thread.
  auto large = std::async(std::launch::async, [&] { return Status("quick" + std::string(60, 'x')); });
  auto failed = std::async(std::launch::async, [&] { return Status("quickthrow"); });
  EXPECT_EQ(large.wait_for(300ms), std::future_status::timeout);
  Release();
  EXPECT_EQ(held.get(), 200);
  EXPECT_EQ(large.get(), 200);
  EXPECT_EQ(failed.get(), 200);
  std::lock_guard lock(mu_);
  EXPECT_EQ(handled_.size(), 3u) << "hold, the large body and quickthrow";
}

// A request may come in any number of pieces, with pauses between them: it is handled once whole.
TEST_F(HttpServerBounds, RequestsInPiecesAreHandledWhole) {
  Start({});
  const std::string plain = Post("piece by piece");
  const std::string chunked =
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\npiece\r\n3\r\n ok\r\n0\r\n\r\n";
  const auto headerEnd = plain.find("\r\n\r\n") + 4;
  struct Case {
    const char* what;
    const std::string& bytes;
    std::vector<std::size_t> cuts;  // where a pause comes
    const char* body;
  } cases[] = {
      {"whole", plain, {}, "piece by piece"},
      {"in the request line", plain, {3}, "piece by piece"},
      {"in a header", plain, {20}, "piece by piece"},
      {"between header and body", plain, {headerEnd}, "piece by piece"},
      {"twice in the body", plain, {headerEnd + 2, headerEnd + 9}, "piece by piece"},
      {"a byte at a time",
       plain,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
       "piece by piece"},
      {"between chunks", chunked, {chunked.find("3\r\n")}, "piece ok"},
  };
  for (const auto& c : cases) {
    RawClient client(Port(), "");
    std::size_t from = 0;
    for (const auto cut : c.cuts) {
      client.Write(c.bytes.substr(from, cut - from));
      from = cut;
      std::this_thread::sleep_for(20ms);
    }
    client.Write(c.bytes.substr(from));
    const auto reply = client.Reply(20s);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 200 ")) << c.what << ": " << *reply;
    std::lock_guard lock(mu_);
    ASSERT_FALSE(handled_.empty()) << c.what;
    EXPECT_EQ(handled_.back(), c.body) << c.what;
  }
}

// The read timeout is for the whole request: a client that keeps sending a little never finishing
// its header is cut off when it runs out, not kept for as long as it trickles.
TEST_F(HttpServerBounds, TheReadTimeoutIsForTheWholeRequest) {
  HttpServer::Options options;
  options.readTimeout = 600ms;
  Start(options);
  RawClient slow(Port(), "POST / HTTP/1.1\r\n");
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::duration> closedAfter;
  while (!closedAfter && std::chrono::steady_clock::now() - start < 4s) {
    std::this_thread::sleep_for(50ms);
    try {
      slow.Write("X-More: a\r\n");
    } catch (const std::exception&) {
    }
    if (slow.Reply(0ms)) closedAfter = std::chrono::steady_clock::now() - start;
  }
  ASSERT_TRUE(closedAfter) << "still open after 4 s of trickling";
  EXPECT_LT(*closedAfter, 3s);
  std::lock_guard lock(mu_);
  EXPECT_TRUE(handled_.empty());
}

TEST_F(HttpServerBounds, ConnectionsPastTheBoundAreRefusedUntilOneCloses) {
  HttpServer::Options options;
  options.maxConnections = 2;
  Start(options);

  // Two phones in the middle of their requests hold both places.
  RawClient a(Port(), "POST / HTTP/1.1\r\n"), b(Port(), "POST / HTTP/1.1\r\n");
  WaitForConnections(2);
  RawClient third(Port(), Post("x"));
  EXPECT_TRUE(IsBusy(third.Reply(20s)));

  a.Close();
  int status = 0;
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       status != 200 && std::chrono::steady_clock::now() < until;)
    if ((status = Status("x")) != 200) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(status, 200) << "a closed connection makes room";
}

TEST_F(HttpServerBounds, BodiesPastTheAllowanceAreRefusedBeforeTheyAreRead) {
  HttpServer::Options options;
  options.bodyLimit = 2'000'000;
  options.bodyMemory = 3'000'000;
  Start(options);

  // Two bodies of 2 MB announced, each begun: only one fits the 3 MB held at once.
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n";
  RawClient a(Port(), head + "0123456789");
  RawClient b(Port(), head + "0123456789");
  auto replyA = a.Reply(3s);
  auto replyB = b.Reply(replyA ? 3s : 20s);
  if (!replyA && !replyB) FAIL() << "one of them must be refused";
  EXPECT_NE(replyA.has_value(), replyB.has_value()) << "only one is refused";
  auto& kept = replyA ? b : a;
  EXPECT_TRUE(IsBusy(replyA ? replyA : replyB));

  kept.Write(std::string(2'000'000 - 10, 'x'));
  const auto done = kept.Reply(30s);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->starts_with("HTTP/1.1 200 ")) << *done;
  EXPECT_EQ(Status(std::string(2'000'000, 'y')), 200) << "the allowance is back once a body is answered";
}

// Stop lets a request being handled finish and its reply go out whole, and refuses requests that
// still wait for a handler thread.
TEST_F(HttpServerBounds, StopFinishesWhatIsBeingHandledAndRefusesTheQueue) {
  HttpServer::Options options;
  options.handlerThreads = 1;
  Start(options);
  auto big = std::async(std::launch::async, [&] {
    testkit::HttpRequest request;
    request.body = "holdbig";
    return testkit::Send(Port(), request);
  });
  WaitUntilHolding(1);
  auto queued = std::async(std::launch::async, [&] { return Status("queued"); });
  std::this_thread::sleep_for(200ms);  // lets it reach the queue; had it not, it is refused all the same

  auto stopped = std::async(std::launch::async, [&] { server_.Stop(); });
  while (server_.IsOpen()) std::this_thread::sleep_for(2ms);
  Release();  // the handler ends while Stop waits
  stopped.get();

  const auto reply = big.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), kBigReply) << "the reply being written when Stop came went out whole";
  EXPECT_NE(queued.get(), 200) << "a request not yet begun is not begun";
  std::lock_guard lock(mu_);
  EXPECT_EQ(handled_, std::vector<std::string>{"holdbig"});
}

#ifdef __linux__
// Out of descriptors, accepting fails for as long as the connection waits: the server tries again
// after a pause growing to a second, not at once (which would spin and fill the log).
TEST(HttpServerAccept, ErrorsBackOff) {
  std::atomic<int> errors{0};
  HttpServer server(
      [](const DirectHttpRequest&) {
        return DirectHttpReply{"", {}, "ok"};
      },
      [&](const std::string&) { ++errors; });
  HttpServer::Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  server.Start(options);

  // The client's socket exists before descriptors run out; then every free number is taken.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = 0;
  for (int fd = 0; fd < 65536; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) highest = fd;
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(highest) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.BoundPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // The request comes at once: the connection is ready to be accepted while descriptors are out.
  const std::string request = Post("x");
  const bool sent =
      connected && ::send(client, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
  std::this_thread::sleep_for(1500ms);
  const int failed = errors.load();
  for (const int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(sent);

  EXPECT_GE(failed, 1) << "the accept must have failed";
  EXPECT_LE(failed, 12 * options.ioThreads)
      << "each thread's listener 10, 20, 40 ... 1000 ms apart: a handful in 1.5 s";
  const timeval wait{20, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char reply[16] = {};
  const auto got = ::recv(client, reply, sizeof reply - 1, MSG_WAITALL);
  ::close(client);
  EXPECT_GT(got, 0);
  EXPECT_TRUE(std::string(reply).starts_with("HTTP/1.1 200 ")) << "served once descriptors are back";
}
#endif

}  // namespace
}  // namespace torvik
