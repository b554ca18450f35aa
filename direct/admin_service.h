#pragma once
// The admin endpoint: a small HTTP service for the machine's administrator and its monitoring, apart
// from the phones' protocol. It is off unless the setting AdminPort names a port, and binds
// AdminAddress (127.0.0.1 unless set otherwise). It answers GET requests:
//   /health    200 "ok": the process is up.
//   /ready     200 "ready" when the server is logged in to the cloud, its direct service is open and
//              the pool reaches every account database; else 503 with the reasons, one per line.
//   /metrics   the Prometheus text format: requests by method and outcome, their latency, handler
//              threads, queue, connections, the pool per database, cloud and relay state, log lines
//              dropped, journal lines lost.
//   /journal   the last lines of the journal of writes (?lines=N, default 100), JSON lines.
// Anything else is answered 404. Nothing it answers holds a secret or a phone's data beyond the
// journal's own lines.

#include <string>

#include "direct/http_types.h"

namespace torvik {

class TSysPublic;

// Handles one request of the admin endpoint. Never throws.
DirectHttpReply RouteAdminRequest(TSysPublic& sys, const DirectHttpRequest& request);

// The text of /metrics.
std::string AdminMetricsText(TSysPublic& sys);

}  // namespace torvik
