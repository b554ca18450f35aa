// A load generator for a mix of phone requests: `connections` threads, each a phone without think
// time, send requests picked at random by weight from a request file, one connection per request as
// phones do, for `seconds`. Prints requests per second and, per request name, the count, the
// failures and p50/p99 latency. Loopback only.
//
// Usage: mix_load --port P --requests FILE [--seconds S] [--connections N]
// FILE: a line per request, fields separated by tabs: weight, name, verb, target, body (url-encoded,
// may be empty). Lines of one name are counted together. A POST succeeds when its reply holds
// "error_code": 0 (or is the test method's text); a GET when it answers 200 with a body.

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

struct Request {
  double weight = 0;
  std::string name, verb, target, body;
};

std::vector<Request> ReadRequests(const std::string& path) {
  std::ifstream in(path);
  std::vector<Request> requests;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    if (fields.size() < 4) continue;
    requests.push_back(
        {std::stod(fields[0]), fields[1], fields[2], fields[3], fields.size() > 4 ? fields[4] : ""});
  }
  return requests;
}

struct Outcome {
  std::vector<double> ms;  // latencies of the successes
  long failures = 0;
  std::string lastFailure;
};

// One request on a connection of its own; true when it succeeded.
bool Send(boost::asio::io_context& io, const tcp::endpoint& to, const Request& r, std::string& why) {
  try {
    tcp::socket socket(io);
    socket.connect(to);
    http::request<http::string_body> request{r.verb == "GET" ? http::verb::get : http::verb::post, r.target,
                                             11};
    request.set(http::field::host, "127.0.0.1");
    if (r.verb != "GET") {
      request.set(http::field::content_type, "application/x-www-form-urlencoded");
      request.body() = r.body;
    }
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    http::read(socket, buffer, parser);
    const auto& reply = parser.get();
    if (reply.result_int() != 200) {
      why = "HTTP " + std::to_string(reply.result_int());
      return false;
    }
    const std::string& body = reply.body();
    if (r.verb == "GET") {
      if (body.empty()) why = "empty body";
      return !body.empty();
    }
    if (body.find("\"error_code\": 0") != std::string::npos ||
        body.find("\"error_code\":0") != std::string::npos)
      return true;
    why = body.substr(0, 160);
    return false;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, seconds = 10, connections = 100;
  std::string file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--port") port = std::stoi(argv[i + 1]);
    if (flag == "--seconds") seconds = std::stoi(argv[i + 1]);
    if (flag == "--connections") connections = std::stoi(argv[i + 1]);
    if (flag == "--requests") file = argv[i + 1];
  }
  const auto requests = ReadRequests(file);
  if (port == 0 || requests.empty()) {
    std::cerr << "usage: mix_load --port P --requests FILE [--seconds S] [--connections N]\n";
    return 2;
  }
  std::vector<double> weights;
  for (const auto& r : requests) weights.push_back(r.weight);

  const tcp::endpoint to(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(seconds);
  std::vector<std::map<std::string, Outcome>> perThread(static_cast<std::size_t>(connections));
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      boost::asio::io_context io;
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
      auto& outcomes = perThread[static_cast<std::size_t>(t)];
      while (std::chrono::steady_clock::now() < deadline) {
        const auto& r = requests[pick(random)];
        std::string why;
        const auto sent = std::chrono::steady_clock::now();
        const bool ok = Send(io, to, r, why);
        const auto answered = std::chrono::steady_clock::now();
        if (answered >= deadline) break;  // as wrk: only requests ended within the window count
        auto& o = outcomes[r.name];
        if (ok) {
          o.ms.push_back(std::chrono::duration<double, std::milli>(answered - sent).count());
        } else {
          ++o.failures;
          o.lastFailure = why;
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  std::map<std::string, Outcome> all;
  for (auto& outcomes : perThread) {
    for (auto& [name, o] : outcomes) {
      auto& a = all[name];
      a.ms.insert(a.ms.end(), o.ms.begin(), o.ms.end());
      a.failures += o.failures;
      if (!o.lastFailure.empty()) a.lastFailure = o.lastFailure;
    }
  }
  long total = 0, failures = 0;
  for (const auto& [name, o] : all) {
    total += static_cast<long>(o.ms.size()) + o.failures;
    failures += o.failures;
  }
  std::printf("%-30s %9s %7s %9s %9s %9s\n", "request", "answered", "share", "failed", "p50 ms", "p99 ms");
  for (auto& [name, o] : all) {
    const long n = static_cast<long>(o.ms.size()) + o.failures;
    std::printf("%-30s %9ld %6.1f%% %9ld %9.1f %9.1f\n", name.c_str(), n,
                100.0 * static_cast<double>(n) / static_cast<double>(std::max(1L, total)), o.failures,
                Percentile(o.ms, 0.5), Percentile(o.ms, 0.99));
    if (o.failures > 0) std::printf("  last failure: %s\n", o.lastFailure.c_str());
  }
  std::printf("requests/s: %.2f (%ld in %d s, %ld failed)\n", static_cast<double>(total) / seconds, total,
              seconds, failures);
  return failures > 0 ? 1 : 0;
}
