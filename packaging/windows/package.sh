#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Windows installer and the portable zip from the folder the program runs from:
#   packaging/windows/package.sh FOLDER OUT_DIR VERSION ICON
# writes OUT_DIR/zenkaro-setup-VERSION.exe and OUT_DIR/zenkaro-VERSION-windows-x64.zip.
# Needs makensis (nsis), zip and the MinGW-w64 binutils.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
folder=$(cd "${1:?usage: package.sh FOLDER OUT_DIR VERSION ICON}" && pwd)
out_dir=$(cd "${2:?}" && pwd)
version=${3:?}
icon=${4:?}

work=$out_dir/installer
rm -rf "$work"
mkdir -p "$work"
# What a player gets is stripped of the debugging information the build keeps.
cp -r "$folder" "$work/folder"
folder=$work/folder
find "$folder" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
# The uninstaller removes exactly what was installed, file by file, then the folders that are
# left empty, deepest first: a folder the player chose may hold files of their own.
(
  cd "$folder"
  find . -type d | sort | while read -r dir; do
    rel=${dir#./}
    if [ "$dir" = . ]; then win='$INSTDIR'; else win="\$INSTDIR\\${rel//\//\\}"; fi
    printf 'SetOutPath "%s"\n' "$win"
    find "$dir" -maxdepth 1 -type f | sort | while read -r file; do
      printf 'File "%s"\n' "$folder/${file#./}"
    done
  done >"$work/files.nsh"
  find . -type f | sort | while read -r file; do
    rel=${file#./}
    printf 'Delete "$INSTDIR\\%s"\n' "${rel//\//\\}"
  done >"$work/unfiles.nsh"
  find . -mindepth 1 -type d | sort -r | while read -r dir; do
    rel=${dir#./}
    printf 'RMDir "$INSTDIR\\%s"\n' "${rel//\//\\}"
  done >>"$work/unfiles.nsh"
)

setup=$out_dir/zenkaro-setup-$version.exe
makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DICON=$icon" "-DLICENSE=$root/LICENSE" "-DOUT_FILE=$setup" \
  "-DFILES=$work/files.nsh" "-DUNFILES=$work/unfiles.nsh" "$here/installer.nsi"

# The zip holds the folder under the product's name, so that it unpacks into a folder of its own.
zip_file=$out_dir/zenkaro-$version-windows-x64.zip
rm -f "$zip_file"
staging=$work/zip
mkdir -p "$staging"
ln -s "$folder" "$staging/Zenkaro Online"
(cd "$staging" && TZ=UTC zip -q -r -X -9 "$zip_file" "Zenkaro Online")
echo "$setup"
echo "$zip_file"
