#!/usr/bin/env bash
# Load comparison of the direct service with nginx on this machine, all on 127.0.0.1: requests per
# second, 99th percentile latency and the direct service's memory, at 50 and 200 connections, then the
# same 200-connection load while 100 slow clients hold connections open. See bench/README.md.
#
# Knobs (environment): BUILD_DIR (build-bench), NGINX_PORT (18891), TORVIK_PORT (18892), DURATION (10s),
# WARMUP (2s, 0 for none), CONNECTIONS ("50 200"), ROUNDS (1), WRK_THREADS (2), STALL_IDLE (50),
# STALL_PARTIAL (50), QUIET_WAIT (60: seconds to wait, before each pair of runs, for other work on the
# machine to finish), RETRIES (3: how often a pair of runs that other work disturbed is repeated),
# FOREIGN_LIMIT (0.15: the share of a core other processes may take during a run), NGINX
# (/usr/sbin/nginx), BENCH_OUT (also write the table there).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

BUILD_DIR=${BUILD_DIR:-build-bench}
NGINX_PORT=${NGINX_PORT:-18891}
TORVIK_PORT=${TORVIK_PORT:-18892}
DURATION=${DURATION:-10s}
WARMUP=${WARMUP:-2s}
CONNECTIONS=${CONNECTIONS:-50 200}
ROUNDS=${ROUNDS:-1}
WRK_THREADS=${WRK_THREADS:-2}
STALL_IDLE=${STALL_IDLE:-50}
STALL_PARTIAL=${STALL_PARTIAL:-50}
QUIET_WAIT=${QUIET_WAIT:-60}
RETRIES=${RETRIES:-3}
FOREIGN_LIMIT=${FOREIGN_LIMIT:-0.15}
NGINX=${NGINX:-/usr/sbin/nginx}
BENCH_OUT=${BENCH_OUT:-}

SERVER=$BUILD_DIR/bench/direct_bench_server
STALL=$ROOT/bench/stall_clients.py
HOST=127.0.0.1

die() {
  echo "run.sh: $*" >&2
  exit 1
}

# ---- Checking the knobs.

is_uint() { [[ $1 =~ ^[0-9]+$ ]]; }

# "10s", "2m" or "15" -> whole seconds.
to_seconds() {
  local v=$1
  [[ $v =~ ^([0-9]+)([sm]?)$ ]] || die "bad duration '$v' (use e.g. 10s or 1m)"
  local n=$((10#${BASH_REMATCH[1]}))
  [[ ${BASH_REMATCH[2]} == m ]] && n=$((n * 60))
  echo "$n"
}

for p in "$NGINX_PORT" "$TORVIK_PORT"; do
  is_uint "$p" && ((p >= 1024 && p < 32768)) || die "ports must lie between 1024 and 32767 (got '$p')"
done
[[ $NGINX_PORT != "$TORVIK_PORT" ]] || die "NGINX_PORT and TORVIK_PORT must differ"
DURATION_S=$(to_seconds "$DURATION")
WARMUP_S=$(to_seconds "$WARMUP")
((DURATION_S >= 1 && DURATION_S <= 600)) || die "DURATION must lie between 1s and 10m"
((WARMUP_S <= 60)) || die "WARMUP must be at most 60s"
is_uint "$ROUNDS" && ((ROUNDS >= 1 && ROUNDS <= 20)) || die "ROUNDS must lie between 1 and 20"
is_uint "$WRK_THREADS" && ((WRK_THREADS >= 1 && WRK_THREADS <= 64)) || die "WRK_THREADS must lie between 1 and 64"
is_uint "$QUIET_WAIT" && ((QUIET_WAIT <= 3600)) || die "QUIET_WAIT must lie between 0 and 3600"
is_uint "$RETRIES" && ((RETRIES <= 20)) || die "RETRIES must lie between 0 and 20"
[[ $FOREIGN_LIMIT =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "FOREIGN_LIMIT must be a number of cores, e.g. 0.15"
is_uint "$STALL_IDLE" && is_uint "$STALL_PARTIAL" && ((STALL_IDLE + STALL_PARTIAL <= 1000)) ||
  die "STALL_IDLE + STALL_PARTIAL must be at most 1000"
read -r -a CONN_LIST <<<"$CONNECTIONS"
((${#CONN_LIST[@]} >= 1)) || die "CONNECTIONS is empty"
for c in "${CONN_LIST[@]}"; do
  is_uint "$c" && ((c >= WRK_THREADS && c <= 10000)) || die "bad connection count '$c'"
done
STALL_CONNS=${CONN_LIST[0]}  # the stalled run uses the largest listed load
for c in "${CONN_LIST[@]}"; do ((c > STALL_CONNS)) && STALL_CONNS=$c; done

command -v wrk >/dev/null || die "wrk is not installed"
command -v curl >/dev/null || die "curl is not installed"
command -v python3 >/dev/null || die "python3 is not installed"
[[ -x $NGINX ]] || die "nginx not found at $NGINX"

# ---- The server under test.

if [[ ! -x $SERVER ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_BENCH=ON
  cmake --build "$BUILD_DIR" --target direct_bench_server
fi
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)
[[ $BUILD_TYPE == Release ]] ||
  echo "run.sh: warning: $BUILD_DIR is a '${BUILD_TYPE:-default}' build, not Release; figures will be low" >&2

# ---- Processes started here, stopped on exit (by PID, nothing else).

WORK=$(mktemp -d "${TMPDIR:-/tmp}/torvik-bench.XXXXXX")
NGINX_PID=""
TORVIK_PID=""
WRK_PID=""
STALL_PID=""

stop_pid() {
  local pid=$1 i
  [[ -n $pid ]] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  stop_pid "$STALL_PID"
  stop_pid "$WRK_PID"
  stop_pid "$TORVIK_PID"
  stop_pid "$NGINX_PID"  # the master takes its workers down with it
  rm -rf "$WORK"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

port_busy() { (exec 3<>"/dev/tcp/$HOST/$1") 2>/dev/null; }

port_busy "$NGINX_PORT" && die "port $NGINX_PORT is already in use (set NGINX_PORT)"
port_busy "$TORVIK_PORT" && die "port $TORVIK_PORT is already in use (set TORVIK_PORT)"

# ---- nginx.

BODY='调用接口成功，当前时间：2026-12-16 00:00:00.000'  # the size of the "test" reply (59 bytes)
mkdir -p "$WORK/nginx"
sed -e "s|@PREFIX@|$WORK/nginx|g" -e "s|@PORT@|$NGINX_PORT|g" -e "s|@BODY@|$BODY|g" \
  "$ROOT/bench/nginx.conf.in" >"$WORK/nginx/nginx.conf"
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" >"$WORK/nginx/stdout.log" 2>&1 &
NGINX_PID=$!

ready=0
for ((i = 0; i < 100; i++)); do
  kill -0 "$NGINX_PID" 2>/dev/null || break
  if curl -s -o /dev/null --max-time 1 "http://$HOST:$NGINX_PORT/"; then
    ready=1
    break
  fi
  sleep 0.1
done
if ((!ready)); then
  cat "$WORK/nginx/stdout.log" "$WORK/nginx/error.log" >&2 2>/dev/null || true
  die "nginx did not start"
fi

# ---- The direct service.

: >"$WORK/torvik.out"
"$SERVER" "$TORVIK_PORT" >"$WORK/torvik.out" 2>"$WORK/torvik.err" &
TORVIK_PID=$!
ready=0
for ((i = 0; i < 100; i++)); do
  kill -0 "$TORVIK_PID" 2>/dev/null || break
  if grep -q '^listening on ' "$WORK/torvik.out"; then
    ready=1
    break
  fi
  sleep 0.1
done
if ((!ready)); then
  cat "$WORK/torvik.err" >&2 || true
  die "direct_bench_server did not start"
fi

NGINX_URL="http://$HOST:$NGINX_PORT/?method=test"
TORVIK_URL="http://$HOST:$TORVIK_PORT/?method=test"
reply=$(curl -s --max-time 2 "$TORVIK_URL") || die "no reply from direct_bench_server"
[[ $reply == 调用接口成功* ]] || die "unexpected reply from direct_bench_server: $reply"

# ---- Measuring.

TICKS=$(getconf CLK_TCK)
CORES=$(nproc)

# The sampling below runs while wrk does, on the same cores: it uses shell builtins only (no fork per
# sample), so it costs next to nothing.
mkfifo "$WORK/nap"
exec {SLEEP_FD}<>"$WORK/nap"  # nobody ever writes to it: a read on it just waits out its timeout
nap() { read -r -t "$1" -u "$SLEEP_FD" _ || true; }

# utime + stime of one process, in clock ticks -> PROC_TICKS (0 once it is gone).
proc_ticks() {
  local line f
  PROC_TICKS=0
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 0
  read -r -a f <<<"${line##*) }"  # the fields after the command name
  PROC_TICKS=$((f[11] + f[12]))
}

# The same summed over several processes -> GROUP_TICKS.
group_ticks() {
  local p
  GROUP_TICKS=0
  for p in "$@"; do
    proc_ticks "$p"
    GROUP_TICKS=$((GROUP_TICKS + PROC_TICKS))
  done
}

# VmRSS of a process in kB -> RSS_KB.
read_rss() {
  local key value rest
  RSS_KB=0
  while read -r key value rest; do
    if [[ $key == VmRSS: ]]; then
      RSS_KB=$value
      break
    fi
  done 2>/dev/null <"/proc/$1/status" || true
}

# Busy and total ticks of the whole machine -> MACHINE_BUSY_TICKS, MACHINE_ALL_TICKS.
machine_ticks() {
  local cpu user nice sys idle iowait irq softirq steal rest
  read -r cpu user nice sys idle iowait irq softirq steal rest </proc/stat
  MACHINE_BUSY_TICKS=$((user + nice + sys + irq + softirq + steal))
  MACHINE_ALL_TICKS=$((MACHINE_BUSY_TICKS + idle + iowait))
}

# "123.45us" / "1.20ms" / "2.00s" -> milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /m$/) n *= 60000; else if (v ~ /s$/) n *= 1000
    printf "%.2f", n
  }'
}

# CPU ticks used by every user process on the machine except this script, the processes it started
# and nginx's workers -> FOREIGN_TICKS. A process that ends is counted in its parent's children time,
# so compilers coming and going between two readings are seen too. Kernel threads are left out: the
# loopback traffic itself is partly handled there.
foreign_ticks() {
  local f line pid total=0
  local -a v
  for f in /proc/[0-9]*/stat; do
    { read -r line <"$f"; } 2>/dev/null || continue
    pid=${line%% *}
    read -r -a v <<<"${line##*) }"  # v[1] ppid, v[6] flags, v[11..14] utime stime cutime cstime
    (((v[6] & 0x200000) != 0)) && continue  # a kernel thread
    [[ $pid == "$$" || ${v[1]} == "$$" || ${v[1]} == "$NGINX_PID" ]] && continue
    total=$((total + v[11] + v[12] + v[13] + v[14]))
  done
  FOREIGN_TICKS=$total
}

# Waits (at most QUIET_WAIT seconds) until other work leaves the machine at least 80% idle, so that
# the two servers are measured under the same conditions.
wait_quiet() {
  local waited=0 b0 a0 busy
  while :; do
    machine_ticks
    b0=$MACHINE_BUSY_TICKS a0=$MACHINE_ALL_TICKS
    nap 1
    machine_ticks
    busy=0
    ((MACHINE_ALL_TICKS > a0)) && busy=$((100 * (MACHINE_BUSY_TICKS - b0) / (MACHINE_ALL_TICKS - a0)))
    ((busy < 20)) && return 0
    if ((waited >= QUIET_WAIT)); then
      echo "run.sh: warning: other work keeps the machine $busy% busy; measuring anyway" >&2
      return 0
    fi
    ((waited > 0)) || echo "run.sh: other work keeps the machine $busy% busy; waiting up to ${QUIET_WAIT}s" >&2
    waited=$((waited + 1))
  done
}

# One wrk run. Arguments: label, server pid, connections, duration, url. Sets RPS, P99_MS, ERRORS,
# MAX_RSS_KB, SERVER_CORES, WRK_CORES, FOREIGN_CORES (other processes), OTHER_CORES (the machine's busy
# time charged to none of these: mostly the kernel's share of the loopback traffic), MACHINE_BUSY (%);
# keeps wrk's output in $WORK/wrk-<label>.txt.
run_wrk() {
  local label=$1 pid=$2 conns=$3 duration=$4 url=$5
  local out="$WORK/wrk-$label.txt" seconds procs
  seconds=$(to_seconds "$duration")
  # The server's processes: the process itself and its children (nginx's workers).
  read -r -a procs <<<"$pid $(pgrep -P "$pid" 2>/dev/null | paste -sd' ' - || true)"
  local cpu0 cpu1 m0 a0 m1 a1 t0 t1 f0 f1 max=0 wrk_ticks=0 i limit=$((seconds * 5 + 100))
  foreign_ticks
  f0=$FOREIGN_TICKS
  group_ticks "${procs[@]}"
  cpu0=$GROUP_TICKS
  machine_ticks
  m0=$MACHINE_BUSY_TICKS a0=$MACHINE_ALL_TICKS
  t0=$EPOCHREALTIME
  wrk -t"$WRK_THREADS" -c"$conns" -d"$duration" --latency "$url" >"$out" 2>&1 &
  WRK_PID=$!
  for ((i = 0; i < limit; i++)); do
    kill -0 "$WRK_PID" 2>/dev/null || break
    read_rss "$pid"
    ((RSS_KB > max)) && max=$RSS_KB
    proc_ticks "$WRK_PID"
    ((PROC_TICKS > wrk_ticks)) && wrk_ticks=$PROC_TICKS
    nap 0.2
  done
  if ! wait "$WRK_PID"; then
    WRK_PID=""
    cat "$out" >&2
    die "wrk failed ($label)"
  fi
  WRK_PID=""
  t1=$EPOCHREALTIME
  group_ticks "${procs[@]}"
  cpu1=$GROUP_TICKS
  machine_ticks
  m1=$MACHINE_BUSY_TICKS a1=$MACHINE_ALL_TICKS
  foreign_ticks
  f1=$FOREIGN_TICKS

  RPS=$(awk '/^Requests\/sec:/ {print $2}' "$out")
  local p99
  p99=$(awk '$1 == "99%" {print $2}' "$out")
  [[ -n $RPS && -n $p99 ]] || {
    cat "$out" >&2
    die "cannot read wrk's output ($label)"
  }
  P99_MS=$(to_ms "$p99")
  ERRORS=$(awk '/Socket errors:/ {gsub(",", ""); print "connect " $4 ", read " $6 ", write " $8 ", timeout " $10}
                /Non-2xx/ {print "non-2xx " $NF}' "$out" | paste -sd';' -)
  ERRORS=${ERRORS:-none}
  MAX_RSS_KB=$max
  read -r SERVER_CORES MACHINE_BUSY WRK_CORES FOREIGN_CORES OTHER_CORES < <(awk -v c0="$cpu0" -v c1="$cpu1" \
    -v t0="$t0" -v t1="$t1" -v m0="$m0" -v a0="$a0" -v m1="$m1" -v a1="$a1" -v f0="$f0" -v f1="$f1" -v hz="$TICKS" \
    -v w="$wrk_ticks" 'BEGIN {
      el = t1 - t0; if (el <= 0) el = 1
      busy = (a1 > a0) ? 100 * (m1 - m0) / (a1 - a0) : 0
      server = (c1 - c0) / hz / el; client = w / hz / el; foreign = (f1 > f0) ? (f1 - f0) / hz / el : 0
      other = (m1 - m0) / hz / el - server - client - foreign
      printf "%.2f %.0f %.2f %.2f %.2f\n", server, busy, client, foreign, (other > 0 ? other : 0)
    }')
  printf '%-26s %6.0f req/s  p99 %6.2f ms  cores: server %.2f, wrk %.2f, kernel %.2f, others %.2f  errors: %s\n' \
    "$label" "$RPS" "$P99_MS" "$SERVER_CORES" "$WRK_CORES" "$OTHER_CORES" "$FOREIGN_CORES" "$ERRORS" >&2
  echo "$label rps=$RPS p99_ms=$P99_MS rss_kb=$MAX_RSS_KB server_cores=$SERVER_CORES wrk_cores=$WRK_CORES kernel_cores=$OTHER_CORES other_processes_cores=$FOREIGN_CORES machine_busy=$MACHINE_BUSY errors=$ERRORS" \
    >>"$WORK/details.txt"
}

# Starts the slow clients: they hold connections open to the direct service for one wrk run and leave
# by themselves a few seconds after it.
start_stall() {
  : >"$WORK/stall.out"
  python3 "$STALL" --port "$TORVIK_PORT" --idle "$STALL_IDLE" --partial "$STALL_PARTIAL" \
    --seconds $((DURATION_S + 5)) >"$WORK/stall.out" 2>"$WORK/stall.err" &
  STALL_PID=$!
  local i ready=0 held
  for ((i = 0; i < 100; i++)); do
    kill -0 "$STALL_PID" 2>/dev/null || break
    if grep -q '^ready ' "$WORK/stall.out"; then
      ready=1
      break
    fi
    sleep 0.1
  done
  if ((!ready)); then
    cat "$WORK/stall.err" >&2
    die "the stalled clients did not connect"
  fi
  held=$(awk '/^ready/ {print $2}' "$WORK/stall.out")
  ((held == STALL_IDLE + STALL_PARTIAL)) || die "only $held of $((STALL_IDLE + STALL_PARTIAL)) stalled clients connected"
}

# One pair of runs, back to back: waits for a quiet machine, runs wrk twice, and measures the pair
# again, at most RETRIES times, while other processes took more than FOREIGN_LIMIT cores during either
# run. Arguments: connections, then for each run: label, server pid, url, "stalled" or "plain" (with
# or without the slow clients). Sets RPS_1, P99_1, RSS_1 and RPS_2, P99_2, RSS_2. Counts the pairs
# left disturbed in DISTURBED_PAIRS.
DISTURBED_PAIRS=0
measure_pair() {
  local conns=$1 attempt k label pid url kind disturbed
  shift
  for ((attempt = 0; ; attempt++)); do
    wait_quiet
    disturbed=""
    for k in 1 2; do
      label=$1 pid=$2 url=$3 kind=$4
      shift 4
      set -- "$@" "$label" "$pid" "$url" "$kind"  # keep the arguments for another attempt
      [[ $kind == stalled ]] && start_stall
      run_wrk "$label" "$pid" "$conns" "$DURATION" "$url"
      if [[ $kind == stalled ]]; then
        # Still holding everything here, or the figure would not mean much.
        kill -0 "$STALL_PID" 2>/dev/null || die "the stalled clients left before the run ended"
        stop_pid "$STALL_PID"
        STALL_PID=""
        cat "$WORK/stall.err" >&2
      fi
      printf -v "RPS_$k" '%s' "$RPS"
      printf -v "P99_$k" '%s' "$P99_MS"
      printf -v "RSS_$k" '%s' "$MAX_RSS_KB"
      awk -v f="$FOREIGN_CORES" -v l="$FOREIGN_LIMIT" 'BEGIN { exit !(f > l) }' &&
        disturbed+="${disturbed:+, }$label ($FOREIGN_CORES cores)"
    done
    [[ -z $disturbed ]] && return 0
    if ((attempt >= RETRIES)); then
      echo "run.sh: warning: other processes were busy during $disturbed; keeping the pair anyway" >&2
      DISTURBED_PAIRS=$((DISTURBED_PAIRS + 1))
      return 0
    fi
    echo "run.sh: other processes were busy during $disturbed; measuring the pair again" >&2
  done
}

median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "nginx $("$NGINX" -v 2>&1 | sed 's|.*/||') on $HOST:$NGINX_PORT (pid $NGINX_PID), direct_bench_server on $HOST:$TORVIK_PORT (pid $TORVIK_PID)" >&2
echo "wrk -t$WRK_THREADS -d$DURATION, $ROUNDS round(s), $CORES cores" >&2
if ((WARMUP_S > 0)); then
  wait_quiet
  run_wrk warmup-nginx "$NGINX_PID" "${CONN_LIST[0]}" "$WARMUP" "$NGINX_URL"
  run_wrk warmup-torvik "$TORVIK_PID" "${CONN_LIST[0]}" "$WARMUP" "$TORVIK_URL"
fi

# Runs come in pairs, one right after the other, and each pair gives a ratio: this machine's speed
# drifts over minutes (other guests on the host), and a pair sees nearly the same conditions. The
# table shows medians: of the figures, and of the pairs' ratios.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", (b > 0 ? a / b : 0) }'; }

declare -A N_RPS T_RPS N_P99 T_P99 T_RSS RATIO
flip=0
for c in "${CONN_LIST[@]}"; do
  n_rps="" t_rps="" n_p99="" t_p99="" ratios="" t_rss=0
  for ((r = 1; r <= ROUNDS; r++)); do
    nginx_run=("nginx-c$c-r$r" "$NGINX_PID" "$NGINX_URL" plain)
    torvik_run=("torvik-c$c-r$r" "$TORVIK_PID" "$TORVIK_URL" plain)
    if ((flip % 2 == 0)); then
      measure_pair "$c" "${nginx_run[@]}" "${torvik_run[@]}"
      pair_n=$RPS_1 p99_n=$P99_1 pair_t=$RPS_2 p99_t=$P99_2 rss=$RSS_2
    else
      measure_pair "$c" "${torvik_run[@]}" "${nginx_run[@]}"
      pair_t=$RPS_1 p99_t=$P99_1 rss=$RSS_1 pair_n=$RPS_2 p99_n=$P99_2
    fi
    flip=$((flip + 1))
    n_rps+="$pair_n"$'\n'
    n_p99+="$p99_n"$'\n'
    t_rps+="$pair_t"$'\n'
    t_p99+="$p99_t"$'\n'
    ratios+="$(ratio "$pair_t" "$pair_n")"$'\n'
    ((rss > t_rss)) && t_rss=$rss
  done
  N_RPS[$c]=$(printf '%s' "$n_rps" | median)
  T_RPS[$c]=$(printf '%s' "$t_rps" | median)
  N_P99[$c]=$(printf '%s' "$n_p99" | median)
  T_P99[$c]=$(printf '%s' "$t_p99" | median)
  RATIO[$c]=$(printf '%s' "$ratios" | median)
  T_RSS[$c]=$t_rss
done

# The run with slow clients, each paired with one without them.
s_rps="" u_rps="" s_ratios="" stall_rss=0
for ((r = 1; r <= ROUNDS; r++)); do
  plain_run=("torvik-c$STALL_CONNS-unstalled-r$r" "$TORVIK_PID" "$TORVIK_URL" plain)
  stalled_run=("torvik-c$STALL_CONNS-stalled-r$r" "$TORVIK_PID" "$TORVIK_URL" stalled)
  if ((r % 2 == 1)); then
    measure_pair "$STALL_CONNS" "${plain_run[@]}" "${stalled_run[@]}"
    pair_u=$RPS_1 pair_s=$RPS_2 rss=$RSS_2
  else
    measure_pair "$STALL_CONNS" "${stalled_run[@]}" "${plain_run[@]}"
    pair_s=$RPS_1 rss=$RSS_1 pair_u=$RPS_2
  fi
  u_rps+="$pair_u"$'\n'
  s_rps+="$pair_s"$'\n'
  s_ratios+="$(ratio "$pair_s" "$pair_u")"$'\n'
  ((rss > stall_rss)) && stall_rss=$rss
done
S_RPS=$(printf '%s' "$s_rps" | median)
U_RPS=$(printf '%s' "$u_rps" | median)
S_RATIO=$(printf '%s' "$s_ratios" | median)

# ---- The table.

{
  echo
  printf '%-11s %12s %12s %6s %11s %11s %17s\n' connections "nginx req/s" "torvik req/s" ratio "nginx p99" "torvik p99" "torvik max RSS MB"
  for c in "${CONN_LIST[@]}"; do
    awk -v c="$c" -v n="${N_RPS[$c]}" -v t="${T_RPS[$c]}" -v q="${RATIO[$c]}" -v np="${N_P99[$c]}" -v tp="${T_P99[$c]}" \
      -v rss="${T_RSS[$c]}" 'BEGIN {
      printf "%-11s %12.0f %12.0f %6.2f %8.2f ms %8.2f ms %17.1f\n", c, n, t, q, np, tp, rss / 1024
    }'
  done
  awk -v c="$STALL_CONNS" -v s="$S_RPS" -v u="$U_RPS" -v q="$S_RATIO" -v i="$STALL_IDLE" -v p="$STALL_PARTIAL" \
    -v rss="$stall_rss" 'BEGIN {
    printf "stalled clients (%d idle + %d half requests), %d connections: torvik %.0f req/s vs %.0f unstalled, ratio %.2f, max RSS %.1f MB\n",
      i, p, c, s, u, q, rss / 1024
  }'
  echo "(wrk -t$WRK_THREADS -d$DURATION --latency on $HOST; $ROUNDS round(s); medians, ratio = median of back-to-back pairs;"
  echo " $CORES cores; $(date -u +%Y-%m-%d))"
  ((DISTURBED_PAIRS == 0)) || echo "warning: other processes took more than $FOREIGN_LIMIT cores during $DISTURBED_PAIRS pair(s) of runs; figures are noisy"
} | if [[ -n $BENCH_OUT ]]; then tee "$BENCH_OUT"; else cat; fi
if [[ -n $BENCH_OUT ]]; then
  {
    echo
    echo "runs:"
    cat "$WORK/details.txt"
  } >>"$BENCH_OUT"
fi
