#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package: a Release build in build-package with Debian's hardening flags,
# then cpack; then checks it with lintian and its AppStream metadata with appstreamcli, and
# fails on any error or warning of either. Prints the path of the .deb; install it with:
#   sudo apt-get install ./build-package/zenkaro_*.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build-package

# cpack's dependency scan runs dpkg-shlibdeps (dpkg-dev) and file; dpkg-buildflags is in
# dpkg-dev too, so the packages come before the flags.
export ZENKARO_EXTRA_PACKAGES="dpkg-dev file lintian appstream ${ZENKARO_EXTRA_PACKAGES:-}"
ZENKARO_INSTALL_ONLY=1 "$root/scripts/setup.sh" "$build_dir"

# dpkg-buildflags maps the current folder out of the debugging paths.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
"$root/scripts/setup.sh" "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZENKARO_TESTS=OFF \
  -DZENKARO_INSTALL_BINDIR=games \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
rm -f "$build_dir"/zenkaro_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/zenkaro_*.deb)

lintian --fail-on error,warning --display-info "$deb"
echo "lintian: no error or warning"

# validate-tree also checks that the desktop entry the metadata names is in the package.
tree=$build_dir/package-tree
rm -rf "$tree"
dpkg-deb -x "$deb" "$tree"
appstreamcli validate-tree --no-net --explain "$tree"

# Installed, the game may bind port 30 as any user.
if [ "$(id -u)" -eq 0 ]; then
  trap 'apt-get remove -y -qq zenkaro >/dev/null' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
  getcap /usr/games/zenkaro | grep -q cap_net_bind_service
  echo "installed: $(getcap /usr/games/zenkaro)"
else
  echo "not root: the installed capability was not checked" >&2
fi

echo "$deb"
