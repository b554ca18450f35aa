#!/usr/bin/env bash
# The phone's reports under load (getSaleReport on its first and its largest page and with
# colour-size cells, every receivable movement on one page, the dashboard) through the server against
# the same work in-process: bench/list_bench.sh with its reports set, on the stand-in with 100k wares.
set -euo pipefail
BENCH_SET=reports exec bash "$(dirname "$0")/list_bench.sh" "$@"
