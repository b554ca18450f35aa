#!/usr/bin/env bash
# Checks the Windows build under wine:
#   1. the unit tests of build-windows (ctest runs each program under wine);
#   2. torvik-server.exe against the stand-in cloud and the PostgreSQL stand-in (reached through
#      wine's odbc32 and the host's unixODBC): `test`, a phone login and getBasicList from curl;
#      the password of Main.dat stored as "dpapi:v1:" at the first login and read back by a second
#      start, which logs in with it; SIGINT ends the program with exit code 0;
#   3. the Windows service: --install-service, started and stopped through the service manager,
#      answering `test` meanwhile, then --uninstall-service.
# Needs bash scripts/build-windows.sh --tests and the Linux build BUILD (build), whose stand-in
# cloud it runs. Wine's files live in $BUILD_WINDOWS/wine; its server is ended at the end.
# Usage: bash scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_windows=${BUILD_WINDOWS:-build-windows}
export BUILD=${BUILD:-build}
wine=/usr/lib/wine/wine64
exe=$PWD/$build_windows/app/torvik-server.exe
[[ -x $wine ]] || { echo "windows-test: wine64 is missing (bash scripts/build-windows.sh installs it)" >&2; exit 2; }
[[ -f $exe ]] || { echo "windows-test: $exe is missing (bash scripts/build-windows.sh --tests)" >&2; exit 2; }

# A fresh prefix each run: wine keeps a removed service marked for deletion in it.
export WINEPREFIX=$PWD/$build_windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
failures=0
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then
    echo "ok     $what"
  else
    echo "FAILED $what"
    failures=$((failures + 1))
  fi
}

echo "== windows-test: the prefix"
"$wine" wineboot --init >/dev/null 2>&1 || true

echo "== windows-test: unit tests under wine"
# Wine at times fails to start a program at all (no output, ended within 10 ms; seen once in about
# 2,000 starts): a failed test is started once more, and fails for good when it fails again.
ctest --test-dir "$build_windows" -j "$(nproc)" --output-on-failure --repeat until-pass:2 ||
  failures=$((failures + 1))

echo "== windows-test: torvik-server.exe against the stand-ins"
# The server started by bench/fault_env.sh is the .exe under wine; wine's odbc32 hands ODBC to the
# host's unixODBC, which reads the stand-in's driver list from ODBCSYSINI (set by the stand-in's
# env file before the server starts).
export SERVER="$wine $exe" SERVER_START_SECONDS=60 NO_BUILD=1 STANDIN_RESET=1
# shellcheck source=bench/fault_env.sh
source bench/fault_env.sh windows-check 25484
cleanup() {
  fault_stop_all
  /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
base="http://127.0.0.1:$direct_port/"
caller="$phone&database=torvik_demo&operatorid=0000100001&companyid=00001"

answers_test() { curl -s --max-time 10 "${base}?method=test" | grep -q '调用接口成功'; }
envelope_ok() {  # form fields
  curl -s --max-time 30 -d "$1" "$base" | python3 -c '
import json, sys
text = sys.stdin.buffer.read().decode("utf-8")
ok = json.loads(text).get("error_code") == 0
if not ok:
    print(text[:600])
sys.exit(0 if ok else 1)'
}
basic_list_has_rows() {
  curl -s --max-time 30 -d "$caller&method=getBasicList" --data-urlencode 'data={"basicType":308,"searchStr":"围巾","pageSize":3}' "$base" |
    python3 -c '
import json, sys
env = json.loads(sys.stdin.buffer.read().decode("utf-8"))
sys.exit(0 if env.get("error_code") == 0 and env["result"]["detail"] else 1)'
}
password_protected() { grep -q '^Password=dpapi:v1:' "$work/Main.dat"; }
stops_on_sigint() {
  kill -INT "$server"
  local code=0
  wait_for_exit "$server" 30 || return 1
  wait "$server" || code=$?
  [[ $code -eq 0 ]] || { echo "exit code $code"; tail -5 "$work/server.log"; return 1; }
}
wait_for_exit() {  # pid, seconds
  for _ in $(seq 1 $(($2 * 5))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.2
  done
  return 1
}
wait_for_test() {  # seconds
  for _ in $(seq 1 $(($1 * 5))); do
    answers_test && return 0
    sleep 0.2
  done
  return 1
}

check "test answers" answers_test
check "a phone logs in (clientLogin)" envelope_ok "$phone&method=clientLogin"
check "getBasicList answers rows (a Chinese search text bound through wine's ODBC)" basic_list_has_rows
check "the password is stored as dpapi:v1:" password_protected
check "SIGINT stops it with exit code 0" stops_on_sigint

"$wine" "$exe" --data-dir "$work" >"$work/server-2.log" 2>&1 &
server=$!
fault_pids+=("$server")
check "a second start logs in with the protected password" wait_for_test 60
check "SIGINT stops the second start too" stops_on_sigint

echo "== windows-test: the Windows service"
# A folder name with a blank and Chinese: the service's command line quotes it, and the program
# reads it back from the wide command line.
service_dir="$work/服务 数据"
mkdir -p "$service_dir"
cp "$work/Main.dat" "$service_dir/Main.dat"
# The service's own password protection: it stores the plain password anew.
sed -i 's/^Password=.*/Password=demo123/' "$service_dir/Main.dat"
net() { "$wine" net "$@" >/dev/null 2>&1; }
# Wine ends its service manager, and the services it runs, once no other program of the prefix
# runs: a console waiting on a pipe keeps the prefix alive meanwhile. The service manager starts
# anew with it, and hands this environment (the stand-in's ODBCSYSINI) to the service.
/usr/lib/wine/wineserver -k 2>/dev/null || true
keeper_pipe=$work/keeper
rm -f "$keeper_pipe" && mkfifo "$keeper_pipe"
sleep 600 >"$keeper_pipe" &
keeper_input=$!
"$wine" cmd.exe <"$keeper_pipe" >/dev/null 2>&1 &
keeper=$!
# Given with a trailing separator: quoted, its backslash must not swallow the closing quote.
check "--install-service" "$wine" "$exe" --install-service --data-dir "$service_dir/"
check "net start TorvikServer" net start TorvikServer
check "the service answers test" wait_for_test 60
check "the service logs to torvik-server.log" grep -q 'torvik-server' "$service_dir/torvik-server.log"
service_password_protected() { grep -q '^Password=dpapi:v1:' "$service_dir/Main.dat"; }
check "the service stored the password protected for itself" service_password_protected
check "net stop TorvikServer" net stop TorvikServer
stopped() { ! answers_test; }
check "the stopped service answers no more" stopped
check "--uninstall-service" "$wine" "$exe" --uninstall-service
not_installed() { ! net start TorvikServer; }
check "the removed service cannot start" not_installed
kill "$keeper_input"
wait "$keeper" || true

if ((failures > 0)); then
  echo "windows-test: $failures check(s) failed"
  exit 1
fi
echo "windows-test: all checks passed"
