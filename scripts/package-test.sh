#!/usr/bin/env bash
# Builds the Debian package torvik-server from a built CMake folder, installs it on this machine and
# checks what an administrator gets: the package's files and dependencies, the systemd unit
# (systemd-analyze), the user torvik and /var/lib/torvik, the FreeTDS registration; then runs the
# unit's own ExecStart as the unit's user against the stand-in cloud (ports 25472-25475) until the
# direct service answers, stops it with SIGTERM, and removes and purges the package: data kept
# unless TORVIK_PURGE_DATA=yes. Everything it did is undone at the end, also when a check fails.
# Runs as root on a machine whose /var/lib/torvik it may create and delete (CI's throw-away Debian
# 12); it refuses to start when torvik-server or /var/lib/torvik is there already.
# Usage: bash scripts/package-test.sh BUILD_DIR     (a configured and built CMake folder: build)
# Compound checks are single-quoted conditions that check() evaluates:
# shellcheck disable=SC2016,SC2034
set -euo pipefail
cd "$(dirname "$0")/.."

[[ $# -eq 1 && -d $1 ]] || { echo "usage: bash scripts/package-test.sh BUILD_DIR" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "package-test: installs a package; run it as root" >&2; exit 2; }
bash scripts/install-deps.sh build test db
build=$(cd "$1" && pwd)
data=/var/lib/torvik
unit_file=/lib/systemd/system/torvik-server.service
wants_link=/etc/systemd/system/multi-user.target.wants/torvik-server.service
db_port=25472 api_port=25473 relay_port=25474 direct_port=25475 admin_port=25480

installed() { dpkg-query -W -f='${Status}' torvik-server 2>/dev/null | grep -qv 'not-installed'; }
if installed || [[ -e $data ]]; then
  echo "package-test: torvik-server or $data is already on this machine; not touching them" >&2
  exit 1
fi

work="$build/package-test"
rm -rf "$work" && mkdir -p "$work/odbc"
user_existed=no group_existed=no
getent passwd torvik >/dev/null && user_existed=yes
getent group torvik >/dev/null && group_existed=yes
cp -p /etc/odbcinst.ini "$work/odbcinst.ini.before" 2>/dev/null || true

cloud='' server=''
cleanup() {
  local rc=$?
  for pid in $server $cloud; do kill "$pid" 2>/dev/null || true; done
  for pid in $server $cloud; do wait "$pid" 2>/dev/null || true; done
  if installed; then TORVIK_PURGE_DATA=yes dpkg --purge torvik-server >/dev/null 2>&1 || true; fi
  rm -rf "$data"
  [[ $user_existed == yes ]] || deluser --system --quiet torvik >/dev/null 2>&1 || true
  [[ $group_existed == yes ]] || delgroup --system --quiet torvik >/dev/null 2>&1 || true
  if [[ -f $work/odbcinst.ini.before ]] && ! cmp -s "$work/odbcinst.ini.before" /etc/odbcinst.ini; then
    cp -p "$work/odbcinst.ini.before" /etc/odbcinst.ini
  fi
  if [[ $rc -ne 0 ]]; then
    echo "package-test: FAILED (logs in $work)" >&2
  fi
  exit "$rc"
}
trap cleanup EXIT

# check WHAT COMMAND...: runs COMMAND; prints WHAT with ok, or stops the test.
check() {
  local what=$1
  shift
  if "$@"; then
    echo "  ok    $what"
  else
    echo "  FAIL  $what" >&2
    exit 1
  fi
}
# owner_mode PATH USER:GROUP MODE: PATH has that owner and octal mode.
owner_mode() {
  local got
  got=$(stat -c '%U:%G %a' "$1") || return 1
  [[ $got == "$2 $3" ]] || { echo "        $1 is $got, not $2 $3" >&2; return 1; }
}
# unit_values KEY: every value of KEY= in the installed unit's [Service] section, one a line.
unit_values() {
  awk -v key="$1" '/^\[/ { service = ($0 == "[Service]"); next }
                   service && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$unit_file"
}
# Words of a unit setting, refused when they hold what systemd would expand or unquote (quotes, %
# expansions, variables): this script starts the command as written, so those would differ.
unit_words() {
  local value=$1
  if [[ $value == *[\"\'%\$\\]* ]]; then
    echo "        cannot start as systemd would: $value" >&2
    return 1
  fi
  read -r -a words <<< "$value"
}

echo "== package: build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/torvik-server_${version}_${arch}.deb"
rm -f "$build"/torvik-server_*.deb
cmake --build "$build" --target package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
check "cpack wrote $(basename "$deb")" test -f "$deb"

echo "== package: contents and control fields"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$work/files"
printf '%s\n' ./lib/systemd/system/torvik-server.service ./usr/bin/torvik-server \
  ./usr/share/torvik-server/Main.dat.example | sort > "$work/files.expected"
check "holds the server, its unit and the example Main.dat, nothing else" diff "$work/files.expected" "$work/files"
check "Package torvik-server, Version $version" \
  test "$(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')" = "Package: torvik-server Version: $version "
depends=$(dpkg-deb -f "$deb" Depends)
echo "        Depends: $depends"
tr ',' '\n' <<< "$depends" | sed 's/^ *//; s/ .*//' > "$work/depends"
for dep in libc6 libstdc++6 libodbc2 libcurl4 libssl3 unixodbc tdsodbc adduser; do
  check "Depends names $dep" grep -qxF "$dep" "$work/depends"
done
mkdir -p "$work/deb" "$work/control"
dpkg-deb -x "$deb" "$work/deb"
dpkg-deb -e "$deb" "$work/control"
check "the binary is stripped (no .debug_info, no symbol table)" \
  eval '! readelf -S "$work/deb/usr/bin/torvik-server" | grep -Eq "\.debug_info|\.symtab"'
for script in postinst prerm postrm; do
  file="$work/control/$script"
  check "$script: #!/bin/sh, set -e, passes sh -n, mode 0755" eval \
    'head -1 "$file" | grep -qx "#!/bin/sh" && grep -qx "set -e" "$file" && sh -n "$file" &&
     test "$(stat -c %a "$file")" = 755'
done

echo "== install (dpkg -i), the FreeTDS registration into an empty odbcinst.ini of its own"
ODBCSYSINI="$work/odbc" dpkg -i "$deb" >"$work/install-1.log" 2>&1 || { cat "$work/install-1.log" >&2; exit 1; }
check "postinst registered FreeTDS where none was" eval 'ODBCSYSINI="$work/odbc" odbcinst -q -d -n FreeTDS >/dev/null'
freetds_lib=$(sed -n 's/^Driver[[:space:]]*=[[:space:]]*//p' "$work/odbc/odbcinst.ini" | head -1)
[[ $freetds_lib == /* ]] || freetds_lib=$(find /usr/lib -path "*/odbc/$freetds_lib" -print -quit)
check "its driver library exists ($freetds_lib)" test -f "$freetds_lib"
check "the system's odbcinst.ini was left alone" cmp -s "$work/odbcinst.ini.before" /etc/odbcinst.ini

echo "== install again over itself (the upgrade path), with the system's unixODBC"
sha256sum /etc/odbcinst.ini "$data/Main.dat" > "$work/sums"
dpkg -i "$deb" >"$work/install-2.log" 2>&1 || { cat "$work/install-2.log" >&2; exit 1; }
check "FreeTDS is registered with the system's unixODBC" eval 'odbcinst -q -d -n FreeTDS >/dev/null'
if grep -q '^\[FreeTDS\]' "$work/odbcinst.ini.before" 2>/dev/null; then
  check "odbcinst.ini and Main.dat unchanged (nothing registered twice)" sha256sum --quiet -c "$work/sums"
else
  echo "        (this system had no FreeTDS driver: postinst registered it)"
fi
sha256sum /etc/odbcinst.ini > "$work/sums"
dpkg -i "$deb" >"$work/install-3.log" 2>&1 || { cat "$work/install-3.log" >&2; exit 1; }
check "a third installation changes odbcinst.ini no more" sha256sum --quiet -c "$work/sums"
check "postinst tells the administrator to write the account" grep -q 'write the cloud account' "$work/install-3.log"

echo "== installed files, user and unit"
check "/usr/bin/torvik-server root:root 0755" owner_mode /usr/bin/torvik-server root:root 755
check "torvik-server --help runs and names the data folder flag" \
  eval '/usr/bin/torvik-server --help | grep -q -- --data-dir'
check "$unit_file root:root 0644" owner_mode "$unit_file" root:root 644
IFS=: read -r _ _ uid gid _ home shell < <(getent passwd torvik) || true
check "system user torvik (uid ${uid:-none} < 1000, group torvik, home $data, no login shell)" eval \
  '(( uid < 1000 )) && [[ $(getent group "$gid" | cut -d: -f1) == torvik && $home == "$data" && $shell == */nologin ]]'
check "$data torvik:torvik 0750" owner_mode "$data" torvik:torvik 750
check "$data/Main.dat torvik:torvik 0640" owner_mode "$data/Main.dat" torvik:torvik 640
check "Main.dat is the commented example" cmp -s /usr/share/torvik-server/Main.dat.example "$data/Main.dat"
check "the unit is enabled ($wants_link)" test "$(readlink "$wants_link")" = "$unit_file"
systemd-analyze verify "$unit_file" >"$work/verify.log" 2>&1 || true
cat "$work/verify.log"
check "systemd-analyze verify finds nothing in the unit" \
  eval 'systemd-analyze verify "$unit_file" && ! test -s "$work/verify.log"'
security=$(systemd-analyze security --offline=true "$unit_file" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: //p')
echo "        systemd-analyze security: $security"
check "systemd-analyze security rates the unit 2.0 or better" \
  eval 'systemd-analyze security --offline=true --threshold=20 "$unit_file" >/dev/null 2>&1'

echo "== the unit's ExecStart as its user, against the stand-in cloud"
sed -e "s/127.0.0.1,25432/127.0.0.1,$db_port/" -e "s/\"api_port\": *[0-9]*/\"api_port\": $api_port/" \
    -e "s/\"relay_port\": *[0-9]*/\"relay_port\": $relay_port/" -e "s/\"transferport\": *[0-9]*/\"transferport\": $relay_port/" \
    -e "s/\"directport\": *[0-9]*/\"directport\": $direct_port/" \
    standin/cloud/demo-cloud.json > "$work/cloud.json"
check "the cloud's account names direct port $direct_port" grep -q "\"directport\": $direct_port" "$work/cloud.json"
"$build/standin/cloud/torvik-cloud-standin" --config "$work/cloud.json" --state "$work/cloud-state.json" \
  >"$work/cloud.log" 2>&1 &
cloud=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$api_port/" && break
  kill -0 "$cloud" 2>/dev/null || break
  sleep 0.1
done
check "the stand-in cloud answers on port $api_port" curl -s -o /dev/null "http://127.0.0.1:$api_port/"
# Written into the file the package made, which keeps its owner and mode.
cat > "$data/Main.dat" <<INI
[Client]
UserName=80001
Password=demo123

[Server]
CloudUrl=http://127.0.0.1:$api_port
ListenAddress=127.0.0.1
AdminPort=$admin_port
INI

exec_start=$(unit_values ExecStart | tail -1)
user=$(unit_values User | tail -1) group=$(unit_values Group | tail -1)
workdir=$(unit_values WorkingDirectory | tail -1) umask=$(unit_values UMask | tail -1)
stop_timeout=$(unit_values TimeoutStopSec | tail -1)
stop_timeout=${stop_timeout%s}
[[ $stop_timeout =~ ^[0-9]+$ ]] || stop_timeout=90
echo "        ExecStart=$exec_start"
echo "        User=$user Group=$group WorkingDirectory=${workdir:-/} UMask=${umask:-0022}"
check "ExecStart can be started as written" unit_words "$exec_start"
command=("${words[@]}")
environment=()
while IFS= read -r line; do
  check "Environment=$line can be set as written" unit_words "$line"
  environment+=("${words[@]}")
done < <(unit_values Environment)
IFS=: read -r _ _ _ _ _ home shell < <(getent passwd "$user")
# What systemd gives a service of a User=: a fresh environment, the user's identity and no way to
# gain privileges; then the unit's own Environment=.
(
  cd "${workdir:-/}"
  umask "${umask:-0022}"
  exec setpriv --reuid="$user" --regid="$group" --init-groups --no-new-privs \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    HOME="$home" USER="$user" LOGNAME="$user" SHELL="$shell" "${environment[@]}" "${command[@]}"
) >"$work/server.log" 2>&1 &
server=$!
answer=
for _ in $(seq 1 150); do
  answer=$(curl -s "http://127.0.0.1:$direct_port/?method=test" 2>/dev/null || true)
  [[ $answer == *调用接口成功* ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.2
done
echo "        answer: $answer"
[[ $answer == *调用接口成功* ]] || cat "$work/server.log" >&2
check "http://127.0.0.1:$direct_port/?method=test answers 调用接口成功" grep -q 调用接口成功 <<< "$answer"
check "the server runs as $user" test "$(ps -o user= -p "$server")" = "$user"
check "the admin endpoint on 127.0.0.1:$admin_port answers /health" \
  eval 'test "$(curl -s "http://127.0.0.1:$admin_port/health")" = ok'
check "its /metrics says the server is logged in to the cloud" \
  eval 'curl -s "http://127.0.0.1:$admin_port/metrics" | grep -qx "torvik_cloud_logged_in 1"'
check "its /ready answers 503: no database server on port $db_port" \
  eval 'test "$(curl -s -o /dev/null -w "%{http_code}" "http://127.0.0.1:$admin_port/ready")" = 503'
check "it loaded FreeTDS by its registered name (FreeTDS's own error for the closed port $db_port)" \
  grep -q '\[FreeTDS\]\[SQL Server\]Unable to connect' "$work/server.log"
check "the log is in the window's line format (hh:mm:ss:mmm[message]:...)" \
  grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}\[message\]:' "$work/server.log"
check "the log does not hold the password" eval '! grep -q demo123 "$work/server.log"'
check "Main.dat holds the password protected (enc:v1:), not as written" \
  eval 'grep -q "^Password=enc:v1:" "$data/Main.dat" && ! grep -q demo123 "$data/Main.dat"'
check "Main.dat, rewritten by the server, is $user:$group 0640" owner_mode "$data/Main.dat" "$user:$group" 640
check "the key file secret.key: 32 bytes, $user:$group 0600" \
  eval 'owner_mode "$data/secret.key" "$user:$group" 600 && test "$(stat -c %s "$data/secret.key")" = 32'
check "the machine number mlba.bin in $data, $user:$group" \
  eval 'test -s "$data/mlba.bin" && test "$(stat -c %U:%G "$data/mlba.bin")" = "$user:$group"'

kill -TERM "$server"
for _ in $(seq 1 $((stop_timeout * 5))); do
  kill -0 "$server" 2>/dev/null || break
  sleep 0.2
done
# As systemd would after TimeoutStopSec.
kill -KILL "$server" 2>/dev/null || true
status=0
wait "$server" || status=$?
server=
check "SIGTERM ends the server within TimeoutStopSec=${stop_timeout}s with exit status 0 (got $status)" \
  test "$status" = 0

echo "== remove and purge: the data stays unless asked"
sha256sum "$data/Main.dat" "$data/secret.key" > "$work/sums"
dpkg --remove torvik-server >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; exit 1; }
check "dpkg --remove took the program and the unit" eval '! test -e /usr/bin/torvik-server && ! test -e "$unit_file"'
check "dpkg --remove kept $data (Main.dat, secret.key)" sha256sum --quiet -c "$work/sums"
dpkg --purge torvik-server >"$work/purge-1.log" 2>&1 || { cat "$work/purge-1.log" >&2; exit 1; }
check "dpkg --purge kept $data (Main.dat, secret.key) and says how to remove it" \
  eval 'sha256sum --quiet -c "$work/sums" && grep -q TORVIK_PURGE_DATA=yes "$work/purge-1.log"'
check "dpkg --purge left no unit links in /etc/systemd/system" \
  eval '! find /etc/systemd/system -name torvik-server.service | grep -q .'
check "the system user torvik stays (Debian keeps system users)" eval 'getent passwd torvik >/dev/null'
dpkg -i "$deb" >"$work/install-4.log" 2>&1 || { cat "$work/install-4.log" >&2; exit 1; }
check "installing again keeps the administrator's Main.dat and key" sha256sum --quiet -c "$work/sums"
check "postinst sees the account in Main.dat (no hint to write one)" \
  eval '! grep -q "write the cloud account" "$work/install-4.log"'
TORVIK_PURGE_DATA=yes dpkg --purge torvik-server >"$work/purge-2.log" 2>&1 ||
  { cat "$work/purge-2.log" >&2; exit 1; }
check "TORVIK_PURGE_DATA=yes dpkg --purge removed $data" eval '! test -e "$data"'
check "the package is gone, configuration files too" eval '! installed'

echo "package-test: all checks passed"
