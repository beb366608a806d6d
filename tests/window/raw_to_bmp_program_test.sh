#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program's command line, which must answer without a display.
set -u
program=$1
source "$(dirname "$0")/../support/check.sh"
scratch_dir dir

run() {  # run ARGS...: with no display at all; leaves $status, $dir/out, $dir/err
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" > "$dir/out" 2> "$dir/err"
    status=$?
}

run --help
check "--help exits with 0" test "$status" -eq 0
check "and prints the usage on stdout" grep -q '^Usage: raw_to_bmp \[OPTION\]... \[FILE\]' "$dir/out"
check "with the keys" grep -q 'Ctrl+Q closes the window' "$dir/out"

run --version
check "--version exits with 0" test "$status" -eq 0
check "and prints the version" grep -qx 'raw_to_bmp [0-9.]*' "$dir/out"

run --bogus
check "an unknown option exits with 2" test "$status" -eq 2
check "and names it" grep -qx "raw_to_bmp: unknown option '--bogus'" "$dir/err"

run a.raw b.raw
check "two files exit with 2" test "$status" -eq 2
check "and say why" grep -qx "raw_to_bmp: only one file can be opened" "$dir/err"

run -style fusion a.raw
check "Qt's options are not taken for files or unknown options" test "$status" -eq 1

run a.raw
check "no display exits with 1, not Qt's abort" test "$status" -eq 1
check "with one clear line" test "$(cat "$dir/err")" = \
    "raw_to_bmp: cannot open the display (DISPLAY is not set); use raw2bmp to convert without a window"

DISPLAY=:999 "$program" > "$dir/out" 2> "$dir/err"
status=$?
check "an unreachable display exits with 1" test "$status" -eq 1
check "and names it" test "$(cat "$dir/err")" = \
    "raw_to_bmp: cannot open the display :999; use raw2bmp to convert without a window"

"$program" --help > /dev/full 2> "$dir/err"
check "help that cannot be written fails" test $? -eq 1

finish
