#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UBSan, libFuzzer) in their own build folder
# and runs each for a bounded time from a small seed corpus: request_params_fuzz (the request
# decoding), tsql_fuzz (the T-SQL step: lexing, SQL Server's rules, the stand-in's translation),
# image_codec_fuzz (the upload's picture codec: base64, PNG, JPEG, data URL to JPEG) and
# bill_number_fuzz (the bill-number format). Exits non-zero when a fuzzer finds a crash, a leak or
# undefined behaviour; the input that did it is kept in $FUZZ_ARTIFACTS.
#
# Knobs (environment): FUZZ_SECONDS (60), FUZZ_RUNS (no bound: each target stops after this many
# executions if that comes first), FUZZ_TARGETS (all four, by name), FUZZ_BUILD_DIR (build-fuzz),
# FUZZ_JOBS (1), FUZZ_ARTIFACTS ($FUZZ_BUILD_DIR/fuzz-artifacts), CXX (clang++).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_JOBS=${FUZZ_JOBS:-1}
FUZZ_RUNS=${FUZZ_RUNS:--1}
FUZZ_TARGETS=${FUZZ_TARGETS:-request_params_fuzz tsql_fuzz image_codec_fuzz bill_number_fuzz}
FUZZ_ARTIFACTS=${FUZZ_ARTIFACTS:-$FUZZ_BUILD_DIR/fuzz-artifacts}
FUZZ_CXX=${CXX:-clang++}

[[ $FUZZ_SECONDS =~ ^[0-9]+$ ]] && ((FUZZ_SECONDS >= 1 && FUZZ_SECONDS <= 86400)) ||
  { echo "fuzz.sh: FUZZ_SECONDS must lie between 1 and 86400" >&2; exit 2; }
[[ $FUZZ_RUNS =~ ^(-1|[0-9]+)$ ]] || { echo "fuzz.sh: FUZZ_RUNS must be a number of executions" >&2; exit 2; }
[[ $FUZZ_JOBS =~ ^[0-9]+$ ]] && ((FUZZ_JOBS >= 1 && FUZZ_JOBS <= 64)) ||
  { echo "fuzz.sh: FUZZ_JOBS must lie between 1 and 64" >&2; exit 2; }
command -v "$FUZZ_CXX" >/dev/null || { echo "fuzz.sh: $FUZZ_CXX not found" >&2; exit 2; }

cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$FUZZ_CXX" \
  -DTORVIK_FUZZ=ON -DTORVIK_TESTS=OFF -DTORVIK_BENCH=OFF
cmake --build "$FUZZ_BUILD_DIR" --target request_params_fuzz tsql_fuzz image_codec_fuzz bill_number_fuzz
FUZZER=$FUZZ_BUILD_DIR/direct/request_params_fuzz

CORPUS=$(mktemp -d "${TMPDIR:-/tmp}/torvik-fuzz.XXXXXX")
SQL_CORPUS=$(mktemp -d "${TMPDIR:-/tmp}/torvik-fuzz-sql.XXXXXX")
IMAGE_CORPUS=$(mktemp -d "${TMPDIR:-/tmp}/torvik-fuzz-image.XXXXXX")
NUMBER_CORPUS=$(mktemp -d "${TMPDIR:-/tmp}/torvik-fuzz-number.XXXXXX")
trap 'rm -rf "$CORPUS" "$SQL_CORPUS" "$IMAGE_CORPUS" "$NUMBER_CORPUS"' EXIT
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

# Pictures: one selector byte (0 base64 text, 1 PNG, 2 JPEG, 3 data URL), then the payload. The
# pictures are a few pixels, made with ImageMagick and kept here as base64.
png_rgba=iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAFUlEQVQI12P8z8DQwIAEmBjQAGEBAGQRAYdoYxbPAAAAAElFTkSu\
QmCC
png_palette=iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAMAAACeL25MAAAACVBMVEUAAAD/AAAAAP9Kpa2BAAAAAXRSTlMAQObYZgAAABRJR\
EFUCNdjYAQCBiAEISYQwcgIAACuABFPSD7SAAAAAElFTkSuQmCC
png_gray16=iVBORw0KGgoAAAANSUhEUgAAAAgAAAAIEAAAAACx9D0UAAAAKUlEQVQI12NgQAOMKpPQBDxVUAVY0FWwqE5G07LtNprA7Vw0gf\
//UQUAg1sHdpZflUkAAAAASUVORK5CYII=
png_adam7=iVBORw0KGgoAAAANSUhEUgAAAAgAAAAIEAIAAAFs+sUJAAAAWUlEQVQY05WQwQ3AIAzEHIlR0mEyDMtkGBgm3YU+WqlIgAT+5GG\
dH6E1AN4juYAbAMinGE0JMGVA1CHyRPStnlTveSrVALsOFhIZ1NlmWVohplDiYPC/do8Hsx0eBEOHie4AAAAASUVORK5CYII=
# IHDR declaring 30000x30000 (refused) and 4000x4000 (allowed, but short of image data).
png_huge=iVBORw0KGgoAAAANSUhEUgAAdTAAAHUwCAYAAABmJ/i6AAAAC0lEQVR4nGNggAAAAAgAAbdYc5UAAAAASUVORK5CYII=
png_short=iVBORw0KGgoAAAANSUhEUgAAD6AAAA+gCAYAAADuf+MCAAAAC0lEQVR4nGNggAAAAAgAAbdYc5UAAAAASUVORK5CYII=
jpeg_base=/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19\
iZ2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2N\
jY2P/wAARCAAQABADASIAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAQF/8QAFRABAQAAAAAAAAAAAAAAAAAAABP/xAAUAQEAAAAAAAA\
AAAAAAAAAAAAF/8QAFhEAAwAAAAAAAAAAAAAAAAAAABVh/9oADAMBAAIRAxEAPwDAqVRVKlFEGWlP/9k=
jpeg_progressive=/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4\
UG1RV19iZ2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2Nj\
Y2NjY2NjY2P/wgARCAAQABADASIAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAMF/8QAFAEBAAAAAAAAAAAAAAAAAAAABP/aAAwDAQAC\
EAMQAAABz0Smf//EABUQAQEAAAAAAAAAAAAAAAAAAAAR/9oACAEBAAEFAqqq/8QAFREBAQAAAAAAAAAAAAAAAAAAABT/2gAIAQMBAT8Bqf/E\
ABURAQEAAAAAAAAAAAAAAAAAAAAU/9oACAECAQE/AZH/xAAUEAEAAAAAAAAAAAAAAAAAAAAg/9oACAEBAAY/Ah//xAAUEAEAAAAAAAAAAAAA\
AAAAAAAg/9oACAEBAAE/IQH/2gAMAwEAAgADAAAAEMf/xAAVEQEBAAAAAAAAAAAAAAAAAAAAcf/aAAgBAwEBPxCn/8QAFREBAQAAAAAAAAAA\
AAAAAAAAAHH/2gAIAQIBAT8Ql//EABQQAQAAAAAAAAAAAAAAAAAAACD/2gAIAQEAAT8QH//Z
jpeg_gray=/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19\
iZ2hnPk1xeXBkeFxlZ2P/wAALCAAIAAgBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAAAP/EABcQAAMBAAAAAAAAAAAAAAAAAAAWY6H/2gAIAQE\
AAD8AJEsP/9k=
jpeg_cmyk=/9j/7gAOQWRvYmUAZAAAAAAC/9sAQwAQCwwODAoQDg0OEhEQExgoGhgWFhgxIyUdKDozPTw5Mzg3QEhcTkBEV0U3OFBtUVdfYmd\
oZz5NcXlwZHhcZWdj/9sAQwEREhIYFRgvGhovY0I4QmNjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2N\
j/8AAFAgACAAIBAEiAAIRAQMRAQQiAP/EABYAAQEBAAAAAAAAAAAAAAAAAAAFB//EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAVAQEBAAAAAAA\
AAAAAAAAAAAAFBv/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAOBAEAAhEDEQQAAD8AigC140AB/9k=
gif=R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==
image_seed() {
  { printf "\\x$2"; printf '%s' "$3"; } >"$IMAGE_CORPUS/$1"
}
picture_seed() {
  { printf "\\x$2"; printf '%s' "$3" | base64 -d; } >"$IMAGE_CORPUS/$1"
}
image_seed b64-plain 00 'TWFu'
image_seed b64-padded 00 'TQ=='
image_seed b64-unpadded 00 'TWE'
image_seed b64-lines 00 $'TWFuTWFu\r\nTWFu TW\tFu\r\nTQ=='
image_seed b64-bad-char 00 'TW!u'
image_seed b64-bad-pad 00 'T==='
image_seed b64-early-pad 00 'TQ==TWFu'
image_seed b64-picture 00 "$png_palette"
picture_seed png-rgba 01 "$png_rgba"
picture_seed png-palette 01 "$png_palette"
picture_seed png-gray16 01 "$png_gray16"
picture_seed png-adam7 01 "$png_adam7"
picture_seed png-huge 01 "$png_huge"
picture_seed png-short 01 "$png_short"
picture_seed jpeg-base 02 "$jpeg_base"
picture_seed jpeg-progressive 02 "$jpeg_progressive"
picture_seed jpeg-gray 02 "$jpeg_gray"
picture_seed jpeg-cmyk 02 "$jpeg_cmyk"
image_seed url-png 03 "data:image/png;base64,$png_rgba"
image_seed url-png-palette 03 "data:image/png;base64,$png_palette"
image_seed url-png-lines 03 "data:image/png;base64,${png_adam7:0:76}"$'\r\n'"${png_adam7:76:76}"$'\r\n'"${png_adam7:152}"
image_seed url-jpeg 03 "data:image/jpeg;base64,$jpeg_base"
image_seed url-jpg 03 "data:image/jpg;base64,$jpeg_gray"
image_seed url-jpeg-progressive 03 "data:image/jpeg;base64,$jpeg_progressive"
image_seed url-gif 03 "data:image/gif;base64,$gif"
image_seed url-png-as-jpeg 03 "data:image/jpeg;base64,$png_rgba"
image_seed url-no-comma 03 'data:image/jpeg;base64'
image_seed url-bad-base64 03 'data:image/png;base64,@@@@'

# Bill numbers: sequence (4 bytes), year (4 bytes; 2023 reads as 2024), month, day, hour, minute, second
# (one byte each, 2 4 13 7 9 read as March 5, 13:07:09), millisecond (2 bytes), then the format.
number_seed() {
  { printf "$2"; printf '%s' "$3"; } >"$NUMBER_CORPUS/$1"
}
moment='\xe7\x07\x00\x00\x02\x04\x0d\x07\x09\x2a\x00'
number_seed xs "\\x29\\x00\\x00\\x00$moment" "'XS'yyyymmdd[0000]"
number_seed dashes "\\xe7\\x03\\x00\\x00$moment" 'yyyy-mm-dd[000000]'
number_seed letter "\\x00\\x00\\x00\\x00$moment" "'A'[00]"
number_seed wrap "\\xff\\xff\\xff\\xff$moment" '[0000]'
number_seed thousands "\\xd1\\x04\\x00\\x00$moment" '[#,##0.00]'
number_seed empty "\\x29\\x00\\x00\\x00$moment" ''
number_seed names "\\x29\\x00\\x00\\x00$moment" 'ddd dddd mmm mmmm ddddd dddddd c t tt g e[0]'
number_seed twelve-hour "\\x29\\x00\\x00\\x00$moment" 'hh:nn:ss.zzz am/pm a/p[00]'
number_seed reversed "\\x29\\x00\\x00\\x00$moment" 'yy]00['
number_seed two-pairs "\\x29\\x00\\x00\\x00$moment" $'yy\r\n[000]-[00]'
number_seed unclosed "\\x29\\x00\\x00\\x00$moment" "'NO'[0000"
number_seed quotes "\\x29\\x00\\x00\\x00$moment" $'"[yy"\'\']\'[\'0\';#\']'
number_seed picture-dates "\\x29\\x00\\x00\\x00$moment" '[yy00];[#]'
number_seed big-year "\\x29\\x00\\x00\\x00\\xfe\\xc9\\x9a\\x3b\\x01\\x1c\\x17\\x3b\\x3b\\xe7\\x03" 'yyyy/mm/dd hh:nn:ss[0]'

args=(-max_total_time="$FUZZ_SECONDS" -runs="$FUZZ_RUNS" -timeout=10 -rss_limit_mb=2048 -max_len=4096
  -artifact_prefix="$FUZZ_ARTIFACTS/" -print_final_stats=1)
if ((FUZZ_JOBS > 1)); then
  args+=(-fork="$FUZZ_JOBS")
fi
for run in "$FUZZER:$CORPUS" "$FUZZ_BUILD_DIR/db/tsql_fuzz:$SQL_CORPUS" \
  "$FUZZ_BUILD_DIR/basic/image_codec_fuzz:$IMAGE_CORPUS" "$FUZZ_BUILD_DIR/bills/bill_number_fuzz:$NUMBER_CORPUS"; do
  fuzzer=${run%%:*}
  corpus=${run#*:}
  [[ " $FUZZ_TARGETS " == *" $(basename "$fuzzer") "* ]] || continue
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
echo "fuzz.sh: no crash in ${FUZZ_SECONDS}s per target ($FUZZ_TARGETS)" >&2
