#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build's own promises: a change to the layout or the icon rebuilds the
# programs that embed them, plain `make` installs nothing, each target
# installs only the packages it needs, and each layer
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

# Each target installs its own list of packages: running needs no test
# package, and uninstalling builds nothing and installs nothing.
make -n -C "$src" BUILD="$work/fresh" run > "$work/make-run" 2>&1
check "make run installs what the window needs to run" grep -q 'install-deps .*qt6-qpa-plugins' "$work/make-run"
check "but no test package" test -z "$(grep -E 'libgtest-dev|xvfb|clang-tidy' "$work/make-run")"
check "and configures a build without the tests" grep -q -- '-DBUILD_TESTING=OFF' "$work/make-run"
make -n -C "$src" PREFIX="$work/prefix" uninstall > "$work/make-uninstall" 2>&1
check "make uninstall runs the uninstaller" grep -q 'tools/uninstall' "$work/make-uninstall"
check "and never builds or installs a package" test -z "$(grep -E 'cmake|ninja|install-deps|apt-get|sudo' "$work/make-uninstall")"

probes() { cmake --build "$build" --target layer_probes > "$work/probes" 2>&1 || { cat "$work/probes"; return 1; }; }
check "each layer reaches exactly the headers it may" probes

finish
