#!/usr/bin/env bash
# Memory of a reply holding every row: bench/reply_memory.cpp's three runs (the driver alone, the rows
# held as a tree, the request through the server) on a stand-in with 130k bills (bill scale 100), where
# the stock account has some 100k movements. Starts its own stand-in cluster
# (build-bench/standin-memory, port 25443) and stops it at the end; the first run builds the data (a
# few minutes). Knobs: STANDIN_SCALE (20), STANDIN_BILL_SCALE (100).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test bench db
build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=ON -DTORVIK_DESKTOP=OFF -DTORVIK_STANDIN_PORT=25440 >/dev/null
cmake --build "$build" --target reply_memory

export STANDIN_DIR="$PWD/$build/standin-memory" STANDIN_PORT=25443 STANDIN_SCALE=${STANDIN_SCALE:-20} \
  STANDIN_BILL_SCALE=${STANDIN_BILL_SCALE:-100}
trap 'bash scripts/standin.sh stop >/dev/null 2>&1 || true' EXIT
env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
for how in driver held server; do "$build/bench/reply_memory" "$how"; done
