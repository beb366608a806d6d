#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make run` as a newcomer without a display meets it, from a clean build
# folder: it still converts the sample, says where the bitmap went, and that
# the window needs a display.
set -u
src=$1
source "$(dirname "$0")/../support/check.sh"
scratch_dir work

env -u DISPLAY -u WAYLAND_DISPLAY make -s -C "$src" run BUILD="$work/build" > "$work/out" 2>&1
status=$?
cat "$work/out"
check "it exits with 0" test "$status" -eq 0
check "it converts the sample" test "$(stat -c %s "$work/build/sample.bmp")" -eq 263222
check "it says where the bitmap went" grep -q "$work/build/sample.bmp" "$work/out"
check "it says the window needs a display" grep -q "the window needs a display" "$work/out"
check "it built no tests" test ! -e "$work/build/tests/window_tests"

finish
