#!/usr/bin/env bash
# Installs into a scratch prefix and checks what a desktop needs to list the program.
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
source "$(dirname "$0")/support/check.sh"

cmake --install "$build" --prefix "$prefix" > /dev/null
check "the window program is installed" test -x "$prefix/bin/raw_to_bmp"
check "raw2bmp is installed" test -x "$prefix/bin/raw2bmp"
entry=$prefix/share/applications/org.rawtobmp.RawToBmp.desktop
check "the menu entry is installed" test -f "$entry"
check "the menu entry is valid" desktop-file-validate "$entry"
check "it starts the program" grep -qx "Exec=raw_to_bmp %f" "$entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
check "its icon is installed" test -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"

finish
