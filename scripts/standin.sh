#!/usr/bin/env bash
# A private PostgreSQL 15 cluster that stands in for the inventory system's SQL Server, reached
# through ODBC (unixODBC + psqlODBC) the way production reaches SQL Server (unixODBC + FreeTDS).
#
# Usage: bash scripts/standin.sh start | stop | status | psql [DB [psql options]]
#
#   start   starts the cluster (creating it the first time), makes sure the databases `master`,
#           `torvik_demo` and `torvik_demo2` exist and hold the current SQL of standin/sql, writes
#           the private ODBC configuration and prints the path of env.sh to source
#   stop    stops the cluster (nothing to do when it is not running)
#   status  says whether the cluster runs; exit code 0 when it does, 3 when it does not
#   psql    opens psql on database DB (default torvik_demo)
#
# Environment:
#   STANDIN_DIR    folder of the cluster (default <repo>/build/standin)
#   STANDIN_PORT   TCP port on 127.0.0.1 (default 25432)
#   STANDIN_SCALE  demo data scale: 300*scale wares, 50*scale clients (default 1)
#   STANDIN_BILL_SCALE  bills: about 1300*scale of them (default: STANDIN_SCALE, at most 20)
#   STANDIN_RESET  1: `start` rebuilds the account databases even when nothing changed
#
# A database is rebuilt from scratch when the SQL it was made from, or the scale, changes; when
# nothing changed, `start` leaves its rows alone, so running it again is cheap and harmless.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${STANDIN_DIR:-$repo/build/standin}
port=${STANDIN_PORT:-25432}
scale=${STANDIN_SCALE:-1}
bill_scale=${STANDIN_BILL_SCALE:-0}
reset=${STANDIN_RESET:-0}
pgbin=/usr/lib/postgresql/15/bin
sql=$repo/standin/sql
account_dbs=(torvik_demo torvik_demo2)

say() { echo "standin: $*" >&2; }
die() { say "$*"; exit 1; }

[[ $port =~ ^[0-9]+$ ]] || die "STANDIN_PORT must be a number, not '$port'"
[[ $scale =~ ^[1-9][0-9]*$ ]] || die "STANDIN_SCALE must be a whole number of 1 or more, not '$scale'"
[[ $bill_scale =~ ^[0-9]+$ ]] || die "STANDIN_BILL_SCALE must be a whole number, not '$bill_scale'"

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
data=$dir/data
# The server's socket lives in $dir; Unix socket paths are limited to 107 bytes.
(( ${#dir} + 20 < 107 )) || die "STANDIN_DIR is too long for a Unix socket path: $dir"

# PostgreSQL refuses to run as root: as root, the cluster belongs to the postgres user.
as_owner() {
  # fd 9 holds this script's lock: the server must not inherit it.
  if [[ $(id -u) -eq 0 ]]; then
    (cd / && runuser -u postgres -- "$@" 9>&-)
  else
    "$@" 9>&-
  fi
}

psql_on() {
  local db=$1
  shift
  PGOPTIONS="-c client_min_messages=warning" "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d "$db" "$@"
}

running() { [[ -f $data/PG_VERSION ]] && as_owner "$pgbin/pg_ctl" -D "$data" status >/dev/null 2>&1; }

# Port the running cluster listens on, from the fourth line of postmaster.pid.
running_port() { sed -n 4p "$data/postmaster.pid" 2>/dev/null || true; }

lock() {
  exec 9>"$dir/.lock"
  flock 9
}

start_cluster() {
  if [[ $(id -u) -eq 0 ]]; then
    chown postgres:postgres "$dir"
  fi
  if [[ ! -f $data/PG_VERSION ]]; then
    say "creating the cluster in $data"
    as_owner "$pgbin/initdb" -D "$data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; die "initdb failed"; }
  fi
  if running; then
    local now
    now=$(running_port)
    [[ $now == "$port" ]] || die "the cluster in $dir already runs on port $now, not $port: stop it first"
    say "already running on port $port"
    return
  fi
  say "starting on 127.0.0.1:$port"
  as_owner "$pgbin/pg_ctl" -D "$data" -l "$dir/postgres.log" -w -t 30 -o "-c port=$port \
-c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c max_connections=300 \
-c fsync=off -c synchronous_commit=off -c full_page_writes=off -c work_mem=64MB" start >/dev/null ||
    { tail -n 20 "$dir/postgres.log" >&2; die "the cluster did not start (is port $port taken?)"; }
}

# What a database is built from: its SQL files (names and contents) and, for account databases,
# the demo scale. Stored as the database's comment once it is loaded.
fingerprint() {
  { for f in "$@"; do
      echo "== ${f#"$sql"/}"
      cat "$f"
    done; } | sha256sum | cut -c1-16
}

stamp_of() {
  psql_on postgres -tA -c "SELECT coalesce(shobj_description(oid, 'pg_database'), '')
                           FROM pg_database WHERE datname = '$1'"
}

# ensure_db NAME FILE... : (re)builds NAME from FILEs unless it already holds exactly them.
ensure_db() {
  local db=$1
  shift
  local want
  want="standin $(fingerprint "$@")"
  [[ $db == master ]] || want+=" scale $scale"
  [[ $db == master || $bill_scale == 0 ]] || want+=" bills $bill_scale"
  if [[ $reset == 1 && $db != master ]]; then
    say "rebuilding $db (STANDIN_RESET=1)"
  elif [[ $(stamp_of "$db") == "$want" ]]; then
    return 0
  fi

  say "building database $db"
  local started=$SECONDS
  psql_on postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" \
    -c "CREATE DATABASE $db TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C.UTF-8'"
  local args=()
  for f in "$@"; do
    args+=(-f "$f")
  done
  psql_on "$db" -1 "${args[@]}" >/dev/null
  if [[ $db != master ]]; then
    local counts
    counts=$(psql_on "$db" -tA -F ' ' -c "SELECT * FROM demo_fill($scale, $bill_scale)")
    say "  rows: $(echo $counts)"
  fi
  psql_on postgres -c "COMMENT ON DATABASE $db IS '$want'"
  say "  $db ready in $((SECONDS - started)) s"
}

driver_path() {
  local pkg=$1 file=$2 found
  found=$(dpkg -L "$pkg" 2>/dev/null | grep "/$file\$" | head -n 1 || true)
  [[ -n $found ]] || [[ ! -f /usr/lib/x86_64-linux-gnu/odbc/$file ]] || found=/usr/lib/x86_64-linux-gnu/odbc/$file
  echo "$found"
}

write_odbc_config() {
  mkdir -p "$dir/odbc"
  local pg tds
  pg=$(driver_path odbc-postgresql psqlodbcw.so)
  tds=$(driver_path tdsodbc libtdsodbc.so)
  [[ -n $pg ]] || say "warning: psqlodbcw.so not found (is odbc-postgresql installed?)"
  [[ -n $tds ]] || say "warning: libtdsodbc.so not found (is tdsodbc installed?)"
  # CommLog=0: with logging on, psqlODBC writes world-readable logs holding the password.
  cat >"$dir/odbc/odbcinst.ini.new" <<EOF
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode) for the stand-in database
Driver=$pg
CommLog=0
Debug=0

[FreeTDS]
Description=FreeTDS driver for SQL Server
Driver=$tds
EOF
  mv "$dir/odbc/odbcinst.ini.new" "$dir/odbc/odbcinst.ini"
  [[ -f $dir/odbc/odbc.ini ]] || : >"$dir/odbc/odbc.ini"

  cat >"$dir/env.sh.new" <<EOF
# The stand-in database in $dir (written by scripts/standin.sh start). Connect with
#   DRIVER={PostgreSQL Unicode};SERVER=\$TORVIK_STANDIN_HOST;PORT=\$TORVIK_STANDIN_PORT;DATABASE=torvik_demo;
#   UID=\$TORVIK_STANDIN_USER;PWD=\$TORVIK_STANDIN_PASSWORD;BoolsAsChar=0;TextAsLongVarchar=0;MaxVarcharSize=8190
export ODBCSYSINI=$(printf %q "$dir/odbc")
export ODBCINI=$(printf %q "$dir/odbc/odbc.ini")
export TORVIK_STANDIN_HOST=127.0.0.1
export TORVIK_STANDIN_PORT=$port
export TORVIK_STANDIN_USER=postgres
export TORVIK_STANDIN_PASSWORD=
EOF
  mv "$dir/env.sh.new" "$dir/env.sh"
}

cmd=${1:-}
[[ $# -gt 0 ]] && shift
case $cmd in
  start)
    lock
    start_cluster
    ensure_db master "$sql/tsql.sql" "$sql/master.sql"
    account_files=("$sql/tsql.sql" "$sql"/account/*.sql "$sql/demo_data.sql")
    for db in "${account_dbs[@]}"; do
      ensure_db "$db" "${account_files[@]}"
    done
    write_odbc_config
    echo "$dir/env.sh"
    ;;
  stop)
    lock
    if running; then
      as_owner "$pgbin/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null
      say "stopped"
    else
      say "not running"
    fi
    ;;
  status)
    if running; then
      echo "standin: running on 127.0.0.1:$(running_port), folder $dir"
    else
      echo "standin: not running (folder $dir)"
      exit 3
    fi
    ;;
  psql)
    running || die "not running: bash scripts/standin.sh start"
    db=${1:-torvik_demo}
    [[ $# -gt 0 ]] && shift
    exec "$pgbin/psql" -h "$dir" -p "$(running_port)" -U postgres -d "$db" "$@"
    ;;
  *)
    echo "usage: bash scripts/standin.sh start | stop | status | psql [DB [psql options]]" >&2
    exit 2
    ;;
esac
