#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, ASan + UBSan) into build-sanitize and runs each for a
# bounded time on a copy of its seed corpus, so the tree is left as it is. Any finding
# (crash, sanitizer report, leak, hang, failed check) fails the script; the input that
# caused it is kept in build-sanitize/fuzz-run/TARGET/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
#   scripts/fuzz.sh runs                   each target's fixed number of inputs, about what
#                                          30 s gives it on an idle core, however busy the machine
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
declare -A runs=([wire]=350000 [reception]=6000 [channel_line]=400000)
build=$root/build-sanitize

# The test command has built it just before.
[ -n "${ZENKARO_SANITIZE_BUILT:-}" ] || "$root/scripts/sanitize-build.sh"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target per core: all run their full time side by side.
fuzz() {
  local target=$1 work=$build/fuzz-run/$1
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp -R "$root/fuzz/corpus/$target/." "$work/corpus/"
  local bound=-max_total_time=$seconds
  [ "$seconds" != runs ] || bound=-runs=${runs[$target]}
  (cd "$work" && "$build/fuzz/fuzz_$target" "$bound" -timeout=60 -rss_limit_mb=4096 \
     -print_final_stats=1 -artifact_prefix="$work/" corpus >log 2>&1)
}

targets=(wire reception channel_line)
pids=()
for target in "${targets[@]}"; do
  if [ "$seconds" = runs ]; then
    echo "== fuzz_$target, ${runs[$target]} inputs"
  else
    echo "== fuzz_$target, ${seconds} s"
  fi
  fuzz "$target" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]} work=$build/fuzz-run/${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$target:"
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|peak_rss_mb)' "$work/log" || true
  else
    tail -n 80 "$work/log"
    echo "fuzz_$target: FINDING, input and log in $work" >&2
    status=1
  fi
done
exit $status
