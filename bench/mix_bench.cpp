// A day of phones at the shop counter: 100 phones without think time send a mix of read requests
// (ware lists with and without search text, a ware's card, pictures, the stock list, bills, wares
// picked for a sale) to the server, from bench/mix_load in its own process. Then the same mix runs
// in-process on the same pool with as many threads. Reports both rates, latency per request, the CPU
// the server used against the database's for the same work, and the server's memory along the run.
// Needs the stand-in's environment and STANDIN_DIR (bench/mix_bench.sh sets them up at 100k wares).
//
// Usage: mix_bench --load PATH_TO_MIX_LOAD [--seconds S] [--direct-seconds S] [--connections N]

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basic/basic_image.h"
#include "direct/direct_call.h"
#include "testkit/phone_server.h"
#include "testkit/process_memory.h"

namespace {

using namespace torvik;

// One kind of request of the mix; `image` set: a GET of that picture address, otherwise `method`.
struct MixEntry {
  double weight = 0;  // share of the mix, in percent over all entries
  std::string name;   // entries of one name are reported together
  std::string method;
  Json data;
  std::string image;
};

// Spreads `weight` over `count` entries made by `make(i)`.
template <typename Make>
void AddSpread(std::vector<MixEntry>& mix, double weight, std::size_t count, Make make) {
  for (std::size_t i = 0; i < count; ++i) {
    MixEntry e = make(i);
    e.weight = weight / static_cast<double>(count);
    mix.push_back(std::move(e));
  }
}

std::vector<MixEntry> BuildMix(testkit::PhoneServer& server) {
  const auto wares =
      server.Call("getBasicList", {{"basicType", 308}, {"pageSize", 1000}})["result"]["detail"];
  const auto bills = server.Call("getBillList", Json::object())["result"]["detail"];
  std::vector<std::string> pictures;
  for (const auto& w : wares)
    if (!w["imagepath"].get<std::string>().empty() && pictures.size() < 40)
      pictures.push_back("/" + w["imagepath"].get<std::string>());
  if (wares.size() < 200 || bills.size() < 10 || pictures.empty())
    throw std::runtime_error("the stand-in has too few wares, bills or pictures for the mix");

  std::vector<MixEntry> mix;
  const auto method = [](std::string name, std::string m, Json data) {
    return MixEntry{0, std::move(name), std::move(m), std::move(data), {}};
  };
  // 40%: ware lists (the first ten pages), searched lists, client lists.
  AddSpread(mix, 25, 10, [&](std::size_t i) {
    return method("getBasicList wares", "getBasicList",
                  {{"basicType", 308}, {"pageSize", 30}, {"pageId", static_cast<int>(i)}});
  });
  AddSpread(mix, 10, 2, [&](std::size_t i) {
    return method(
        "getBasicList search", "getBasicList",
        {{"basicType", 308}, {"pageSize", 30}, {"searchStr", "充电器"}, {"pageId", static_cast<int>(i)}});
  });
  AddSpread(mix, 5, 1, [&](std::size_t) {
    return method("getBasicList clients", "getBasicList", {{"basicType", 301}, {"pageSize", 30}});
  });
  // 20%: a ware's card, wares from all over the first thousand.
  AddSpread(mix, 20, 20, [&](std::size_t i) {
    return method("getBasicEdit", "getBasicEdit",
                  {{"basicType", 308}, {"basicId", wares[i * 47 % wares.size()]["id"]}});
  });
  // 15%: main pictures.
  AddSpread(mix, 15, pictures.size(), [&](std::size_t i) {
    return MixEntry{0, "/image", "", {}, pictures[i]};
  });
  // 10%: the stock list's first five pages.
  AddSpread(mix, 10, 5, [&](std::size_t i) {
    return method("queryStockWare", "queryStockWare", {{"pagesize", 30}, {"pageid", static_cast<int>(i)}});
  });
  // 15%: bills listed and opened, and five wares picked for a sale.
  AddSpread(mix, 5, 1, [&](std::size_t) { return method("getBillList", "getBillList", Json::object()); });
  AddSpread(mix, 5, 10, [&](std::size_t i) {
    return method("getBillEdit", "getBillEdit",
                  {{"billtype", bills[i]["billtype"]}, {"billid", bills[i]["billid"]}});
  });
  AddSpread(mix, 5, 1, [&](std::size_t) {
    Json detail = Json::array();
    for (std::size_t i = 0; i < 5; ++i) detail.push_back(wares[i * 7]);
    return method(
        "billSelectWare", "billSelectWare",
        {{"billtype", 115}, {"clientid", "0000200014"}, {"stockid", "0000100001"}, {"detail", detail}});
  });
  return mix;
}

// CPU seconds (user and system) of the stand-in's server: the postmaster, the backends it has, and
// those that ended and were waited for.
double DatabaseCpuSeconds(pid_t postmaster) {
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    // Fields after the name: state ppid ... utime(14) stime(15) cutime(16) cstime(17).
    std::vector<std::string> fields;
    std::istringstream rest(text.substr(close + 2));
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 15) continue;
    const pid_t pid = std::stoi(name), ppid = std::stoi(fields[1]);
    if (pid == postmaster) {
      total += std::stod(fields[11]) + std::stod(fields[12]) + std::stod(fields[13]) + std::stod(fields[14]);
    } else if (ppid == postmaster) {
      total += std::stod(fields[11]) + std::stod(fields[12]);
    }
  }
  return total / tick;
}

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

double HeapInUseMb() {
  const auto heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0;
}

// The heap the server itself holds: what is in use with every pooled connection closed (a driver
// keeps per-connection state: buffers, character converters, psqlODBC a description of every table
// the connection has read). The pool is read again afterwards.
double HeapWithoutConnectionsMb(TSysPublic& sys) {
  sys.SqlPool().Clear();
  const double mb = HeapInUseMb();
  sys.InitSqlPool();
  return mb;
}

// Runs mix_load against the server; answers its requests per second (0 when it failed) and prints its table.
double RunLoad(const std::string& load, int port, const std::string& requestFile, int connections,
               int seconds, bool print) {
  const std::string command = load + " --port " + std::to_string(port) + " --requests " + requestFile +
                              " --connections " + std::to_string(connections) + " --seconds " +
                              std::to_string(seconds) + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  double rate = 0;
  char line[1024];
  while (pipe && fgets(line, sizeof line, pipe.get())) {
    const std::string text = line;
    if (text.rfind("requests/s:", 0) == 0) rate = std::stod(text.substr(11));
    if (print) std::cout << "  " << text;
  }
  return rate;
}

// The same mix called in-process by `connections` threads for `seconds`; answers calls per second.
double RunDirect(TSysPublic& sys, const std::vector<MixEntry>& mix, int connections, int seconds) {
  struct Prepared {
    DirectHandler handler = nullptr;
    DirectParams params;
    ParamTree data;
    std::string image;
  };
  std::vector<Prepared> prepared;
  std::vector<double> weights;
  for (const auto& e : mix) {
    Prepared p;
    for (const auto& m : DirectMethods())
      if (m.name == e.method) p.handler = m.handler;
    p.params.method = e.method;
    p.params.database = testkit::kDemoDB;
    p.params.operatorid = "0000100001";
    p.params.companyid = "00001";
    p.data = ParamTree::Parse(e.data.is_null() ? "{}" : e.data.dump());
    p.image = e.image;
    prepared.push_back(std::move(p));
    weights.push_back(e.weight);
  }
  const std::optional<TTorvikSession> session;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::atomic<long> done{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
      while (std::chrono::steady_clock::now() < deadline) {
        const auto& p = prepared[pick(random)];
        bool ok;
        if (!p.image.empty()) {
          ok = !DirectGetBasicImage(sys, DirectHttpRequest{p.image, {}, {}, {}}).body.empty();
        } else {
          DirectCall call{sys, p.params, p.data, session};
          ok = p.handler(call).find("\"error_code\": 0") != std::string::npos;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (!ok) failed.fetch_add(1);
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : threads) t.join();
  if (failed > 0) std::cerr << "  " << failed << " in-process calls failed\n";
  return static_cast<double>(done) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, directSeconds = 0, connections = 100;
  std::string load;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") seconds = std::stoi(argv[i + 1]);
    if (flag == "--direct-seconds") directSeconds = std::stoi(argv[i + 1]);
    if (flag == "--connections") connections = std::stoi(argv[i + 1]);
    if (flag == "--load") load = argv[i + 1];
  }
  if (directSeconds == 0) directSeconds = std::min(seconds, 60);
  const char* standinDir = std::getenv("STANDIN_DIR");
  if (load.empty() || !standinDir) {
    std::cerr
        << "usage: STANDIN_DIR=... mix_bench --load PATH_TO_MIX_LOAD [--seconds S] [--direct-seconds S] "
           "[--connections N]\n";
    return 2;
  }
  pid_t postmaster = 0;
  {
    std::ifstream pidFile(std::string(standinDir) + "/data/postmaster.pid");
    pidFile >> postmaster;
  }

  static std::FILE* devNull = std::fopen("/dev/null", "w");
  testkit::PhoneServer server("VK");
  server.Sys().Log().SetThreadAppender(std::make_unique<StreamLogAppender>(devNull));

  const auto mix = BuildMix(server);
  const std::string requestFile = "/tmp/torvik_mix_requests." + std::to_string(getpid());
  {
    std::ofstream out(requestFile);
    for (const auto& e : mix) {
      if (!e.image.empty()) {
        out << e.weight << "\t" << e.name << "\tGET\t" << e.image << "\t\n";
      } else {
        out << e.weight << "\t" << e.name << "\tPOST\t/\t" << server.RequestBody(e.method, e.data.dump())
            << "\n";
      }
    }
  }

  const auto startRss = testkit::ReadProcessMemory().residentKb;
  RunLoad(load, server.Port(), requestFile, connections, 5, false);  // warm-up: threads, pool, caches
  const double ownBefore = HeapWithoutConnectionsMb(server.Sys());
  RunLoad(load, server.Port(), requestFile, connections, 5, false);  // the pool's connections again

  // Through the server, memory read every 5 s.
  std::vector<std::pair<double, long>> samples;  // (seconds, kB)
  std::atomic<bool> loadDone{false};
  const auto t0 = std::chrono::steady_clock::now();
  std::thread sampler([&] {
    while (!loadDone) {
      for (int i = 0; i < 50 && !loadDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      samples.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                           testkit::ReadProcessMemory().residentKb);
    }
  });
  const double serverCpu0 = CpuSeconds(RUSAGE_SELF), loadCpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const double dbCpu0 = DatabaseCpuSeconds(postmaster);
  std::cout << "through the server, " << connections << " phones, " << seconds << " s:\n";
  const double viaServer = RunLoad(load, server.Port(), requestFile, connections, seconds, true);
  const double serverCpu = CpuSeconds(RUSAGE_SELF) - serverCpu0,
               loadCpu = CpuSeconds(RUSAGE_CHILDREN) - loadCpu0;
  const double dbCpu = DatabaseCpuSeconds(postmaster) - dbCpu0;
  loadDone = true;
  sampler.join();
  std::size_t connectionsOpen = 0;
  for (const auto& p : server.Sys().SqlPool().Stats()) connectionsOpen += p.idle + p.inUse;
  const double heapAfter = HeapInUseMb();
  const double ownAfter = HeapWithoutConnectionsMb(server.Sys());

  const double direct = RunDirect(server.Sys(), mix, connections, directSeconds);
  const double requests = std::max(1.0, viaServer * seconds);
  std::printf("requests/s: %.1f through the server, %.1f in-process (%d s): ratio %.2f\n", viaServer, direct,
              directSeconds, direct > 0 ? viaServer / direct : 0.0);
  std::printf(
      "CPU through the server: server %.1f s (%.0f us a request), database %.1f s, load generator %.1f s; "
      "server/database %.1f%%\n",
      serverCpu, serverCpu / requests * 1e6, dbCpu, loadCpu, dbCpu > 0 ? 100.0 * serverCpu / dbCpu : 0.0);

  const double third = seconds / 3.0;
  long middle = 0, last = 0;
  for (const auto& [s, kb] : samples) {
    if (s >= third && s < 2 * third) middle = std::max(middle, kb);
    if (s >= 2 * third) last = std::max(last, kb);
  }
  std::printf(
      "server memory (MB): %.1f before the load, %.1f at most in the second third, %.1f in the last, "
      "%.1f at the end\n",
      startRss / 1024.0, middle / 1024.0, last / 1024.0,
      samples.empty() ? 0.0 : samples.back().second / 1024.0);
  std::printf(
      "heap in use (MB): %.1f after the load with %zu pooled connections; without them %.1f after the load "
      "and %.1f after the warm-up\n",
      heapAfter, connectionsOpen, ownAfter, ownBefore);
  std::cout << "every minute (MB):";
  for (std::size_t i = 0; i < samples.size(); ++i)  // the last sample of each minute
    if (i + 1 == samples.size() ||
        static_cast<int>(samples[i + 1].first / 60) > static_cast<int>(samples[i].first / 60))
      std::printf(" %.1f", samples[i].second / 1024.0);
  std::cout << "\n";
  std::filesystem::remove(requestFile);
  return 0;
}
