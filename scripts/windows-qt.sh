#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Debian's own sources of Qt (base, WebSockets, HTTP Server) and of libqrencode for
# 64-bit Windows with MinGW-w64, once, into a cache outside the clone, and prints the prefix
# they are installed in. The cache's key is the sources' versions (those of the machine's own
# Qt, whose moc, rcc and uic the Windows build runs), the compiler's and the recipe below, so
# a second clone or run reuses it; a prefix counts only once its stamp says it is whole.
#   scripts/windows-qt.sh      (needs dpkg-dev, cmake, ninja-build, the MinGW-w64 compilers)
# ZENKARO_QT_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain=$root/cmake/mingw-w64.cmake
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zenkaro
jobs=${ZENKARO_QT_JOBS:-$(nproc)}

# The host's Qt tools must be the version built here; its packages name their sources.
sources=(qt6-base:qt6-base-dev qt6-websockets:qt6-websockets-dev qt6-httpserver:qt6-httpserver-dev qrencode:libqrencode-dev)
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
compiler_version() { dpkg-query -W -f='${Package}=${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev; }

# What Qt for Windows leaves out: what the program does not use, what has no MinGW library
# here (OpenSSL, ICU, zstd, brotli), and what Debian's tarball lacks (wintab for tablets).
# OpenGL is switched off by its input, as its feature's tests fail when they are off.
qtbase_flags=(-DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF -DFEATURE_sql=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF
  -DFEATURE_brotli=OFF -DFEATURE_schannel=ON -DFEATURE_tabletevent=OFF -DINPUT_opengl=no
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_doubleconversion=OFF)
module_flags=(-DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF)
qrencode_flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=OFF -DWITH_TESTS=OFF)

versions=""
for entry in "${sources[@]}"; do versions+="${entry%%:*}=$(source_version "${entry#*:}") "; done
key=$( { echo "$versions"; compiler_version; printf '%s\n' "${qtbase_flags[@]}" "${module_flags[@]}" "${qrencode_flags[@]}"; cat "$toolchain"; } \
  | sha256sum | cut -c1-12)
qt_version=$(source_version qt6-base-dev); qt_version=${qt_version%%+*}
prefix=$cache/qt-$qt_version-mingw-w64-$key
stamp=$prefix/.complete

mkdir -p "$cache"
exec 9>"$cache/.lock-$key"
flock 9
if [ -e "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "windows-qt: $*" >&2; }
log "building ${versions% } into $prefix"
rm -rf "$prefix"
work=$cache/work-$key
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/sources.list.d" "$work/src"

# deb-src twins of this machine's own deb entries, in an apt configuration of our own, so
# that neither the machine's sources nor its package lists change.
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -r "$file" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
done >"$work/apt/sources.list"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -r "$file" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
    /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ && !/(^|\n)Enabled:[[:space:]]*no/ {
      sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$file"
done >"$work/apt/sources.list.d/sources.sources"
apt=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User="$(id -un)")
apt-get "${apt[@]}" update -qq
pins=()
for entry in "${sources[@]}"; do pins+=("${entry%%:*}=$(source_version "${entry#*:}")"); done
(cd "$work/src" && apt-get "${apt[@]}" source -qq "${pins[@]}" >"$work/source.log" 2>&1) \
  || { cat "$work/source.log" >&2; exit 1; }
src_dir() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1; }

build() { # NAME SOURCE_DIR FLAGS...
  local name=$1 dir=$2
  shift 2
  log "$name"
  nice cmake -S "$dir" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >"$work/$name-configure.log" 2>&1 \
    || { tail -40 "$work/$name-configure.log" >&2; exit 1; }
  nice cmake --build "$work/build-$name" --parallel "$jobs" >"$work/$name-build.log" 2>&1 \
    || { grep -B5 -A20 -m3 'FAILED\|error' "$work/$name-build.log" >&2; exit 1; }
  cmake --install "$work/build-$name" >/dev/null
}
build qtbase "$(src_dir qt6-base)" "${qtbase_flags[@]}"
build qtwebsockets "$(src_dir qt6-websockets)" "${module_flags[@]}"
build qthttpserver "$(src_dir qt6-httpserver)" "${module_flags[@]}"
build qrencode "$(src_dir qrencode)" "${qrencode_flags[@]}"

rm -rf "$work"
echo "${versions% }" >"$stamp"
echo "$prefix"
