#!/usr/bin/env bash
# Master-data lists under load on a stand-in with 100k wares (scale 334): getBasicList (page 0 and a
# late page, with and without search text) and queryStockWare, through the server (wrk) against the
# same handler work in-process. Starts its own stand-in cluster (build-bench/standin, port 25440)
# and stops it at the end. Knobs: SECONDS_PER_RUN (10), CONNECTIONS (8), BENCH_SET (lists; select and
# save are what bench/select_bench.sh and bench/save_bench.sh run), STANDIN_SCALE (334).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_env.sh
source bench/bench_env.sh list_bench
"$build/bench/list_bench" --set "${BENCH_SET:-lists}" --seconds "${SECONDS_PER_RUN:-10}" \
  --connections "${CONNECTIONS:-8}"
