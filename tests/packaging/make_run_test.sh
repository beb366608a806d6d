#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make run` as a newcomer without a display meets it: it converts the
# sample, says where the bitmap went, and that the window needs a display.
#
#   make_run_test.sh SRC BUILD    BUILD: the folder `make run` builds in
#
# BUILD is kept between runs. The first run, as on a fresh clone, configures
# and compiles from nothing; a later one is a developer's next `make run`,
# which rebuilds only what changed and must say the same.
set -u
src=$1
build=$2
source "$(dirname "$0")/../support/check.sh"

# `make run` installs what it needs that is missing; a test never does (a
# package build has no network, no apt and maybe no root), so without those
# packages it is skipped.
mapfile -t needed < <(make -s -C "$src" packages-BUILD packages-RUN | tr ' ' '\n')
if ! "$src/tools/install-deps" --check "${needed[@]}"; then
    echo "SKIP: make run would install packages first"
    exit 77
fi
scratch_dir work
rm -f "$build/sample.bmp"

env -u DISPLAY -u WAYLAND_DISPLAY make -s -C "$src" run BUILD="$build" > "$work/out" 2>&1
status=$?
cat "$work/out"
check "it exits with 0" test "$status" -eq 0
check "it converts the sample" test "$(stat -c %s "$build/sample.bmp")" -eq 263222
check "it says where the bitmap went" grep -q "$build/sample.bmp" "$work/out"
check "it says the window needs a display" grep -q "the window needs a display" "$work/out"
check "it built no tests" test ! -e "$build/tests/window_tests"

finish
