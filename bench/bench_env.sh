# shellcheck shell=bash
# Sourced by the benchmark scripts: builds the targets named as arguments in a Release folder
# ($BENCH_BUILD, build-bench) and starts the stand-in (STANDIN_SCALE, 334: 100k wares) in
# $build/standin on port 25440, stopped when the calling script exits. Leaves `build` set and the
# stand-in's environment exported. Run from the project's root.
bash scripts/install-deps.sh build test bench db
build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=ON -DTORVIK_DESKTOP=OFF \
  -DTORVIK_STANDIN_PORT=25440 >/dev/null
cmake --build "$build" --target "$@"

export STANDIN_DIR="$PWD/$build/standin" STANDIN_PORT=25440 STANDIN_SCALE=${STANDIN_SCALE:-334}
trap 'bash scripts/standin.sh stop >/dev/null 2>&1 || true' EXIT
env_file=$(bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"
