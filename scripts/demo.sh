#!/usr/bin/env bash
# Builds torvik-server and runs it on the demo data folder (build-demo/demo). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVIK_TESTS=OFF -DTORVIK_BENCH=OFF >/dev/null
cmake --build build-demo --target torvik-server -j "$(nproc)"

demo=build-demo/demo
mkdir -p "$demo"
# The demo keeps its protected-password key and its machine number inside its own folder.
export TORVIK_MACHINE_FOLDER="$PWD/$demo"
[[ -f "$demo/Main.dat" ]] || cat > "$demo/Main.dat" <<'INI'
[Client]
UserName=
AutoStart=0

[Server]
CloudUrl=http://127.0.0.1:8890
ListenAddress=127.0.0.1
INI

echo "torvik-server on the demo folder $demo (Ctrl-C stops it)"
exec build-demo/app/torvik-server --data-dir "$demo" --SecretKeyFile "$PWD/$demo/secret.key" "$@"
