#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a Debian 12 machine and builds into build-sanitize: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests and the libFuzzer targets in one build, so that the
# product code is compiled once for both. Used by test.sh and fuzz.sh. Its debug information
# is line tables only, which is what the sanitizers' reports show: with full information
# it took 150 CPU-seconds to build instead of 140.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZENKARO_EXTRA_PACKAGES="clang libclang-rt-14-dev ${ZENKARO_EXTRA_PACKAGES:-}" \
  exec "$root/scripts/setup.sh" "$root/build-sanitize" -DCMAKE_CXX_COMPILER=clang++ -DZENKARO_SANITIZE=ON \
  -DZENKARO_FUZZ=ON -DZENKARO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
