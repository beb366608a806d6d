#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build's own promises: a change to the layout or the icon rebuilds the
# programs that embed them, plain `make` installs nothing, and each layer
# compiles against its own headers and those of the layers below it, never
# against the others.
set -u
src=$1
build=$2
source "$(dirname "$0")/../support/check.sh"
scratch_dir work

# What Ninja would rebuild a program from, everything it depends on.
for program in raw_to_bmp window_tests; do
    ninja -C "$build" -t inputs "$program" > "$work/$program.inputs"
    check "$program embeds through its template" grep -qxF "$src/window/raw_to_bmp_layout.cpp.in" "$work/$program.inputs"
    check "editing the stored layout rebuilds $program" grep -qxF "$src/window/raw_to_bmp.layout" "$work/$program.inputs"
    check "editing the icon rebuilds $program" grep -qxF "$src/desktop/org.rawtobmp.RawToBmp.svg" "$work/$program.inputs"
done

# Plain `make` builds and nothing else: no package installed, no sudo.
make -n -C "$src" BUILD="$work/fresh" all > "$work/plain-make" 2>&1
check "plain make would configure and build" grep -q 'cmake' "$work/plain-make"
check "and never install a package or call sudo" test -z "$(grep -E 'install-deps|apt-get|sudo' "$work/plain-make")"

probes() { cmake --build "$build" --target layer_probes > "$work/probes" 2>&1 || { cat "$work/probes"; return 1; }; }
check "each layer reaches exactly the headers it may" probes

finish
