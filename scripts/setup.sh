#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the build needs on Debian 12 (only what is missing), then configures and
# builds into the given folder with the given extra CMake options.
#   scripts/setup.sh BUILD_DIR [cmake options...]
# ZENKARO_EXTRA_PACKAGES adds Debian packages; ZENKARO_TARGET builds only that target;
# ZENKARO_INSTALL_ONLY=1 stops after installing the packages.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:?usage: setup.sh BUILD_DIR [cmake options...]}
shift

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev libgl-dev libavahi-client-dev libqrencode-dev
  fonts-liberation2 libqt6svg6 ${ZENKARO_EXTRA_PACKAGES:-})
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Please run as root or install sudo: missing ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ -z "${ZENKARO_INSTALL_ONLY:-}" ] || exit 0

# A compiler cache makes a rebuild after a change, or in a fresh clone, compile only what
# changed; the sloppiness lets it cache sources built with precompiled headers, which it
# knows by the sums beside them of what they were made from (scripts/compile.sh). It keeps
# the sums of the headers it has read by their inodes: without that it reads Qt's headers
# again for every source, which cost an empty cache's plain build 40 of its 260 CPU-seconds.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$root/scripts/compile.sh")
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_INODECACHE=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1
  # The compiled-in files carry no time of their own, which a fresh clone would change.
  export QT_RCC_SOURCE_DATE_OVERRIDE=0
fi
cmake -S "$root" -B "$build_dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$build_dir" ${ZENKARO_TARGET:+--target "$ZENKARO_TARGET"}
