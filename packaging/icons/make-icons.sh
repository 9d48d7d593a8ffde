#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws the icon of packaging/zenkaro.svg as the PNGs the window uses on Windows, where Qt
# has no Qt SVG, and as the .ico of the Windows program file. Run it after changing the
# drawing and commit what it writes: the window icon's test finds stale pictures.
# Needs rsvg-convert (Debian's librsvg2-bin) and icotool (icoutils); the same versions write
# the same bytes.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in rsvg-convert:librsvg2-bin icotool:icoutils; do
  command -v "${tool%%:*}" >/dev/null || { echo "make-icons.sh: ${tool%%:*} is missing: apt-get install ${tool#*:}" >&2; exit 1; }
done
for size in 16 32 48 256; do
  rsvg-convert --width="$size" --height="$size" --output="$here/zenkaro-$size.png" "$here/../zenkaro.svg"
done
# The largest stays a PNG inside the .ico, as Windows reads it since Vista: a 25th of its
# size as a bitmap.
icotool --create --output="$here/zenkaro.ico" "$here/zenkaro-16.png" "$here/zenkaro-32.png" "$here/zenkaro-48.png" \
  --raw="$here/zenkaro-256.png"
