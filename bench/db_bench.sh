#!/usr/bin/env bash
# Statement pool and paging benchmarks on a stand-in with 100k wares (scale 334). Starts its own
# stand-in cluster (build-bench/standin, port 25440) and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_env.sh
source bench/bench_env.sh pool_bench
"$build/bench/pool_bench" --benchmark_min_time=1 "$@"
