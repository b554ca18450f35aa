#!/usr/bin/env bash
# Cross-builds the server for Windows x64 with mingw-w64: torvik-server.exe and its zip and, with
# --tests, the test programs that run under wine (scripts/windows-test.sh runs them).
#
# The libraries Debian does not ship for mingw (libjpeg-turbo, libpng, curl with Schannel, OpenSSL)
# and GoogleTest are built static from pinned Debian sources, with Debian's patches, into a staging
# prefix in the cache folder: once per set of versions, then reused. Boost and nlohmann-json are
# header-only and taken from the host's packages.
#
# Usage: bash scripts/build-windows.sh [--tests]
#   BUILD_WINDOWS          build folder (default build-windows)
#   TORVIK_WINDOWS_CACHE   sources and staging prefixes (default ~/.cache/torvik-windows)
# Output: $BUILD_WINDOWS/app/torvik-server.exe and $BUILD_WINDOWS/torvik-server-<version>-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tests=OFF
case "${1:-}" in
  --tests) tests=ON ;;
  "") ;;
  *) echo "usage: bash scripts/build-windows.sh [--tests]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh build windows

build=${BUILD_WINDOWS:-build-windows}
cache=${TORVIK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/torvik-windows}
jobs=$(nproc)
mingw=x86_64-w64-mingw32

# Debian 12's sources. The newest security upload of a package is at times not on the mirror yet
# (404): pin the one before it.
sources=(libjpeg-turbo=1:2.1.5-2 libpng1.6=1.6.39-2+deb12u5 curl=7.88.1-10+deb12u15
         openssl=3.0.20-1~deb12u2 googletest=1.12.1-0.2)
# Raise when the way the libraries are built changes: a new staging prefix is built.
recipe=1
key=$( { printf '%s\n' "${sources[@]}" "recipe $recipe"; $mingw-g++-posix --version | head -1; } |
       sha256sum | cut -c1-16)
prefix=$cache/prefix-$key

log() { echo "== build-windows: $*"; }

# apt with a configuration of its own: deb-src entries for the sources, lists in the cache folder,
# the system's apt configuration left alone.
apt_src() {
  local dir=$cache/apt
  mkdir -p "$dir"/lists/partial "$dir"/archives/partial "$dir"/sources.list.d "$dir"/preferences.d
  cat >"$dir/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
  apt-get -q -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/sources.list.d" \
    -o Dir::Etc::Preferences="$dir/preferences" -o Dir::Etc::PreferencesParts="$dir/preferences.d" \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir" -o Dir::Cache::Archives="$dir/archives" \
    -o APT::Sandbox::User=root "$@"
}

# Unpacks the source package NAME=VERSION (patched) into $work/NAME and prints that folder.
unpack_source() {
  local name=${1%%=*} version=${1#*=}
  local upstream=${version#*:}
  local dsc=${name}_${upstream}.dsc
  mkdir -p "$cache/sources"
  if [[ ! -f "$cache/sources/$dsc" ]]; then
    [[ -f "$cache/apt/lists-updated" ]] || { apt_src update >&2 && touch "$cache/apt/lists-updated"; }
    (cd "$cache/sources" && apt_src source --download-only "$name=$version" >&2) || {
      echo "build-windows: the source $name=$version cannot be had; pin another version" >&2
      exit 1
    }
  fi
  rm -rf "$work/$name"
  dpkg-source --no-check -x "$cache/sources/$dsc" "$work/$name" >&2
  echo "$work/$name"
}

cmake_library() {  # SOURCE-DIR BUILD-DIR [cmake options]
  local src=$1 dir=$2
  shift 2
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTORVIK_WINDOWS_PREFIX="$staging" \
    -DCMAKE_INSTALL_PREFIX="$staging" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  cmake --install "$dir" >/dev/null
}

build_prefix() {
  work=$cache/work
  staging=$prefix.partial
  rm -rf "$work" "$staging"
  mkdir -p "$work" "$staging"/{include,lib}

  log "libjpeg-turbo"
  src=$(unpack_source "${sources[0]}")
  # Its own GNUInstallDirs takes a relative folder from the current one: given in full.
  cmake_library "$src" "$work/jpeg-build" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_LIBDIR="$staging/lib"

  log "libpng"
  src=$(unpack_source "${sources[1]}")
  cmake_library "$src" "$work/png-build" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON

  log "curl (Schannel)"
  src=$(unpack_source "${sources[2]}")
  cmake_library "$src" "$work/curl-build" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none

  log "OpenSSL (libraries only)"
  src=$(unpack_source "${sources[3]}")
  (cd "$src" &&
   ./Configure mingw64 no-shared no-module no-tests --cross-compile-prefix=$mingw- \
     --prefix="$staging" --libdir=lib >/dev/null &&
   make -j "$jobs" build_libs >/dev/null &&
   make install_dev >/dev/null)

  log "GoogleTest"
  src=$(unpack_source "${sources[4]}")
  cmake_library "$src" "$work/gtest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

  # Header-only libraries: their CMake files find the headers relative to where they sit.
  ln -s /usr/include/boost "$staging/include/boost"
  ln -s /usr/include/nlohmann "$staging/include/nlohmann"
  mkdir -p "$staging/lib/boost/cmake" "$staging/share/cmake"
  cp -r /usr/lib/x86_64-linux-gnu/cmake/Boost-1.81.0 /usr/lib/x86_64-linux-gnu/cmake/boost_headers-1.81.0 \
    "$staging/lib/boost/cmake/"
  cp -r /usr/share/cmake/nlohmann_json "$staging/share/cmake/"

  rm -rf "$work"
  mv "$staging" "$prefix"
}

if [[ ! -d "$prefix" ]]; then
  log "building the libraries into $prefix"
  build_prefix
else
  log "libraries: $prefix"
fi

log "torvik-server.exe (tests: $tests)"
werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
# -O2 as the Linux build: g++ 12 at -O3 warns falsely of overlapping copies inside std::string.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTORVIK_WINDOWS_PREFIX="$prefix" \
  -DTORVIK_TESTS=$tests -DTORVIK_BENCH=OFF -DTORVIK_DESKTOP=OFF -DTORVIK_WERROR=$werror >/dev/null
cmake --build "$build" -j "$jobs"
cmake --build "$build" --target windows-zip
ls -l "$build"/torvik-server-*-win64.zip
