#!/usr/bin/env bash
# Fault run: 100 kept-alive phones for 10 minutes while the server's memory is watched
# (bench/fault_soak.py says what is checked). Runs on its own stand-ins and server
# (bench/fault_env.sh, ports 25460-25463). Knobs: CONNECTIONS (100), SOAK_SECONDS (600).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/fault_env.sh
source bench/fault_env.sh fault-soak 25460
python3 bench/fault_soak.py --port "$direct_port" --pid "$server" --phone "$phone" \
  --connections "${CONNECTIONS:-100}" --seconds "${SOAK_SECONDS:-600}"
