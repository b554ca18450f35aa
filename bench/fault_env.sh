# shellcheck shell=bash
# Sourced by the fault runs: starts a stand-in database, the stand-in cloud and torvik-server of the
# build folder BUILD (build) in build/<name>, logs a phone in, and stops all of it when the script
# exits. Usage: source bench/fault_env.sh NAME FIRST_PORT
# NO_BUILD=1 takes the programs as they are in BUILD (they must be built). SERVER is the command that
# runs the server (default BUILD's torvik-server; the Windows checks run the .exe under wine), and
# SERVER_START_SECONDS how long it may take to answer (default 20).
# Ports: FIRST_PORT the database, +1 the cloud's API, +2 its relay, +3 the direct service.
# Sets: work (the folder), direct_port, server (its PID), phone (a logged-in phone's form fields),
# STANDIN_DIR and STANDIN_PORT (for scripts/standin.sh).
fault_name=$1
first_port=$2
root=$PWD
build=${BUILD:-build}
[[ ${NO_BUILD:-} == 1 ]] || cmake --build "$build" --target torvik-server torvik-cloud-standin >/dev/null

work="$root/$build/$fault_name"
mkdir -p "$work"
export STANDIN_DIR="$work/standin" STANDIN_PORT=$first_port
api_port=$((first_port + 1)) relay_port=$((first_port + 2)) direct_port=$((first_port + 3))

fault_pids=()
fault_stop_all() {
  for pid in "${fault_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${fault_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash scripts/standin.sh stop >/dev/null 2>&1 || true
}
trap fault_stop_all EXIT

env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
sed -e "s/127.0.0.1,25432/127.0.0.1,$STANDIN_PORT/" -e "s/\"api_port\": *[0-9]*/\"api_port\": $api_port/" \
    -e "s/\"relay_port\": *[0-9]*/\"relay_port\": $relay_port/" -e "s/\"transferport\": *[0-9]*/\"transferport\": $relay_port/" \
    -e "s/\"directport\": *[0-9]*/\"directport\": $direct_port/" \
    standin/cloud/demo-cloud.json > "$work/cloud.json"
rm -f "$work/cloud-state.json"
"$build/standin/cloud/torvik-cloud-standin" --config "$work/cloud.json" --state "$work/cloud-state.json" \
    > "$work/cloud.log" 2>&1 &
fault_pids+=($!)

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
read -r -a server_command <<< "${SERVER:-$build/app/torvik-server}"
"${server_command[@]}" --data-dir "$work" > "$work/server.log" 2>&1 &
server=$!
fault_pids+=("$server")
for _ in $(seq 1 $((${SERVER_START_SECONDS:-20} * 5))); do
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
