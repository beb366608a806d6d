#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make run` as a newcomer without a display meets it, from a clean build
# folder: it still converts the sample, says where the bitmap went, and that
# the window needs a display.
#
#   make_run_test.sh SRC [CACHE]    CACHE: a ccache folder kept between runs
#
# The folder is new each time; with CACHE, ccache gives back what an earlier
# run compiled from the same sources, as it would on a developer's machine,
# so that only the first run pays for the compiling.
set -u
src=$1
cache=${2:-}
source "$(dirname "$0")/../support/check.sh"
scratch_dir work

launcher=()
if [ -n "$cache" ] && command -v ccache > /dev/null; then
    # Paths under the scratch folder are hashed relative to it; the compile
    # folder's own name does not count.
    launcher=(CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_DIR="$cache"
              CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1)
fi
env -u DISPLAY -u WAYLAND_DISPLAY "${launcher[@]}" make -s -C "$src" run BUILD="$work/build" > "$work/out" 2>&1
status=$?
cat "$work/out"
check "it exits with 0" test "$status" -eq 0
check "it converts the sample" test "$(stat -c %s "$work/build/sample.bmp")" -eq 263222
check "it says where the bitmap went" grep -q "$work/build/sample.bmp" "$work/out"
check "it says the window needs a display" grep -q "the window needs a display" "$work/out"
check "it built no tests" test ! -e "$work/build/tests/window_tests"

finish
