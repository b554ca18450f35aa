#!/usr/bin/env bash
# Saving bills (saveBill: drafts of 1, 20 and 100 lines, posted purchases of 20 lines) under load,
# through the server against the same work in-process: bench/list_bench.sh with its save set, on a
# stand-in with 10k wares (a bill's cost does not depend on how many wares the books hold).
set -euo pipefail
STANDIN_SCALE=${STANDIN_SCALE:-34} BENCH_SET=save exec bash "$(dirname "$0")/list_bench.sh" "$@"
