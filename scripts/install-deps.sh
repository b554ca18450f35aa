#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs: build, test, fuzz, bench, db, desktop, windows (any
# number of them).
# Packages already installed are not asked for again, so a prepared machine costs no apt call.
set -euo pipefail

declare -A groups=(
  [build]="cmake ninja-build g++ libboost1.81-dev nlohmann-json3-dev zlib1g-dev libssl-dev libcurl4-openssl-dev unixodbc-dev libjpeg62-turbo-dev libpng-dev"
  # The package test (scripts/package-test.sh): dpkg-shlibdeps, file (CPack needs it for
  # dpkg-shlibdeps), systemd-analyze, adduser (the package's postinst).
  [test]="libgtest-dev libgmock-dev googletest clang-format curl dpkg-dev file systemd adduser"
  [fuzz]="clang libclang-rt-14-dev"
  [bench]="libbenchmark-dev libdeflate-dev wrk nginx-light procps heaptrack"
  [db]="unixodbc unixodbc-dev odbc-postgresql tdsodbc freetds-bin postgresql postgresql-contrib"
  # The window (Qt 6 Widgets, Qt's Chinese translation, a font for Chinese text) and its screenshots.
  # The Windows build (scripts/build-windows.sh): mingw-w64 with posix threads, its zlib, wine to run
  # the result, nasm for libjpeg-turbo's SIMD code, dpkg-source for the pinned sources.
  [windows]="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nasm dpkg-dev make perl"
  [desktop]="qt6-base-dev qt6-translations-l10n fonts-wqy-microhei xvfb xauth imagemagick"
)

wanted=()
for group in "${@:-build}"; do
  [[ -n "${groups[$group]:-}" ]] || { echo "unknown package group: $group" >&2; exit 2; }
  wanted+=(${groups[$group]})
done

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages (run as root to install them): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -q
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
