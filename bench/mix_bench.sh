#!/usr/bin/env bash
# 100 phones sending a mix of read requests to the server on a stand-in with 100k wares (scale 334),
# against the same mix in-process; the CPU the server uses against the database's, and its memory
# along the run (bench/mix_bench.cpp). Starts its own stand-in cluster (build-bench/standin, port
# 25440) and stops it at the end. Knobs: MIX_SECONDS (60; 600 for the memory over ten minutes),
# CONNECTIONS (100), STANDIN_SCALE (334).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test bench db
build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=ON -DTORVIK_DESKTOP=OFF -DTORVIK_STANDIN_PORT=25440 >/dev/null
cmake --build "$build" --target mix_bench mix_load

export STANDIN_DIR="$PWD/$build/standin" STANDIN_PORT=25440 STANDIN_SCALE=${STANDIN_SCALE:-334}
trap 'bash scripts/standin.sh stop >/dev/null 2>&1 || true' EXIT
env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
"$build/bench/mix_bench" --load "$build/bench/mix_load" --seconds "${MIX_SECONDS:-60}" \
  --connections "${CONNECTIONS:-100}"
