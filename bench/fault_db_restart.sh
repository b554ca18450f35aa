#!/usr/bin/env bash
# Fault run: the database restarted under load (bench/fault_db_restart.py says what is checked).
# Starts its own stand-in database (port 25446), stand-in cloud (25447, relay 25448) and
# torvik-server (direct service on 25449) from the build folder BUILD (build), and stops all of them
# at the end. Knobs: CLIENTS (16), DOWN_SECONDS (3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build}
cmake --build "$build" --target torvik-server torvik-cloud-standin >/dev/null

work="$root/$build/fault-db"
mkdir -p "$work"
export STANDIN_DIR="$work/standin" STANDIN_PORT=25446
api_port=25447 relay_port=25448 direct_port=25449

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash scripts/standin.sh stop >/dev/null 2>&1 || true
}
trap stop_all EXIT

env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
sed -e "s/127.0.0.1,25432/127.0.0.1,$STANDIN_PORT/" -e "s/\"api_port\": *[0-9]*/\"api_port\": $api_port/" \
    -e "s/\"relay_port\": *[0-9]*/\"relay_port\": $relay_port/" -e "s/\"transferport\": *[0-9]*/\"transferport\": $relay_port/" \
    -e "s/\"directport\": *[0-9]*/\"directport\": $direct_port/" \
    standin/cloud/demo-cloud.json > "$work/cloud.json"
"$build/standin/cloud/torvik-cloud-standin" --config "$work/cloud.json" --state "$work/cloud-state.json" \
    > "$work/cloud.log" 2>&1 &
pids+=($!)

export TORVIK_MACHINE_FOLDER="$work"
cat > "$work/Main.dat" <<INI
[Client]
UserName=80001
Password=demo123
AutoStart=0

[Server]
CloudUrl=http://127.0.0.1:$api_port
ListenAddress=127.0.0.1
DBDriver=PostgreSQL Unicode
DBDialect=postgresql
SecretKeyFile=$work/secret.key
INI
rm -f "$work/cloud-state.json"
"$build/app/torvik-server" --data-dir "$work" > "$work/server.log" 2>&1 &
server=$!
pids+=($server)
for _ in $(seq 1 100); do
  curl -s "http://127.0.0.1:$direct_port/?method=test" 2>/dev/null | grep -q '调用接口成功' && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.2
done

stoken=$(curl -s -X POST "http://127.0.0.1:$api_port/App/check" \
  -d '{"token":"PHONE-TOKEN-1024","deviceid":"demo-phone","tenant_id":80001,"tenant_app_id":3001,"tenant_operator_id":1024}' |
  sed -n 's/.*"server_token": *"\([0-9A-F]*\)".*/\1/p')
phone="stoken=$stoken&tenantid=80001&tenantappid=3001&tenantoperatorid=1024&ctoken=PHONE-TOKEN-1024&deviceid=demo-phone"
curl -s -d "$phone&method=clientLogin" "http://127.0.0.1:$direct_port/" | grep -q '"error_code": *0' ||
  { echo "the phone login failed" >&2; exit 1; }

python3 bench/fault_db_restart.py --port "$direct_port" --phone "$phone" --clients "${CLIENTS:-16}" \
  --down "${DOWN_SECONDS:-3}" --standin scripts/standin.sh
