#!/usr/bin/env bash
# Fault run: a phone flood of every method with random data (bench/fault_flood.py says what is
# checked). Runs on its own stand-ins and server (bench/fault_env.sh, ports 25452-25455): the random
# saves and deletes change only that stand-in's data. Knobs: CLIENTS (8), FLOOD_SECONDS (60), SEED (1).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/fault_env.sh
source bench/fault_env.sh fault-flood 25452
python3 bench/fault_flood.py --port "$direct_port" --pid "$server" --phone "$phone" --clients "${CLIENTS:-8}" \
  --seconds "${FLOOD_SECONDS:-60}" --seed "${SEED:-1}"
