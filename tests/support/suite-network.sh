#!/bin/sh
# SPDX-License-Identifier: MIT
# Starts a suite in a network of its own where it may make one (as root): a loopback and one
# LAN address. The suites run side by side, and a port one of them found free could
# otherwise be taken by another before it listens there. Elsewhere the suite runs as it is.
set -eu
[ "$(id -u)" -eq 0 ] || exec "$@"
exec unshare -n sh -c 'ip link set lo up && ip link add zk0 type veth peer name zk1 &&
  ip addr add 10.77.0.2/24 dev zk0 && ip link set zk1 up && ip link set zk0 up && exec "$@"' sh "$@"
