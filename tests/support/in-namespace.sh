#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test in network and mount namespaces of its own, with only loopback up, so that it
# may start system services, add firewall rules and build virtual networks without touching
# the machine's own. Without the privilege to make them it exits 77, which ctest counts as
# skipped.
#   in-namespace.sh COMMAND [ARGUMENTS...]
if [ -z "$ZENKARO_IN_NAMESPACE" ]; then
  if ! unshare -n -m true 2>/dev/null; then
    echo "in-namespace.sh: cannot make network and mount namespaces here (needs root); skipped" >&2
    exit 77
  fi
  ZENKARO_IN_NAMESPACE=1 exec unshare -n -m --propagation private "$0" "$@"
fi
ip link set lo up || exit 1
exec "$@"
