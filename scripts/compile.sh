#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The compiler launcher where ccache is installed: it compiles through ccache and, beside a
# precompiled header of clang's, writes what ccache then hashes in its place (its
# pch_external_checksum): how it was compiled, without the clone's folder, and the text of
# every file it was made from. clang's header itself holds the clone's paths, so every source
# compiled with it would miss in another clone.
set -euo pipefail
output='' depfile=''
for ((i = 1; i < $#; ++i)); do
  case ${!i} in
    -o) j=$((i + 1)) output=${!j} ;;
    -MF) j=$((i + 1)) depfile=${!j} ;;
  esac
done
ccache "$@"
[[ $output == *.pch && -n $depfile ]] || exit 0
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
{
  printf '%s\n' "${@//$root/}"
  sed -e '1s/^[^:]*://' -e 's/\\$//' "$depfile" | xargs cat
} | sha256sum >"$output.sum"
