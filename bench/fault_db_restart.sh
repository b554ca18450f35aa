#!/usr/bin/env bash
# Fault run: the database restarted, then its connections killed, under load (bench/fault_db_restart.py
# says what is checked). Runs on its own stand-ins and server (bench/fault_env.sh, ports 25446-25449).
# Knobs: CLIENTS (16), DOWN_SECONDS (3).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/fault_env.sh
source bench/fault_env.sh fault-db 25446
python3 bench/fault_db_restart.py --port "$direct_port" --phone "$phone" --clients "${CLIENTS:-16}" \
  --down "${DOWN_SECONDS:-3}" --standin scripts/standin.sh
