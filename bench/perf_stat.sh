#!/usr/bin/env bash
# CPU time, context switches and system calls per request of the direct service and of nginx under
# the same wrk load, counted by `perf stat` on the server's processes only. One line per server,
# address and connection count; servers take turns for each address and connection count. See
# bench/README.md.
#
#   bash bench/perf_stat.sh
#   BEFORE_DIR=/tmp/old-build bash bench/perf_stat.sh   # also an older build's direct_bench_server
#
# Knobs (environment): BUILD_DIR (build-bench), BEFORE_DIR (unset), CONNECTIONS ("50 200"), DURATION
# (10: seconds), PATHS (the addresses asked, see below), NGINX_PORT (18893), TORVIK_PORT (18894),
# BEFORE_PORT (18895), NGINX (/usr/sbin/nginx).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

BUILD_DIR=${BUILD_DIR:-build-bench}
BEFORE_DIR=${BEFORE_DIR:-}
CONNECTIONS=${CONNECTIONS:-50 200}
DURATION=${DURATION:-10}
# The test method, a request without a method (-102004) and a picture address without a token.
PATHS=${PATHS:-/?method=test /?database=db /image?d=db&b=1&i=0&k=1}
NGINX_PORT=${NGINX_PORT:-18893}
TORVIK_PORT=${TORVIK_PORT:-18894}
BEFORE_PORT=${BEFORE_PORT:-18895}
NGINX=${NGINX:-/usr/sbin/nginx}
HOST=127.0.0.1

die() {
  echo "perf_stat.sh: $*" >&2
  exit 1
}
[[ $DURATION =~ ^[0-9]+$ ]] && ((DURATION >= 1 && DURATION <= 600)) || die "DURATION: 1 to 600 seconds"
for p in "$NGINX_PORT" "$TORVIK_PORT" "$BEFORE_PORT"; do
  [[ $p =~ ^[0-9]+$ ]] && ((p >= 1024 && p < 32768)) || die "ports must lie between 1024 and 32767"
done
for tool in wrk perf curl; do command -v "$tool" >/dev/null || die "$tool is not installed"; done
[[ -x $NGINX ]] || die "nginx not found at $NGINX"
SERVER=$BUILD_DIR/bench/direct_bench_server
if [[ ! -x $SERVER ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_BENCH=ON
  cmake --build "$BUILD_DIR" --target direct_bench_server
fi
[[ -z $BEFORE_DIR || -x $BEFORE_DIR/bench/direct_bench_server ]] ||
  die "no bench/direct_bench_server in $BEFORE_DIR"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/torvik-perf.XXXXXX")
PIDS=()
cleanup() {
  local rc=$? pid
  trap - EXIT INT TERM
  for pid in "${PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

wait_for() {  # url
  local i
  for ((i = 0; i < 100; i++)); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.1
  done
  die "nothing answers $1"
}

BODY='调用接口成功，当前时间：2026-12-16 00:00:00.000'  # the size of the "test" reply
mkdir -p "$WORK/nginx"
sed -e "s|@PREFIX@|$WORK/nginx|g" -e "s|@PORT@|$NGINX_PORT|g" -e "s|@BODY@|$BODY|g" \
  "$ROOT/bench/nginx.conf.in" >"$WORK/nginx/nginx.conf"
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" >"$WORK/nginx/out.log" 2>&1 &
PIDS+=($!)
NGINX_PID=$!
wait_for "http://$HOST:$NGINX_PORT/"

start_torvik() {  # binary port -> TORVIK_STARTED
  "$1" "$2" >"$WORK/torvik-$2.out" 2>/dev/null &
  PIDS+=($!)
  TORVIK_STARTED=$!
  wait_for "http://$HOST:$2/?method=test"
}
start_torvik "$SERVER" "$TORVIK_PORT"
declare -A PID_OF PORT_OF
PID_OF[torvik]=$TORVIK_STARTED PORT_OF[torvik]=$TORVIK_PORT
PID_OF[nginx]=$NGINX_PID PORT_OF[nginx]=$NGINX_PORT
NAMES=(nginx torvik)
if [[ -n $BEFORE_DIR ]]; then
  start_torvik "$BEFORE_DIR/bench/direct_bench_server" "$BEFORE_PORT"
  PID_OF[before]=$TORVIK_STARTED PORT_OF[before]=$BEFORE_PORT
  NAMES+=(before)
fi

# The server's processes, comma separated: nginx's master and workers.
processes() { echo "$1$(pgrep -P "$1" 2>/dev/null | sed 's/^/,/' | tr -d '\n' || true)"; }

# System calls are counted where the kernel lets perf read its tracepoints (root, or a low
# perf_event_paranoid); elsewhere that column shows "-".
EVENTS=task-clock,context-switches
if perf stat -e raw_syscalls:sys_enter -- true >/dev/null 2>&1; then EVENTS+=,raw_syscalls:sys_enter; fi

printf '%-7s %-26s %5s %9s %10s %9s %11s %9s %8s\n' server address conns "req/s" "p99 ms" cores "us/request" \
  "ctxsw/req" "calls/req"
for path in $PATHS; do
  for conns in $CONNECTIONS; do
    for name in "${NAMES[@]}"; do
      url="http://$HOST:${PORT_OF[$name]}$path"
      out=$WORK/wrk.txt stat=$WORK/perf.txt
      perf stat -x, -e "$EVENTS" -p "$(processes "${PID_OF[$name]}")" -o "$stat" \
        -- sleep "$DURATION" &
      perf_pid=$!
      wrk -t2 -c"$conns" -d"${DURATION}s" --latency "$url" >"$out" 2>&1
      wait "$perf_pid"
      awk -v name="$name" -v path="$path" -v conns="$conns" -v seconds="$DURATION" '
        FNR == NR {
          if ($0 ~ /requests in/) requests = $1
          if ($1 == "Requests/sec:") rps = $2
          if ($1 == "99%") { p99 = $2 + 0; if ($2 ~ /us$/) p99 /= 1000; else if ($2 ~ /[^m]s$/) p99 *= 1000 }
          next
        }
        { split($0, f, ",") }
        f[3] == "task-clock" { ms = f[1] }
        f[3] == "context-switches" { switches = f[1] }
        f[3] == "raw_syscalls:sys_enter" { calls = f[1] }
        END {
          if (requests == 0) { print name ": no requests" > "/dev/stderr"; exit 1 }
          printf "%-7s %-26s %5d %9.0f %10.2f %9.2f %11.1f %9.2f %8s\n", name, path, conns, rps, p99,
            ms / 1000 / seconds, ms * 1000 / requests, switches / requests,
            calls == "" ? "-" : sprintf("%.1f", calls / requests)
        }' "$out" "$stat"
    done
  done
done
