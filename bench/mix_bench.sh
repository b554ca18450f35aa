#!/usr/bin/env bash
# 100 phones sending a mix of read requests to the server on a stand-in with 100k wares (scale 334),
# against the same mix in-process; the CPU the server uses against the database's, and its memory
# along the run (bench/mix_bench.cpp). Starts its own stand-in cluster (build-bench/standin, port
# 25440) and stops it at the end. Knobs: MIX_SECONDS (60; 600 for the memory over ten minutes),
# CONNECTIONS (100), STANDIN_SCALE (334).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_env.sh
source bench/bench_env.sh mix_bench mix_load
"$build/bench/mix_bench" --load "$build/bench/mix_load" --seconds "${MIX_SECONDS:-60}" \
  --connections "${CONNECTIONS:-100}"
