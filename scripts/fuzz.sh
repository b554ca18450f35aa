#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UBSan, libFuzzer) in their own build folder
# and runs each for a bounded time from a small seed corpus: the request decoding, then the T-SQL step
# (lexing, SQL Server's rules, the stand-in's translation). Exits non-zero when a fuzzer finds a
# crash, a leak or undefined behaviour; the input that did it is kept in $FUZZ_ARTIFACTS.
#
# Knobs (environment): FUZZ_SECONDS (60), FUZZ_BUILD_DIR (build-fuzz), FUZZ_JOBS (1),
# FUZZ_ARTIFACTS ($FUZZ_BUILD_DIR/fuzz-artifacts), CXX (clang++).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_JOBS=${FUZZ_JOBS:-1}
FUZZ_ARTIFACTS=${FUZZ_ARTIFACTS:-$FUZZ_BUILD_DIR/fuzz-artifacts}
FUZZ_CXX=${CXX:-clang++}

[[ $FUZZ_SECONDS =~ ^[0-9]+$ ]] && ((FUZZ_SECONDS >= 1 && FUZZ_SECONDS <= 86400)) ||
  { echo "fuzz.sh: FUZZ_SECONDS must lie between 1 and 86400" >&2; exit 2; }
[[ $FUZZ_JOBS =~ ^[0-9]+$ ]] && ((FUZZ_JOBS >= 1 && FUZZ_JOBS <= 64)) ||
  { echo "fuzz.sh: FUZZ_JOBS must lie between 1 and 64" >&2; exit 2; }
command -v "$FUZZ_CXX" >/dev/null || { echo "fuzz.sh: $FUZZ_CXX not found" >&2; exit 2; }

cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$FUZZ_CXX" \
  -DTORVIK_FUZZ=ON -DTORVIK_TESTS=OFF -DTORVIK_BENCH=OFF
cmake --build "$FUZZ_BUILD_DIR" --target request_params_fuzz tsql_fuzz
FUZZER=$FUZZ_BUILD_DIR/direct/request_params_fuzz

CORPUS=$(mktemp -d "${TMPDIR:-/tmp}/torvik-fuzz.XXXXXX")
SQL_CORPUS=$(mktemp -d "${TMPDIR:-/tmp}/torvik-fuzz-sql.XXXXXX")
trap 'rm -rf "$CORPUS" "$SQL_CORPUS"' EXIT
mkdir -p "$FUZZ_ARTIFACTS"

# Seeds: <query> NUL <content type> NUL <body>.
seed() {
  local name=$1
  shift
  printf "$@" >"$CORPUS/$name"
}
seed test 'method=test\0\0'
seed login 'method=clientLogin&stoken=abc&tenantid=12&tenantoperatorid=7\0application/x-www-form-urlencoded\0deviceid=d1&database=Main&data=%%7B%%22UserNo%%22%%3A%%22001%%22%%7D'
seed chinese 'method=getBills&data=%%7B%%22Name%%22%%3A%%22%%E5%%BC%%A0%%E4%%B8%%89%%22%%7D\0\0'
seed chinese-body '\0application/x-www-form-urlencoded; charset=utf-8\0method=test&name=%%E6%%9D%%8E%%E5%%9B%%9B+%%E7%%8E%%8B%%E4%%BA%%94'
seed nested 'method=getGoods&data={"a":[1,2,{"B":"x"}]}\0\0'
seed nested-body '\0\0method=getGoods&data={"a":[1,2,{"B":"x"}],"ListNo":null,"n":1.5e3,"t":true}'
seed broken-percent 'method=te%%zzst&data=%%7\0\0%%'
seed bad-int 'method=test&tenantid=12x&tenantappid=\0\0'
seed json-body '\0application/json\0{"Method":"test","Data":{"a":[{"b":[{"c":{}}]}]}}'
seed plus-and-case 'METHOD=test&Data=%%7B%%22a%%22%%3A%%22x+y%%22%%7D&data=second\0\0method=body&DATA=[]'
seed empty-values 'method=&data=&&=&a\0\0&&&='
deep=$(printf '%.0s[' {1..80})$(printf '%.0s]' {1..80})
seed deep 'data=%s\0\0%s' "$deep" "$deep"
deep_obj=$(printf '%.0s{"a":' {1..70})1$(printf '%.0s}' {1..70})
seed deep-object '\0\0data=%s' "$deep_obj"

# Statements as the handlers write them.
sql_seed() {
  printf '%s' "$2" >"$SQL_CORPUS/$1"
}
sql_seed top "SELECT TOP 1 subvalue FROM SystemOption WHERE subname = :SubName"
sql_seed page "SELECT A.X FROM F_WareInfoEx(:OperatorID) A INNER JOIN (SELECT TOP 27 ot.ID FROM (SELECT TOP 60 A.ID FROM T A WHERE A.SelfID LIKE :P ORDER BY A.ID) ot ORDER BY ot.ID DESC) jt ON A.ID=jt.ID ORDER BY A.ID"
sql_seed call "SET NOCOUNT ON; DECLARE @RETURN_VALUE int, @p1 nvarchar(100) = :p1, @p2 int; EXEC @RETURN_VALUE = P_Save @OperatorID = :p0, @NewID = @p1 OUTPUT, @Msg = @p2 OUTPUT, @Mode = N'I'; SELECT @RETURN_VALUE AS RETURN_VALUE, @p1 AS [NewID], @p2 AS [Msg]"
sql_seed work "CREATE TABLE #T_AB (ID int IDENTITY(1,1) NOT NULL,[SelfID] [VARCHAR](25),[Qty] [numeric] (28, 8))"
sql_seed fill "INSERT INTO #T_AB ([SelfID],[Qty]) EXEC P_QueryRows @OperatorID = :op, @N = -1; DELETE FROM #T_AB WHERE ID NOT IN (SELECT ID FROM #T_AB WHERE Qty > 0)"
sql_seed misc "ALTER TABLE #T DROP COLUMN ID; ALTER TABLE #T ADD ID int IDENTITY(1,1) NOT NULL; WAITFOR DELAY '00:00:01'; SELECT CAST(:v AS nvarchar(20)), ISNULL(SUM(B.Q), 0) Q FROM t B WHERE a LIKE N'x%' AND @@SPID > 0 /* c */ -- d"

args=(-max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len=4096
  -artifact_prefix="$FUZZ_ARTIFACTS/" -print_final_stats=1)
if ((FUZZ_JOBS > 1)); then
  args+=(-fork="$FUZZ_JOBS")
fi
for run in "$FUZZER:$CORPUS" "$FUZZ_BUILD_DIR/db/tsql_fuzz:$SQL_CORPUS"; do
  fuzzer=${run%%:*}
  corpus=${run#*:}
  echo "fuzz.sh: running $fuzzer for ${FUZZ_SECONDS}s ($FUZZ_JOBS job(s))" >&2
  rc=0
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$fuzzer" "${args[@]}" "$corpus" || rc=$?
  if ((rc != 0)); then
    echo "fuzz.sh: $fuzzer stopped with status $rc; inputs kept in $FUZZ_ARTIFACTS/" >&2
    exit "$rc"
  fi
done
echo "fuzz.sh: no crash in ${FUZZ_SECONDS}s per target" >&2
