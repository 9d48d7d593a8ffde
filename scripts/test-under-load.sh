#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test command RUNS times in a row while BUSY processes keep the cores busy, and
# reports each run's exit code and wall time. Each run's output, and the test logs of a red
# run, are kept in build-under-load/STARTED/.
#   scripts/test-under-load.sh [RUNS] [BUSY]   (default 3 runs, 2 busy processes)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
busy=${2:-2}
logs=$root/build-under-load/$(date +%Y%m%d-%H%M%S)
mkdir -p "$logs"

hogs=()
stop_hogs() {
  ((${#hogs[@]})) && kill "${hogs[@]}" 2>/dev/null
  wait 2>/dev/null || true
}
trap stop_hogs EXIT
for ((n = 0; n < busy; ++n)); do
  sha256sum /dev/zero &
  hogs+=($!)
done

red=0
for ((run = 1; run <= runs; ++run)); do
  start=$(date +%s)
  status=0
  "$root/scripts/test.sh" >"$logs/run-$run.log" 2>&1 </dev/null || status=$?
  seconds=$(($(date +%s) - start))
  if [ "$status" -ne 0 ]; then
    red=$((red + 1))
    for build in build build-sanitize; do
      # Only the logs this run wrote: a run that stopped early left the other build's as they were.
      if [ -d "$root/$build/test-logs" ] && [ "$(stat -c %Y "$root/$build/test-logs")" -ge "$start" ]; then
        cp -R "$root/$build/test-logs" "$logs/run-$run-$build"
      fi
    done
  fi
  printf 'run %d: exit %d, %d min %02d s, log %s\n' "$run" "$status" $((seconds / 60)) $((seconds % 60)) "$logs/run-$run.log" |
    tee -a "$logs/summary"
done
echo "$red of $runs runs red, $busy busy processes" | tee -a "$logs/summary"
[ "$red" -eq 0 ]
