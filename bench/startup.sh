#!/usr/bin/env bash
# Start-up time of torvik-server: from starting the process to the direct service accepting a
# connection, logged in to a stand-in cloud that answers at once (with a stand-in database beside it).
# Starts the server RUNS times and prints each time and the median. See bench/README.md.
#
#   bash bench/startup.sh            # the Release build in build-bench
#
# Knobs (environment): BUILD (build-bench), RUNS (10). Ports 25476 to 25479.
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-10}
[[ $RUNS =~ ^[0-9]+$ ]] && ((RUNS >= 1 && RUNS <= 100)) || { echo "startup.sh: RUNS: 1 to 100" >&2; exit 2; }
if [[ ! -x $BUILD/app/torvik-server || ! -x $BUILD/standin/cloud/torvik-cloud-standin ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_BENCH=ON -DTORVIK_DESKTOP=OFF >/dev/null
  cmake --build "$BUILD" --target torvik-server torvik-cloud-standin >/dev/null
fi

# The stand-ins and one server, which is stopped again: the runs below start their own.
NO_BUILD=1 source bench/fault_env.sh startup 25476
kill "$server"
wait "$server" 2>/dev/null || true

python3 - "$BUILD/app/torvik-server" "$work" "$direct_port" "$RUNS" <<'PY'
import os, signal, socket, statistics, subprocess, sys, time

binary, work, port, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
times = []
for run in range(runs):
    log = open(os.path.join(work, "startup-server.log"), "w")
    started = time.monotonic()
    server = subprocess.Popen([binary, "--data-dir", work], stdout=log, stderr=log)
    listening = None
    while listening is None and time.monotonic() - started < 30:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            listening = time.monotonic() - started
        except OSError:
            if server.poll() is not None:
                sys.exit(f"startup.sh: the server ended with status {server.returncode}; see {log.name}")
            time.sleep(0.001)
    server.send_signal(signal.SIGTERM)
    server.wait(timeout=30)
    if listening is None:
        sys.exit("startup.sh: the direct service did not listen within 30 s")
    times.append(listening * 1000)
    print(f"run {run + 1}: {times[-1]:.1f} ms")
print(f"median {statistics.median(times):.1f} ms, fastest {min(times):.1f} ms, slowest {max(times):.1f} ms "
      f"({runs} runs)")
PY
