// Memory of a reply that holds every row: how far the process's resident memory rises while one
// queryAccountDetail of every stock movement (some 100k rows on the stand-in with 130k bills) is
// answered, in three ways, one per process run so that no run reuses memory another freed:
//   driver  the procedure's rows read and dropped: what the ODBC driver holds by itself
//   held    the rows held, turned into a JSON tree, then into the envelope's text (in-process)
//   server  the request through the server, its reply read from the socket and dropped
// Needs the stand-in's environment (bench/reply_memory.sh sets it up).
//
// Usage: reply_memory driver|held|server

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "core/log.h"
#include "db/sql_pool.h"
#include "direct/record_convert.h"
#include "direct/reply.h"
#include "platform/platform.h"
#include "testkit/phone_server.h"
#include "testkit/process_memory.h"

namespace {

using namespace torvik;
namespace asio = boost::asio;

constexpr std::string_view kBegin = "2026-10-01";
constexpr std::string_view kEnd = "2026-11-30";

// The phone, on every company of the database.
testkit::PhoneCaller Phone() {
  testkit::PhoneCaller phone;
  phone.companyid = "00000";
  return phone;
}

Json Ledger(std::string_view begin, std::string_view end) {
  return {{"basictype", 308}, {"begindate", begin}, {"enddate", end}};
}

// The phone's request through the server; answers the reply's size in bytes, never holding it.
long long ThroughServer(testkit::PhoneServer& server, std::string_view begin, std::string_view end) {
  const auto body = server.RequestBody("queryAccountDetail", Ledger(begin, end).dump(), Phone());
  const std::string request =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.Port())});
  asio::write(socket, asio::buffer(request));
  long long bytes = 0;
  char chunk[64 * 1024];
  boost::system::error_code ec;
  while (!ec) bytes += static_cast<long long>(socket.read_some(asio::buffer(chunk), ec));
  return bytes;
}

// The movements procedure on the phone's database with the phone's selection (its other arguments
// take their defaults).
void PrepareMovements(db::TStoredProc& proc, std::string_view begin, std::string_view end) {
  const auto phone = Phone();
  proc.Prepare("P_QueryAccountDetail");
  proc.AddIn("@OperatorID", phone.operatorid);
  proc.AddIn("@CompanyID", phone.companyid);
  proc.AddIn("@cMode", std::string("P"));
  proc.AddIn("@szBeginDate", std::string(begin));
  proc.AddIn("@szEndDate", std::string(end));
}

// Answers rows and bytes of one run of `how`.
std::pair<long long, long long> Run(testkit::PhoneServer& server, const std::string& how,
                                    std::string_view begin, std::string_view end) {
  if (how == "server") return {-1, ThroughServer(server, begin, end)};
  auto proc = server.Sys().SqlPool().PopPro(testkit::kDemoDB);
  PrepareMovements(*proc, begin, end);
  if (how == "driver") {
    long long rows = 0;
    proc->ExecProc([&](const db::IResultSet&) { ++rows; });
    return {rows, 0};
  }
  proc->ExecProc();
  Json detail;
  DataSetToQJson(*proc->ResultRows(), detail);
  const auto text = MakeDirectResult(0, "", Json{{"detail", std::move(detail)}});
  return {proc->ResultRows()->RecordCount(), static_cast<long long>(text.size())};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string how = argc > 1 ? argv[1] : "";
  if (how != "driver" && how != "held" && how != "server") {
    std::cerr << "usage: reply_memory driver|held|server\n";
    return 2;
  }
  platform::ReturnLargeBlocksToSystem();  // as the servers do
  static std::FILE* devNull = std::fopen("/dev/null", "w");
  testkit::PhoneServer server("VK");
  server.Sys().Log().SetThreadAppender(std::make_unique<StreamLogAppender>(devNull));

  // A day's movements first: connections, threads and caches are made before the measurement.
  Run(server, how, kEnd, kEnd);
  testkit::ResetPeakMemory();
  const long before = testkit::ReadProcessMemory().residentKb;
  const auto [rows, bytes] = Run(server, how, kBegin, kEnd);
  const auto [after, peak] = testkit::ReadProcessMemory();
  std::cout << how << ":";
  if (rows >= 0) std::cout << " rows " << rows << ",";
  if (bytes > 0) std::cout << " reply " << bytes / (1024 * 1024) << " MB,";
  std::cout << " peak rise " << (peak - before) / 1024 << " MB, kept " << (after - before) / 1024 << " MB\n";
  return 0;
}
