#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a Debian 12 machine and runs the tests in two builds: a plain build (g++) with warnings
# as errors, then a build (clang) under AddressSanitizer and UndefinedBehaviorSanitizer,
# the suites that start the network's services in that one alone; and each fuzz target of
# that build for a fixed number of inputs. Each build's suites run six at a time as soon as
# it is built, the plain ones while the sanitized build compiles, the sanitized ones beside
# what is left of them and beside the fuzz targets, as most of their time is waiting: each
# uses ports of its own, and those that change the network do it in namespaces of their own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
# What the network tests use: their firewall rules, the home router's UPnP/NAT-PMP daemon
# (this package installs no service), their own system bus and Avahi daemon, and the
# namespaces' tools; what the screen reader's test reads the window through (an X server,
# the accessibility bus and its Python client); the browser that plays the web page's guest
# and the QR reader that scans the board's code for it; then the compiler cache and the
# sanitized build's clang and the linker both builds link with, all in one installation.
export ZENKARO_EXTRA_PACKAGES="iproute2 nftables miniupnpd-nftables avahi-daemon dbus xvfb at-spi2-core libglib2.0-bin python3-pyatspi chromium zbar-tools ccache clang libclang-rt-14-dev lld ${ZENKARO_EXTRA_PACKAGES:-}"

# The tests keep their settings in folders of their own: a settings file written here
# would be one written into the user's.
settings_home=$(mktemp -d)
trap 'rm -rf "$settings_home"' EXIT
export XDG_CONFIG_HOME=$settings_home

# Runs a build's suites into BUILD/test-logs/, kept until the next run whatever the result:
# ctest.log, what ctest printed with the whole output of each failed test, and LastTest.log,
# every test's output.
# As root each suite runs in a network of its own (tests/support/suite-network.sh), so that
# no suite takes a port that another found free beside it.
# The suites that start the network's services (label network) run in the sanitized build
# alone: they mostly wait on those services, and what they test most is the code that parses
# what the LAN and the router send, which is where the sanitizers look. Those that play the
# Windows program (label windows) are scripts/windows.sh's, with its build.
run_suites() {
  local build=$1 status=0 only=()
  rm -rf "$build/test-logs"
  mkdir -p "$build/test-logs"
  [ "$build" = "$root/build-sanitize" ] || only=(-LE 'network|windows')
  (cd "$build" && ctest --output-on-failure -j6 "${only[@]}" >test-logs/ctest.log 2>&1) || status=$?
  cp "$build/Testing/Temporary/LastTest.log" "$build/test-logs/" 2>/dev/null || true
  return "$status"
}

# Shows what ctest printed and stops the run when a suite failed.
report_suites() {
  local build=$1 status=$2
  cat "$build/test-logs/ctest.log"
  if [ "$status" -ne 0 ]; then
    echo "Red: the logs are in $build/test-logs/" >&2
    exit "$status"
  fi
}

"$root/scripts/setup.sh" "$root/build" -DZENKARO_WERROR=ON
run_suites "$root/build" &
plain=$!

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
built=0
"$root/scripts/sanitize-build.sh" || built=$?
if [ "$built" -eq 0 ]; then
  run_suites "$root/build-sanitize" &
  sanitized=$!
  # Any crash, leak or failed check of the fuzz targets fails the run. Their inputs are
  # counted, not their time: at a lower priority they take only what the suites leave.
  ZENKARO_SANITIZE_BUILT=1 nice -n 10 "$root/scripts/fuzz.sh" runs >"$root/build-sanitize/fuzz.log" 2>&1 &
  fuzzed=$!
fi
# Each report waits for everything still running, so that no suite outlives the run.
status=0
wait "$plain" || status=$?
if [ "$built" -eq 0 ]; then
  sanitized_status=0 fuzz_status=0
  wait "$sanitized" || sanitized_status=$?
  wait "$fuzzed" || fuzz_status=$?
fi
report_suites "$root/build" "$status"
[ "$built" -eq 0 ] || exit "$built"
report_suites "$root/build-sanitize" "$sanitized_status"
cat "$root/build-sanitize/fuzz.log"
[ "$fuzz_status" -eq 0 ] || exit "$fuzz_status"

if [ -e "$settings_home/zenkaro" ]; then
  echo "A test wrote into the user's settings: $(find "$settings_home/zenkaro" -type f)" >&2
  exit 1
fi
