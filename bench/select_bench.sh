#!/usr/bin/env bash
# Picking wares for a bill (billSelectWare with 1, 50 and 200 wares) under load on a stand-in with 100k
# wares, through the server against the same work in-process: bench/list_bench.sh with its select set.
set -euo pipefail
BENCH_SET=select exec bash "$(dirname "$0")/list_bench.sh" "$@"
