// Handlers under load: requests per second through the server (HTTP, router, handler, envelope; load
// from wrk in its own process) against the same handler work run in-process by a C++ loop on the same
// statement pool and ODBC driver (no HTTP), with the same number of concurrent connections. Needs the
// stand-in's environment (bench/list_bench.sh and bench/select_bench.sh set it up at 100k wares).
//
// Usage: list_bench [--set lists|select|save|reports] [--seconds S] [--connections N] [--wrk PATH]
//                   [--only TEXT] [--save-replies DIR]
//   --only          runs the cases whose name holds TEXT
//   --save-replies  writes each case's last in-process reply to DIR (bench/compress_bench reads them)
//   lists   the master-data lists (getBasicList, queryStockWare)
//   select  picking 1, 50 and 200 wares for a sale (billSelectWare)
//   save    saving sales of 1, 20 and 100 lines as drafts, and posting purchases of 20 lines (saveBill)
//   reports the sale report, the receivables' movements and the dashboard (reports/*.cpp)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/odbc.h"
#include "direct/compression.h"
#include "direct/direct_call.h"
#include "testkit/phone_server.h"
#include "testkit/process_memory.h"

namespace {

using namespace torvik;

struct Case {
  std::string name;
  std::string method;
  Json data;
};

// Requests per second that wrk reaches with `connections` connections for `seconds`.
double RunWrk(const std::string& wrk, int port, const std::string& body, int connections, int seconds) {
  const std::string script = "/tmp/torvik_list_bench.lua";
  {
    std::ofstream lua(script);
    lua << "wrk.method = \"POST\"\nwrk.headers[\"Content-Type\"] = \"application/x-www-form-urlencoded\"\n"
        << "wrk.body = \"" << body << "\"\n";
  }
  const std::string command = wrk + " -t2 --timeout 60s -c" + std::to_string(connections) + " -d" +
                              std::to_string(seconds) + "s -s " + script +
                              " http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  double rate = 0;
  char line[512];
  while (pipe && fgets(line, sizeof line, pipe.get())) {
    const std::string text = line;
    if (text.rfind("Requests/sec:", 0) == 0) rate = std::stod(text.substr(13));
    if (text.find("Non-2xx") != std::string::npos || text.find("errors") != std::string::npos)
      std::cerr << "  wrk: " << text;
  }
  return rate;
}

struct DirectRun {
  double rate = 0;         // calls a second
  double statements = 0;   // database statements per call
  double callMs = 0;       // a call's time
  double statementMs = 0;  // of which in its statements (sending, waiting, fetching)
  std::string reply;       // the last reply
};

// The same handler, called in-process by `connections` threads for `seconds`.
DirectRun RunDirect(TSysPublic& sys, const Case& c, int connections, int seconds) {
  DirectHandler handler = nullptr;
  for (const auto& m : DirectMethods())
    if (m.name == c.method) handler = m.handler;
  DirectParams params;
  params.method = c.method;
  params.database = testkit::kDemoDB;
  params.operatorid = "0000100001";
  params.companyid = "00001";
  const ParamTree qparam = ParamTree::Parse(c.data.dump());
  const std::optional<TTorvikSession> session;

  // Like wrk, only calls that end within the window count: a call still running at its end is lost
  // on both sides, which matters when a call takes seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::atomic<long> done{0}, failed{0}, statements{0};
  std::atomic<long long> callNs{0}, statementNs{0};
  std::string lastReply;
  std::mutex lastMu;
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < deadline) {
        DirectCall call{sys, params, qparam, session};
        const auto sent = db::StatementsSentByThisThread();
        const auto inStatements = db::StatementTimeOfThisThread();
        const auto started = std::chrono::steady_clock::now();
        std::string reply = handler(call);
        const auto ended = std::chrono::steady_clock::now();
        if (ended >= deadline) break;
        statements.fetch_add(static_cast<long>(db::StatementsSentByThisThread() - sent));
        callNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count());
        statementNs.fetch_add((db::StatementTimeOfThisThread() - inStatements).count());
        if (reply.find("\"error_code\": 0") == std::string::npos) failed.fetch_add(1);
        {
          std::lock_guard lock(lastMu);
          lastReply = std::move(reply);
        }
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : threads) t.join();
  if (failed > 0) std::cerr << "  " << failed << " in-process calls failed\n";
  const double calls = static_cast<double>(std::max(1L, done.load()));
  return {static_cast<double>(done) / seconds, static_cast<double>(statements) / calls, callNs / calls / 1e6,
          statementNs / calls / 1e6, std::move(lastReply)};
}

// Milliseconds to gzip `text` at zlib's level 1, as the router does, and the compressed size.
std::pair<double, std::size_t> GzipTime(const std::string& text) {
  constexpr int kRounds = 20;
  std::size_t size = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) size = GzipCompress(text).size();
  return {
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / kRounds,
      size};
}

std::vector<Case> ListCases(testkit::PhoneServer& server) {
  const auto total = server.Call("getBasicList", {{"basicType", 308}, {"pageSize", 30}});
  const int pages = std::stoi(total["result"]["foot"]["pagenum"].get<std::string>());
  const auto searched =
      server.Call("getBasicList", {{"basicType", 308}, {"pageSize", 30}, {"searchStr", "充电器"}});
  const int searchPages = std::stoi(searched["result"]["foot"]["pagenum"].get<std::string>());
  std::cout << "wares: " << total["result"]["foot"]["totalnum"].get<std::string>() << " (" << pages
            << " pages of 30); with search text: " << searchPages << " pages\n";
  return {
      {"getBasicList wares, page 0", "getBasicList", {{"basicType", 308}, {"pageSize", 30}}},
      {"getBasicList wares, 1000 rows", "getBasicList", {{"basicType", 308}, {"pageSize", 1000}}},
      {"getBasicList wares, late page",
       "getBasicList",
       {{"basicType", 308}, {"pageSize", 30}, {"pageId", pages - 2}}},
      {"getBasicList search, page 0",
       "getBasicList",
       {{"basicType", 308}, {"pageSize", 30}, {"searchStr", "充电器"}}},
      {"getBasicList search, late page",
       "getBasicList",
       {{"basicType", 308}, {"pageSize", 30}, {"searchStr", "充电器"}, {"pageId", searchPages - 2}}},
      {"queryStockWare, page 0", "queryStockWare", {{"pagesize", 30}}},
  };
}

// A sale to a client of price level 2 (options 2 and 47 of the demo on: the level price and the
// tracked discount per ware), the wares as the ware list gives them, without a unit chosen (so each
// asks for the unit the client last had).
std::vector<Case> SelectCases(testkit::PhoneServer& server) {
  const auto page = server.Call("getBasicList", {{"basicType", 308}, {"pageSize", 200}});
  const auto& wares = page["result"]["detail"];
  std::vector<Case> cases;
  for (const std::size_t count : {1u, 50u, 200u}) {
    Json detail = Json::array();
    for (std::size_t i = 0; i < count && i < wares.size(); ++i) detail.push_back(wares[i]);
    cases.push_back(
        {"billSelectWare, " + std::to_string(detail.size()) + " wares",
         "billSelectWare",
         {{"billtype", 115}, {"clientid", "0000200014"}, {"stockid", "0000100001"}, {"detail", detail}}});
  }
  return cases;
}

// Every call stores a new bill: drafts of sales (nothing moves), and purchases posted (stock comes in,
// so no posting runs out of stock however long the run).
std::vector<Case> SaveCases(testkit::PhoneServer& server) {
  const auto page = server.Call("getBasicList", {{"basicType", 308}, {"pageSize", 100}});
  const auto& wares = page["result"]["detail"];
  const auto bill = [&](int billType, int draft, std::size_t count) {
    Json detail = Json::array();
    for (std::size_t i = 0; i < count && i < wares.size(); ++i) {
      detail.push_back({{"wareid", wares[i]["id"]},
                        {"quantity", 2},
                        {"price", 10},
                        {"sumto", 20},
                        {"discountsumto", 20},
                        {"taxsumto", 22.6},
                        {"taxrate", 13},
                        {"orientation", 1002},
                        {"discount", 1}});
    }
    return Json{{"billtype", billType},     {"billid", 0},
                {"draft", draft},           {"date", "2026-12-17"},
                {"clientid", "0000100001"}, {"stockid", "0000100001"},
                {"personid", "0000100001"}, {"detail", std::move(detail)}};
  };
  return {
      {"saveBill draft sale, 1 line", "saveBill", bill(115, 0, 1)},
      {"saveBill draft sale, 20 lines", "saveBill", bill(115, 0, 20)},
      {"saveBill draft sale, 100 lines", "saveBill", bill(115, 0, 100)},
      {"saveBill posted purchase, 20 lines", "saveBill", bill(112, 2, 20)},
  };
}

// The reports over the demo's two months of bills: sales by ware (a row per live ware) on the first
// page and on the largest page a phone can ask for, sales by client with colour-size cells, every
// movement of the receivables (one page holding all rows), and the dashboard's four figures.
std::vector<Case> ReportCases(testkit::PhoneServer& server) {
  const Json period{{"startdate", "2026-10-01"}, {"enddate", "2026-11-30"}};
  auto firstPage = period;
  auto largestPage = period;
  largestPage["pagesize"] = 1000;
  auto byClient = period;
  byClient["datamode"] = 1;
  byClient["gridmode"] = 2;
  const Json ledger{{"accounttype", 0}, {"begindate", "2026-10-01"}, {"enddate", "2026-11-30"}};
  Json querys = Json::array();
  for (const auto* type : {"sale", "buy", "income", "outlay"})
    querys.push_back({{"id", type}, {"type", type}, {"StartDate", "2026-10-01"}, {"EndDate", "2026-11-30"}});
  const auto rows = server.Call("queryAccountDetailClient", ledger);
  const auto wares = server.Call("getSaleReport", period);
  std::cout << "sale report rows: " << testkit::Num(wares["result"]["foot"]["totalnum"])
            << "; receivable movements: " << testkit::Num(rows["result"]["foot"]["totalnum"]) << "\n";
  return {
      {"getSaleReport by ware, page 0", "getSaleReport", firstPage},
      {"getSaleReport by ware, 1000 rows", "getSaleReport", largestPage},
      {"getSaleReport by client, cells", "getSaleReport", byClient},
      {"queryAccountDetailClient, all", "queryAccountDetailClient", ledger},
      {"getAnalyseReport, 4 figures", "getAnalyseReport", {{"querys", querys}}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10, connections = 8;
  std::string wrk = "wrk", set = "lists", only, saveDir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") seconds = std::stoi(argv[i + 1]);
    if (flag == "--connections") connections = std::stoi(argv[i + 1]);
    if (flag == "--wrk") wrk = argv[i + 1];
    if (flag == "--set") set = argv[i + 1];
    if (flag == "--only") only = argv[i + 1];
    if (flag == "--save-replies") saveDir = argv[i + 1];
  }

  // The log written as the headless server writes it, to a file nobody reads; it outlives the
  // server's log thread.
  static std::FILE* devNull = std::fopen("/dev/null", "w");
  testkit::PhoneServer server("VK");
  server.Sys().Log().SetThreadAppender(std::make_unique<StreamLogAppender>(devNull));

  const auto cases = set == "select"    ? SelectCases(server)
                     : set == "save"    ? SaveCases(server)
                     : set == "reports" ? ReportCases(server)
                                        : ListCases(server);
  // Per in-process call: statements, its time (ms) and the part of it in statements; then the last
  // reply's gzip time (ms) and its size plain and gzipped (bytes).
  std::printf("%-34s %12s %12s %7s %10s %10s %11s %8s %8s %8s %9s %9s\n", "case", "server/s", "in-process/s",
              "ratio", "RSS MB", "peak MB", "statements", "call", "in stmt", "gzip", "bytes", "gzipped");
  for (const auto& c : cases) {
    if (c.name.find(only) == std::string::npos) continue;
    const auto body = server.RequestBody(c.method, c.data.dump());
    RunWrk(wrk, server.Port(), body, connections, 2);  // warm-up: pool connections, caches
    const double viaServer = RunWrk(wrk, server.Port(), body, connections, seconds);
    const auto [rss, hwm] = testkit::ReadProcessMemory();
    const auto run = RunDirect(server.Sys(), c, connections, seconds);
    if (!saveDir.empty()) std::ofstream(saveDir + "/" + c.name + ".json", std::ios::binary) << run.reply;
    const auto [gzipMs, gzipped] = GzipTime(run.reply);
    std::printf("%-34s %12.1f %12.1f %7.2f %10.1f %10.1f %11.1f %8.2f %8.2f %8.2f %9zu %9zu\n",
                c.name.c_str(), viaServer, run.rate, run.rate > 0 ? viaServer / run.rate : 0.0, rss / 1024.0,
                hwm / 1024.0, run.statements, run.callMs, run.statementMs, gzipMs, run.reply.size(), gzipped);
    std::fflush(stdout);
  }
  return 0;
}
