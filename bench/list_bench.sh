#!/usr/bin/env bash
# Master-data lists under load on a stand-in with 100k wares (scale 334): getBasicList (page 0 and a
# late page, with and without search text) and queryStockWare, through the server (wrk) against the
# same handler work in-process. Starts its own stand-in cluster (build-bench/standin, port 25440)
# and stops it at the end. Knobs: SECONDS_PER_RUN (10), CONNECTIONS (8), BENCH_SET (lists; select and
# save are what bench/select_bench.sh and bench/save_bench.sh run), STANDIN_SCALE (334).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test bench db
build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=ON -DTORVIK_DESKTOP=OFF -DTORVIK_STANDIN_PORT=25440 >/dev/null
cmake --build "$build" --target list_bench

export STANDIN_DIR="$PWD/$build/standin" STANDIN_PORT=25440 STANDIN_SCALE=${STANDIN_SCALE:-334}
trap 'bash scripts/standin.sh stop >/dev/null 2>&1 || true' EXIT
env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
"$build/bench/list_bench" --set "${BENCH_SET:-lists}" --seconds "${SECONDS_PER_RUN:-10}" \
  --connections "${CONNECTIONS:-8}"
