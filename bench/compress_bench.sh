#!/usr/bin/env bash
# zlib against libdeflate on real replies: list_bench saves the last reply of each ware-list case on
# a stand-in with 100k wares (a page of 30, a page of 1000, a searched page), then compress_bench
# times both compressors on each. Starts its own stand-in cluster (build-bench/standin, port 25440)
# and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_env.sh
source bench/bench_env.sh list_bench compress_bench
replies="$PWD/$build/replies"
rm -rf "$replies" && mkdir -p "$replies"
"$build/bench/list_bench" --only "page 0" --seconds 2 --connections 1 --save-replies "$replies" >/dev/null
"$build/bench/list_bench" --only "1000 rows" --seconds 2 --connections 1 --save-replies "$replies" >/dev/null
REPLY_DIR="$replies" "$build/bench/compress_bench" --benchmark_min_time=0.5 "$@"
