#!/usr/bin/env bash
# zlib against libdeflate on real replies: list_bench saves the last reply of each ware-list case on
# a stand-in with 100k wares (a page of 30, a page of 1000, a searched page), then compress_bench
# times both compressors on each. Starts its own stand-in cluster (build-bench/standin, port 25440)
# and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test bench db
build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=ON -DTORVIK_DESKTOP=OFF -DTORVIK_STANDIN_PORT=25440 >/dev/null
cmake --build "$build" --target list_bench compress_bench

export STANDIN_DIR="$PWD/$build/standin" STANDIN_PORT=25440 STANDIN_SCALE=${STANDIN_SCALE:-334}
trap 'bash scripts/standin.sh stop >/dev/null 2>&1 || true' EXIT
env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
replies="$PWD/$build/replies"
rm -rf "$replies" && mkdir -p "$replies"
"$build/bench/list_bench" --only "page 0" --seconds 2 --connections 1 --save-replies "$replies" >/dev/null
"$build/bench/list_bench" --only "1000 rows" --seconds 2 --connections 1 --save-replies "$replies" >/dev/null
REPLY_DIR="$replies" "$build/bench/compress_bench" --benchmark_min_time=0.5
