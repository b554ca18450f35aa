#!/usr/bin/env bash
# Keeps the API reference true: every method of direct/method_table.cpp has a section "### `name`"
# with an example, and every example of the file answers as it should against a fresh demo.
#
#   BUILD=build bash scripts/api-docs-test.sh [DOCS_FILE]      (default docs/api.md)
#
# The demo comes from bench/fault_env.sh (ports 25464-25467, programs of $BUILD as they are, account
# databases rebuilt from scratch). Every ```sh block of the file runs with bash in document order,
# in a temporary folder, with these variables exported:
#   BASE    the direct service, http://127.0.0.1:<port>/
#   STOKEN  the server token the cloud hands the phone
#   PHONE   the phone's form fields (stoken, tenantid, tenantappid, tenantoperatorid, ctoken,
#           deviceid), logged in by clientLogin
#   CALLER  $PHONE&database=torvik_demo&operatorid=0000100001&companyid=00001
# Two kinds of block:
#   - as a rule a block holds curl commands only (a line ending in "\" goes on in the next line;
#     blank lines and "#" comments are skipped). Each command runs on its own, with
#     set -euo pipefail, and must print a JSON envelope with "error_code": 0. Anything in such a
#     block that is not a curl command is a failure.
#   - a block whose first line is the comment "# checks itself" (for answers that are no envelope:
#     the "test" text, a picture) runs whole with set -euo pipefail; its exit status counts.
# Prints one line per command or self-checking block, ok or the failure with the answer, and exits
# non-zero when any check fails.
set -euo pipefail
docs=$(realpath "${1:-docs/api.md}")
cd "$(dirname "$0")/.."
[[ -f $docs ]] || { echo "api-docs-test: no such file: $docs" >&2; exit 2; }

failures=0
fail() {
  echo "FAILED $*"
  failures=$((failures + 1))
}

# A fresh demo: the account databases as scripts/standin.sh creates them.
export STANDIN_RESET=1
# shellcheck source=bench/fault_env.sh
NO_BUILD=1 source bench/fault_env.sh api-docs 25464
unset STANDIN_RESET
tmp=$(mktemp -d "${TMPDIR:-/tmp}/torvik-api-docs.XXXXXX")
trap 'rm -rf "$tmp"; fault_stop_all' EXIT

# The blocks, one file each (blocks/NNN.sh), and an index line per block: number, section, kind.
# Then one line per section: "section" TAB its name TAB its number of sh blocks.
mkdir -p "$tmp/blocks" "$tmp/run"
python3 - "$docs" "$tmp/blocks" > "$tmp/index" <<'PY'
import re, sys
docs, out = sys.argv[1], sys.argv[2]
heading = re.compile(r"^### `([^`]+)`\s*$")
section, block, n, counts, order = "(before any method)", None, 0, {}, []
for line in open(docs, encoding="utf-8"):
    line = line.rstrip("\n")
    if block is not None:
        if line.strip() == "```":
            n += 1
            kind = "self" if block and block[0].strip().startswith("# checks itself") else "envelope"
            with open(f"{out}/{n:03d}.sh", "w", encoding="utf-8") as f:
                f.write("\n".join(block) + "\n")
            print(f"block\t{n:03d}\t{section}\t{kind}")
            counts[section] = counts.get(section, 0) + 1
            block = None
        else:
            block.append(line)
        continue
    m = heading.match(line)
    if m:
        section = m.group(1)
        if section not in counts:
            counts[section] = 0
            order.append(section)
    elif line.strip() == "```sh":
        block = []
if block is not None:
    sys.exit(f"{docs}: a ```sh block does not end")
for name in order:
    print(f"section\t{name}\t{counts[name]}")
PY

# Every method of the table has its section, with at least one example.
mapfile -t methods < <(grep -o 'DirectMethod{"[^"]*"' direct/method_table.cpp | sed 's/.*{"//; s/"$//')
((${#methods[@]} > 0)) || { echo "api-docs-test: no methods found in direct/method_table.cpp" >&2; exit 2; }
for m in "${methods[@]}"; do
  count=$(awk -F'\t' -v m="$m" '$1 == "section" && $2 == m { print $3 }' "$tmp/index")
  if [[ -z $count ]]; then
    fail "$m: no section \"### \`$m\`\" in $docs"
  elif ((count == 0)); then
    fail "$m: its section has no \`\`\`sh example"
  fi
done
grep -q '^block' "$tmp/index" || { fail "no \`\`\`sh block in $docs"; }

export BASE="http://127.0.0.1:$direct_port/" STOKEN="$stoken" PHONE="$phone"
export CALLER="$PHONE&database=torvik_demo&operatorid=0000100001&companyid=00001"

# Whether the text on stdin is a JSON envelope with "error_code": 0.
envelope_ok() {
  python3 -c '
import json, sys
try:
    env = json.loads(sys.stdin.buffer.read().decode("utf-8"))
except ValueError:
    sys.exit(1)
ok = isinstance(env, dict) and "msg" in env and type(env.get("error_code")) is int and env["error_code"] == 0
sys.exit(0 if ok else 1)'
}

# The answer, shortened for the report.
shown() {
  head -c 600 "$1"
  [[ $(wc -c < "$1") -le 600 ]] || echo " ..."
  echo
}

run_envelope_block() {  # file, section
  local file=$1 section=$2 commands=() command="" line i
  while IFS= read -r line || [[ -n $line ]]; do
    if [[ -n $command ]]; then
      command+=$'\n'"$line"
    elif [[ -z ${line//[[:space:]]/} || $line =~ ^[[:space:]]*# ]]; then
      continue
    else
      command=$line
    fi
    [[ $line == *\\ ]] && continue
    commands+=("$command")
    command=""
  done < "$file"
  [[ -z $command ]] || commands+=("$command")
  if ((${#commands[@]} == 0)); then
    fail "$section: an empty example"
    return
  fi
  for i in "${!commands[@]}"; do
    local label=$section
    ((${#commands[@]} == 1)) || label="$section ($((i + 1)) of ${#commands[@]})"
    if [[ ! ${commands[$i]} =~ ^curl[[:space:]] ]]; then
      fail "$label: not a curl command (a block that checks itself begins with \"# checks itself\"):"
      echo "${commands[$i]}"
      continue
    fi
    local status=0
    (cd "$tmp/run" && timeout 120 bash -c "set -euo pipefail
${commands[$i]}") < /dev/null > "$tmp/answer" 2> "$tmp/errors" || status=$?
    if ((status != 0)); then
      fail "$label: exit status $status"
      cat "$tmp/errors" "$tmp/answer"
    elif envelope_ok < "$tmp/answer"; then
      echo "ok     $label"
    else
      fail "$label: the answer is no envelope with \"error_code\": 0:"
      shown "$tmp/answer"
    fi
  done
}

run_self_block() {  # file, section
  local file=$1 section=$2 status=0
  if ! grep -q '^[[:space:]]*curl[[:space:]]' "$file"; then
    fail "$section: a block that checks itself without a curl command"
    return
  fi
  (cd "$tmp/run" && timeout 120 bash -c "set -euo pipefail
$(cat "$file")") < /dev/null > "$tmp/answer" 2>&1 || status=$?
  if ((status == 0)); then
    echo "ok     $section"
  else
    fail "$section: the block that checks itself ended with status $status:"
    cat "$file"
    if [[ -s $tmp/answer ]]; then
      echo "-- its output:"
      shown "$tmp/answer"
    fi
  fi
}

while IFS=$'\t' read -r what number section kind; do
  [[ $what == block ]] || continue
  if [[ $kind == self ]]; then
    run_self_block "$tmp/blocks/$number.sh" "$section"
  else
    run_envelope_block "$tmp/blocks/$number.sh" "$section"
  fi
done < "$tmp/index"

if ((failures > 0)); then
  echo "api-docs-test: $failures failed check(s) in $docs"
  exit 1
fi
echo "api-docs-test: every method has its section and every example answers ($docs)"
