#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a Debian 12 machine, builds the benchmarks into build-bench and runs them all.
# Exits non-zero when a goal is missed. Arguments go to zenkaro-bench (see its --help).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The figures are only meaningful from an optimised build, and a build that shares the
# machine with the measurements should not use every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

# The web guest's benchmark plays from Debian's Chromium.
# The Windows program's benchmarks run the Windows build of scripts/windows.sh under Wine, and
# only when given its folder: ZENKARO_WINDOWS_DIR=$PWD/build-windows scripts/bench.sh
windows=(-DZENKARO_WINDOWS_DIR=)
if [ -n "${ZENKARO_WINDOWS_DIR:-}" ]; then
  windows=(-DZENKARO_WINDOWS_DIR="$(cd "$ZENKARO_WINDOWS_DIR" && pwd)" -DZENKARO_WINDOWS_QT="$("$root/scripts/windows-qt.sh")")
fi
ZENKARO_EXTRA_PACKAGES="chromium ${ZENKARO_EXTRA_PACKAGES:-}" "$root/scripts/setup.sh" "$root/build-bench" -DZENKARO_BENCH=ON -DZENKARO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${windows[@]}"
exec "$root/build-bench/bench/zenkaro-bench" "$@"
