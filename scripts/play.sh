#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a Debian 12 machine, builds the game and starts it. Arguments go to the game,
# for example: scripts/play.sh --port 3030
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZENKARO_TARGET=zenkaro "$root/scripts/setup.sh" "$root/build"
exec "$root/build/zenkaro" "$@"
