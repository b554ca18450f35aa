# Cross-building for Windows x64 with Debian's mingw-w64 (posix threads), as scripts/build-windows.sh
# does. TORVIK_WINDOWS_PREFIX names the staging prefix that holds the libraries built for Windows and
# the links to the header-only ones; programs run under wine (tests, test discovery).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

if(NOT TORVIK_WINDOWS_PREFIX)
  set(TORVIK_WINDOWS_PREFIX "$ENV{TORVIK_WINDOWS_PREFIX}")
endif()
if(NOT TORVIK_WINDOWS_PREFIX)
  message(FATAL_ERROR "TORVIK_WINDOWS_PREFIX is not set: run scripts/build-windows.sh")
endif()
# Try-compiles are configured anew and need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TORVIK_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${TORVIK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One program with no DLLs beside it but the system's. CMake links the system's import libraries
# between -Bstatic and -Bdynamic; the C++ runtime after them must be static too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_LINK_SEARCH_END_STATIC ON)
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR ${TORVIK_WINDOWS_PREFIX})
# Debian's Boost configuration finds its headers three folders above itself (build-windows.sh puts a
# copy there).
set(Boost_DIR ${TORVIK_WINDOWS_PREFIX}/lib/boost/cmake/Boost-1.81.0)

# Programs of the build (tests) run under wine, in a prefix of the build folder's own, quietly. Tests
# are listed when ctest runs, not while building: a build needs no wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
