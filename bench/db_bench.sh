#!/usr/bin/env bash
# Statement pool and paging benchmarks on a stand-in with 100k wares (scale 334). Starts its own
# stand-in cluster (build-bench/standin, port 25440) and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build bench db
build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=OFF >/dev/null
cmake --build "$build" --target pool_bench

export STANDIN_DIR="$PWD/$build/standin" STANDIN_PORT="${STANDIN_PORT:-25440}" STANDIN_SCALE=334
trap 'bash scripts/standin.sh stop >/dev/null 2>&1 || true' EXIT
env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
"$build/bench/pool_bench" --benchmark_min_time=1 "$@"
