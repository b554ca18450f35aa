#!/usr/bin/env bash
# The log scan finds a planted secret, passes a clean log, and refuses a run that captured nothing.
set -uo pipefail
here="$(dirname "$0")"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # what, expected exit status (0 or 1)
  bash "$here/scan-logs.sh" "$dir" > /dev/null 2>&1
  local got=$?
  if (( (got != 0) != $2 )); then echo "FAILED: $1 (exit $got)"; fail=1; fi
}
check "nothing captured" 1
printf 'PASS-WORD-9\nSERVER-TOKEN-9\n' > "$dir/secrets-1.txt"
printf '12:00:00:000 login\nthe token ******\n' > "$dir/log-1.txt"
check "clean log" 0
printf 'sent stoken=SERVER-TOKEN-9 along\n' > "$dir/log-2.txt"
check "planted secret" 1
exit $fail
