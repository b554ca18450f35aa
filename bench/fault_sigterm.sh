#!/usr/bin/env bash
# Fault run: SIGTERM while phones save bills (bench/fault_sigterm.py says what is checked), and the
# server's exit status. Runs on its own stand-ins and server (bench/fault_env.sh, ports 25456-25459).
# Knobs: CLIENTS (8).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/fault_env.sh
source bench/fault_env.sh fault-sigterm 25456
result=0
python3 bench/fault_sigterm.py --port "$direct_port" --pid "$server" --phone "$phone" --clients "${CLIENTS:-8}" \
  --standin scripts/standin.sh || result=$?
status=0
wait "$server" || status=$?
echo "server's exit status: $status"
[ "$status" -eq 0 ] || result=1
tail -n 3 "$work/server.log"
exit "$result"
