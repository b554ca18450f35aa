#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end tests, the Windows build under wine, the
# tests again under AddressSanitizer and UBSan, the threaded core under ThreadSanitizer, a format
# check, and short runs of the fuzz targets (ctest's summary of the AddressSanitizer run comes last).
# Usage: bash scripts/test.sh          (warnings are errors when CI=true)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test fuzz bench db desktop windows

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
jobs=$(nproc)

echo "== format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== fuzz targets"
FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash scripts/fuzz.sh

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVIK_WERROR=$werror >/dev/null
cmake --build build -j "$jobs"
# Every log line the tests capture is kept, and scanned for the secrets they used afterwards.
export TORVIK_LOG_SCAN_DIR="$PWD/build/log-scan"
rm -rf "$TORVIK_LOG_SCAN_DIR" && mkdir -p "$TORVIK_LOG_SCAN_DIR"
ctest --test-dir build -j "$jobs" --output-on-failure
bash scripts/scan-logs.sh "$TORVIK_LOG_SCAN_DIR"
echo "== Debian package: install, run as the service would, purge"
bash scripts/package-test.sh build
unset TORVIK_LOG_SCAN_DIR

echo "== API reference examples against the demo stand-in"
BUILD=build bash scripts/api-docs-test.sh

echo "== Windows: cross-built with mingw-w64, checked under wine"
bash scripts/build-windows.sh --tests
bash scripts/windows-test.sh

echo "== core, direct service, database and cloud tests under ThreadSanitizer"
# Where the threads meet: the log, sessions, the pool, the HTTP server and router, the cloud and
# relay clients. The handler suites (basic, bills, wares, reports) add no threading of their own and
# stay in the other two builds.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVIK_TSAN=ON -DTORVIK_BENCH=OFF \
  -DTORVIK_DESKTOP=OFF -DTORVIK_WERROR=$werror \
  "-DTORVIK_ONLY_TESTS=core_test;direct_test;db_test;cloud_test;db_pgtest;direct_pgtest" >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan -j "$jobs" --output-on-failure

echo "== tests under AddressSanitizer and UBSan"
# The window's tests run in the normal build only: Qt and fontconfig keep allocations alive until
# exit, which LeakSanitizer tends to report as leaks; the window is left out of this build.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVIK_SANITIZE=ON -DTORVIK_BENCH=OFF \
  -DTORVIK_DESKTOP=OFF -DTORVIK_WERROR=$werror >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

