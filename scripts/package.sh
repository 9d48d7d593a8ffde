#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package: a Release build in build-package, then cpack. Prints the path
# of the .deb; install it with: sudo apt-get install ./build-package/zenkaro_*.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build-package

# cpack's dependency scan runs dpkg-shlibdeps (dpkg-dev) and file.
ZENKARO_EXTRA_PACKAGES="dpkg-dev file ${ZENKARO_EXTRA_PACKAGES:-}" \
  "$root/scripts/setup.sh" "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZENKARO_TESTS=OFF
rm -f "$build_dir"/zenkaro_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$build_dir"/zenkaro_*.deb
