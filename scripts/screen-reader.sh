#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays the game with Orca listening, on a machine without a desktop, speech logged instead
# of spoken: an X server and a window manager, a session bus and the accessibility bus of
# their own, two copies of the game (host and guest) on a free port and Orca with its
# debug log. Drive the copies through AT-SPI (or with a VNC viewer on the display) while
# it runs; on Enter everything it started stops and Orca's utterances are printed.
#   scripts/screen-reader.sh [display number, 71 by default]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZENKARO_TARGET=zenkaro ZENKARO_EXTRA_PACKAGES="xvfb openbox dbus-x11 at-spi2-core libglib2.0-bin orca python3-pyatspi" \
  "$root/scripts/setup.sh" "$root/build"

folder=$(mktemp -d)
pids=()
stop() {
  for ((n = ${#pids[@]} - 1; n >= 0; n--)); do kill "${pids[n]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  grep 'SPEECH OUTPUT' "$folder/orca.log" || true
  rm -rf "$folder"
}
trap stop EXIT

export HOME=$folder XDG_RUNTIME_DIR=$folder XDG_CONFIG_HOME=$folder/config DISPLAY=:${1:-71}
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp &
pids+=($!)
sleep 1
openbox --sm-disable &
pids+=($!)
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids+=($!)
until gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method \
  org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null 2>&1; do sleep 0.2; done

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for role in host guest; do
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$root/build/zenkaro" --no-internet --port "$port" &
  pids+=($!)
  echo "$role: process $!, port $port"
done
orca --debug-file="$folder/orca.log" >/dev/null 2>&1 &
pids+=($!)
echo "DISPLAY=$DISPLAY DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
read -r -p "Press Enter to stop. "
