/*
 * Answers the admin endpoint's requests by reading the server's live state and writing it out as
 * text. RouteAdminRequest cuts the query off the target and chooses by the exact path: readiness
 * runs a list of checks, metrics are written through a small writer of the Prometheus text format,
 * and the journal is read back line by line. Nothing is kept here between requests, so each reply
 * shows the state at the time of asking. An exception on the way is logged and becomes a plain
 * 500.
 */
#include "direct/admin_service.h"

#include <charconv>
#include <sstream>

#include "core/server_metrics.h"
#include "core/sys_public.h"
#include "direct/http_server.h"
#include "direct/request_params.h"
#include "direct/write_journal.h"

namespace torvik {

namespace {

// Used only when the query has no "lines" field; a field that is present but malformed is refused
// instead.
constexpr std::size_t kDefaultJournalLines = 100;

DirectHttpReply TextReply(int status, std::string contentType, std::string body) {
  DirectHttpReply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  // Each reply describes the present moment, so a cache must not hand out an older one.
  reply.headers = {{"Cache-Control", "no-store"}};
  reply.body = std::move(body);
  return reply;
}

// A label value in the exposition format: backslash, double quote and line break escaped.
std::string LabelValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    // The backslash goes in front and the character itself follows at the end of the loop: a"b
    // becomes a\"b. A line break is replaced altogether, hence the continue. Left raw, a quote
    // would end the label early and a line break would end the sample.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// std::to_chars writes the shortest text that reads back as the same double, whatever the locale.
// A stream would round to six digits by default and print 1234567.5 as 1.23457e+06. 32 characters
// hold any double in this form.
std::string Number(double value) {
  std::array<char, 32> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? std::string(text.data(), end) : std::string("NaN");
}

// Call Family before the samples that belong to it and keep them together: the format ties samples
// to the # TYPE line above them. The class does not check this order.
class Exposition {
 public:
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  }
  // `labels` is the text between the braces, already escaped; empty: none.
  template <class T>
  void Sample(std::string_view name, std::string_view labels, T value) {
    out_ << name;
    if (!labels.empty()) out_ << '{' << labels << '}';
    // Floating-point values take the way through Number to keep their digits; integers are exact
    // in the stream already.
    if constexpr (std::is_floating_point_v<T>)
      out_ << ' ' << Number(value) << '\n';
    else
      out_ << ' ' << value << '\n';
  }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Gathers every reason instead of stopping at the first, so one request shows all there is to
// mend. An empty result means ready.
std::vector<std::string> ReadinessProblems(TSysPublic& sys) {
  std::vector<std::string> problems;
  if (sys.ServerID() < 1) problems.emplace_back("not logged in to the cloud");
  if (!sys.DirectServiceOpen()) problems.emplace_back("direct service closed");
  const auto databases = sys.SqlPool().DBList();
  if (databases.empty()) problems.emplace_back("no account database found");
  for (const auto& database : databases) {
    // One try for each database, so that an unreachable one does not hide the state of the next.
    // PopQuery stands inside it as well, so a failure to get a connection is reported like a
    // failed statement.
    try {
      auto query = sys.SqlPool().PopQuery(database);
      query->Open("SELECT 1");
      query->Close();
    } catch (const std::exception& e) {
      problems.push_back("database " + database + " unreachable: " + e.what());
    }
  }
  return problems;
}

// Returns 0 for a value that is no whole number, and the caller answers 0 with 400. The first
// field named "lines" decides.
std::size_t JournalLinesAsked(std::string_view target) {
  const auto query = target.find('?');
  if (query == std::string_view::npos) return kDefaultJournalLines;
  for (const auto& [name, value] : DecodeFormFields(target.substr(query + 1))) {
    if (name != "lines") continue;
    std::size_t lines = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), lines);
    // Both tests are needed: "abc", "-1" and a number too large set ec, while "12x" parses as 12
    // and shows only by stopping before the end.
    if (ec != std::errc() || end != value.data() + value.size()) return 0;
    return lines;
  }
  return kDefaultJournalLines;
}

}  // namespace

std::string AdminMetricsText(TSysPublic& sys) {
  Exposition x;
  // One snapshot serves all the families by method, so requests, durations and statements in one
  // reply describe the same moment. The figures further down are read as they are reached.
  const auto methods = sys.Metrics().Snapshot();
  x.Family("torvik_requests_total", "counter",
           "Direct-service requests answered, by method and outcome (the envelope's error_code; none: no "
           "envelope).");
  for (const auto& m : methods)
    for (const auto& [outcome, count] : m.outcomes)
      x.Sample("torvik_requests_total",
               "method=\"" + LabelValue(m.method) + "\",outcome=\"" + LabelValue(outcome) + "\"", count);

  x.Family("torvik_request_duration_seconds", "histogram",
           "Time from a request's arrival at a handler thread to its reply, by method.");
  for (const auto& m : methods) {
    const auto method = "method=\"" + LabelValue(m.method) + "\"";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < m.buckets.size(); ++i) {
      // Each stored bucket counts its own range only, while the format wants all requests up to
      // the bound: stored 2, 1, 0 is written as 2, 3, 3.
      cumulative += m.buckets[i];
      // A bucket beyond the last bound takes what is slower than all of them and gets the label
      // +Inf, which the format requires of a histogram.
      const auto le = i < TServerMetrics::kLatencyBounds.size() ? Number(TServerMetrics::kLatencyBounds[i])
                                                                : std::string("+Inf");
      x.Sample("torvik_request_duration_seconds_bucket", method + ",le=\"" + le + "\"", cumulative);
    }
    x.Sample("torvik_request_duration_seconds_sum", method, m.seconds);
    x.Sample("torvik_request_duration_seconds_count", method, m.count);
  }

  x.Family("torvik_db_statements_total", "counter",
           "Database statements sent while answering requests, by method (each one round trip at least).");
  for (const auto& m : methods)
    x.Sample("torvik_db_statements_total", "method=\"" + LabelValue(m.method) + "\"", m.statements);

  const auto load = sys.DirectServiceLoad();
  x.Family("torvik_handler_threads", "gauge", "Handler threads of the direct service (0 while closed).");
  x.Sample("torvik_handler_threads", "", load.threads);
  x.Family("torvik_handler_threads_busy", "gauge", "Handler threads handling a request.");
  x.Sample("torvik_handler_threads_busy", "", load.busy);
  x.Family("torvik_request_queue_length", "gauge", "Requests waiting for a handler thread.");
  x.Sample("torvik_request_queue_length", "", load.queued);
  x.Family("torvik_direct_connections", "gauge", "Open connections of the direct service.");
  x.Sample("torvik_direct_connections", "", load.connections);

  x.Family("torvik_db_connections", "gauge",
           "Connections of the statement pool per account database: idle, or lent (in_use).");
  for (const auto& db : sys.SqlPool().Stats()) {
    const auto database = "database=\"" + LabelValue(db.name) + "\"";
    x.Sample("torvik_db_connections", database + ",state=\"idle\"", db.idle);
    x.Sample("torvik_db_connections", database + ",state=\"in_use\"", db.inUse);
  }

  x.Family("torvik_cloud_logged_in", "gauge", "1 while the server is logged in to its cloud account.");
  // The same test as in ReadinessProblems: an ID below 1 means not logged in. Change both
  // together, or /ready and /metrics will disagree.
  x.Sample("torvik_cloud_logged_in", "", sys.ServerID() >= 1 ? 1 : 0);
  x.Family("torvik_direct_service_open", "gauge", "1 while the direct service listens.");
  x.Sample("torvik_direct_service_open", "", sys.DirectServiceOpen() ? 1 : 0);
  x.Family("torvik_relay_open", "gauge", "1 while the relay connection is open.");
  x.Sample("torvik_relay_open", "", sys.TransferServiceOpen() ? 1 : 0);
  x.Family("torvik_log_lines_dropped_total", "counter",
           "Log lines lost: logged while no output was attached, or refused by the output.");
  x.Sample("torvik_log_lines_dropped_total", "", sys.Log().Dropped());
  x.Family("torvik_journal_write_failures_total", "counter", "Lines the journal of writes could not write.");
  x.Sample("torvik_journal_write_failures_total", "", sys.Journal().Failures());
  return x.Text();
}

DirectHttpReply RouteAdminRequest(TSysPublic& sys, const DirectHttpRequest& request) {
  try {
    // Without a "?" find returns npos, and substr then takes the whole target.
    const auto path = request.target.substr(0, request.target.find('?'));
    if (path == "/health") return TextReply(200, "text/plain; charset=utf-8", "ok\n");
    if (path == "/ready") {
      const auto problems = ReadinessProblems(sys);
      if (problems.empty()) return TextReply(200, "text/plain; charset=utf-8", "ready\n");
      std::string body;
      for (const auto& p : problems) body += p + "\n";
      return TextReply(503, "text/plain; charset=utf-8", std::move(body));
    }
    if (path == "/metrics")
      return TextReply(200, "text/plain; version=0.0.4; charset=utf-8", AdminMetricsText(sys));
    if (path == "/journal") {
      const auto lines = JournalLinesAsked(request.target);
      if (lines == 0)
        return TextReply(400, "text/plain; charset=utf-8", "lines must be a whole number of 1 or more\n");
      std::string body;
      for (const auto& line : sys.Journal().LastLines(lines)) body += line + "\n";
      return TextReply(200, "application/x-ndjson; charset=utf-8", std::move(body));
    }
    return TextReply(404, "text/plain; charset=utf-8", "not found\n");
  } catch (const std::exception& e) {
    // The exception's text goes to the log only; the client gets a fixed sentence, since the text
    // may tell of the server's insides.
    sys.LogMessage(std::string("管理接口出错：") + e.what());
    return TextReply(500, "text/plain; charset=utf-8", "internal error\n");
  }
}

}  // namespace torvik
