#!/usr/bin/env bash
# Fails when a log line captured during a test run holds a secret the tests handed the server
# (passwords, server and client tokens): see testkit/log_scan.h.
# Usage: bash scripts/scan-logs.sh DIR      (DIR: the run's TORVIK_LOG_SCAN_DIR)
set -euo pipefail
dir="$1"
shopt -s nullglob
logs=("$dir"/log-*.txt)
secrets=("$dir"/secrets-*.txt)
if (( ${#logs[@]} == 0 || ${#secrets[@]} == 0 )); then
  echo "log scan: nothing was captured in $dir" >&2
  exit 1
fi
sort -u "${secrets[@]}" > "$dir/all-secrets"
lines=$(cat "${logs[@]}" | wc -l)
if grep -F -n -f "$dir/all-secrets" "${logs[@]}" > "$dir/found"; then
  echo "log scan: secrets in the log:" >&2
  head -20 "$dir/found" >&2
  exit 1
fi
echo "log scan: $lines log lines, $(wc -l < "$dir/all-secrets") secrets, none logged"
