#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a Debian 12 machine and builds the program for 64-bit Windows: Qt and libqrencode
# for Windows once into the cache (scripts/windows-qt.sh), then the program and its Windows
# suites into build-windows/, runs the suites under Wine and leaves the program in
# build-windows/zenkaro/ with what it needs beside it, so that the folder runs on Windows as
# it is; then makes the installer and the portable zip from that folder
# (packaging/windows/package.sh), and runs the suites that install the Windows program and
# play it under Wine against a Linux copy (tests/windows) from a Linux build of their own in
# build-wine/. Extra arguments go to the Windows suites' ctest, for example:
# scripts/windows.sh -R tst_rules
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-windows
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zenkaro
wine=/usr/lib/wine/wine64

# The cross compilers, Wine and Wine's fonts, what unpacks Debian's sources, and the
# compiler cache; the machine's own Qt gives the Windows build its moc, rcc and uic.
# The installer's maker, the zip and the resource reader; for the suites that play the
# Windows program, the namespaces' tools and firewall, the home router's daemon and the
# browser of the page's guest.
export ZENKARO_EXTRA_PACKAGES="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 fonts-wine dpkg-dev ccache nsis zip icoutils iproute2 nftables miniupnpd-nftables chromium ${ZENKARO_EXTRA_PACKAGES:-}"
ZENKARO_INSTALL_ONLY=1 "$root/scripts/setup.sh" "$build"

prefix=$("$root/scripts/windows-qt.sh")

# The program's build, through the compiler cache as the Linux builds are (scripts/setup.sh).
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$root/scripts/compile.sh")
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_INODECACHE=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1
export QT_RCC_SOURCE_DATE_OVERRIDE=0
cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" -DZENKARO_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
cmake --build "$build"

# Wine's own Windows, made once for every clone; the runs that use it take turns, as each
# starts and ends the Wine server of its suites.
export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec 8>"$cache/.lock-wine"
flock 8
if [ ! -e "$WINEPREFIX/.complete" ]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot --init
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.complete"
fi

# The suites find Qt and the compiler's run-time in their folders, the offscreen platform
# its plugin in Qt's, and their fonts in Wine's.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
suites_path="$(winpath "$prefix/bin");$(winpath /usr/x86_64-w64-mingw32/lib);$(winpath "$gcc_runtime")"
export WINEQT_PLUGIN_PATH=$(winpath "$prefix/plugins") WINEQT_QPA_FONTDIR=$(winpath /usr/share/wine/fonts)

# The Wine server that makes the programs' sockets, and Wine's own services, start first, so
# that none holds a program's output open; as root all of it runs in a network of its own.
# The program's folder runs as it is, with no path to Qt or to the compiler's libraries.
# The suites' logs are in build-windows/test-logs/ whatever the result.
run_under_wine() {
  trap '/usr/lib/wine/wineserver -k; /usr/lib/wine/wineserver -w' EXIT
  [ "$(id -u)" -ne 0 ] || ip link set lo up
  /usr/lib/wine/wineserver -p
  "$wine" wineboot </dev/null >/dev/null 2>&1
  local version
  version=$(cd "$build/zenkaro" && "$wine" zenkaro.exe --version) || { echo "zenkaro.exe did not start" >&2; return 1; }
  echo "Windows program: $version"
  (cd "$build" && WINEPATH=$suites_path ctest --output-on-failure -j4 "$@" >test-logs/ctest.log 2>&1)
}
rm -rf "$build/test-logs"
mkdir -p "$build/test-logs"
/usr/lib/wine/wineserver -w
status=0
export -f run_under_wine
export build wine suites_path
unset WINEPATH
if [ "$(id -u)" -eq 0 ]; then
  unshare -n bash -c 'run_under_wine "$@"' bash "$@" || status=$?
else
  bash -c 'run_under_wine "$@"' bash "$@" || status=$?
fi
cp "$build/Testing/Temporary/LastTest.log" "$build/test-logs/" 2>/dev/null || true
cat "$build/test-logs/ctest.log" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  echo "Red: the logs are in $build/test-logs/" >&2
  exit "$status"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
"$root/packaging/windows/package.sh" "$build/zenkaro" "$build" "$version" "$root/packaging/icons/zenkaro.ico"

# As the test command's suites, each in a network of its own as root, with its own Wine.
linux_build=$root/build-wine
"$root/scripts/setup.sh" "$linux_build" -DZENKARO_WERROR=ON -DZENKARO_WINDOWS_DIR="$build" -DZENKARO_WINDOWS_QT="$prefix"
rm -rf "$linux_build/test-logs"
mkdir -p "$linux_build/test-logs"
status=0
(cd "$linux_build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -L windows >test-logs/ctest.log 2>&1) || status=$?
cp "$linux_build/Testing/Temporary/LastTest.log" "$linux_build/test-logs/" 2>/dev/null || true
cat "$linux_build/test-logs/ctest.log"
if [ "$status" -ne 0 ]; then
  echo "Red: the logs are in $linux_build/test-logs/" >&2
  exit "$status"
fi
