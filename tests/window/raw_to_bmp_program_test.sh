#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program's command line, which must answer without a display.
set -u
program=$1
source "$(dirname "$0")/../support/check.sh"
scratch_dir dir

mkdir -m 700 "$dir/runtime"
run() {  # run ARGS...: with no display at all; leaves $status, $dir/out, $dir/err
    env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
        XDG_RUNTIME_DIR="$dir/runtime" "$program" "$@" > "$dir/out" 2> "$dir/err"
    status=$?
}
run_with() {  # run_with VARIABLE=VALUE... -- ARGS...: the same, with these set
    local settings=()
    while [ "$1" != -- ]; do settings+=("$1"); shift; done
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
        XDG_RUNTIME_DIR="$dir/runtime" "${settings[@]}" "$program" "$@" > "$dir/out" 2> "$dir/err"
    status=$?
}
one_line() { test "$(wc -l < "$dir/err")" -eq 1; }

run --help
check "--help exits with 0" test "$status" -eq 0
check "and prints the usage on stdout" grep -q '^Usage: raw_to_bmp \[OPTION\]... \[FILE\]' "$dir/out"
check "with the keys" grep -q 'Ctrl+Q closes the window' "$dir/out"

run --version
check "--version exits with 0" test "$status" -eq 0
check "and prints the version first" grep -qx 'raw_to_bmp [0-9][0-9.]*' <(head -n 1 "$dir/out")
check "then the copyright and the licence, as GNU programs do" \
    grep -q '^Copyright (C) [0-9]* The raw_to_bmp authors\.$' "$dir/out"
check "the licence by name" grep -q '^License MIT: ' "$dir/out"

run --he
check "a long option may be shortened: --he is --help" grep -q '^Usage: raw_to_bmp' "$dir/out"
run -style fusion a.raw --vers
check "--vers is --version, after Qt's options and a file" grep -qx 'raw_to_bmp [0-9.]*' "$dir/out"

run --bogus
check "an unknown option exits with 2" test "$status" -eq 2
check "and names it" grep -qx "raw_to_bmp: unknown option '--bogus'" "$dir/err"
run -x
check "an unknown short option exits with 2" test "$status" -eq 2
check "and names it" grep -qx "raw_to_bmp: unknown option '-x'" "$dir/err"
run --help=now
check "--help with a value exits with 2" test "$status" -eq 2
check "and says why" grep -qx "raw_to_bmp: option '--help' takes no argument" "$dir/err"
run -- --help
check "after --, --help is a file" test "$status" -eq 1

run a.raw b.raw
check "two files exit with 2" test "$status" -eq 2
check "and say why" grep -qx "raw_to_bmp: only one file can be opened" "$dir/err"

run -style fusion a.raw
check "Qt's options are not taken for files or unknown options" test "$status" -eq 1

# raw2bmp's layout options, read by the same code: a bad value gets the very
# message raw2bmp gives, and good ones go on to the display.
raw2bmp_says() {  # raw2bmp_says ARGS...: raw2bmp's usage error for them, in the window's name
    "$(dirname "$program")/raw2bmp" "$@" 2>&1 > /dev/null | head -n 1 | sed 's/^raw2bmp: /raw_to_bmp: /'
}
for bad in "-s 640" "--size=0x5" "--format=gray9" "--depth=12" "--endian=middle" "--levels=9:1" \
    "--format=y10p --endian=big" "--stride=0" "--offset=-1" "--frame=0" "-s 10x10 --stride=5" \
    "--format=gray12le --levels=0:5000" \
    "--f=gray" "--s=5" "--bogus" "--sizes=5x5" "-z" "--invert=yes" "--inv=yes" \
    "-s 5x32769" "--size=auto5" "--offset=9223372036854775808" "--offset=x" "--stride=1073741825" \
    "--frame=2147483649" "--frame=last" "--format=" "--depth=16 --endian=little --format=gray" \
    "--endian=big" "--levels=0:256" "--levels=dark" "--format=s16le --levels=-40000:0" \
    "--format=auto --frame=2" "--format=auto --levels=0:9" "--format=auto --depth=8" \
    "--fram=2" "--frame-gap=-1" "--frame-gap=9223372036854775808" "--frame-gap=x" "--frame-gap="; do
    # shellcheck disable=SC2086 # the words of each case
    run $bad a.raw
    check "$bad exits with 2" test "$status" -eq 2
    # shellcheck disable=SC2086
    check "with raw2bmp's message" test "$(head -n 1 "$dir/err")" = "$(raw2bmp_says $bad a.raw)"
done
for missing in "-s" "--size" "--si" "--offset" "--stride" "--frame" "--format" "--depth" "--endian" \
    "--levels" "--lev" "--frame-gap"; do
    run "$missing"
    check "$missing without its value exits with 2" test "$status" -eq 2
    check "with raw2bmp's message" test "$(head -n 1 "$dir/err")" = "$(raw2bmp_says "$missing")"
done
run --frame=all a.raw
check "--frame=all exits with 2" test "$status" -eq 2
check "and names it" grep -q "^raw_to_bmp: '--frame=all' " "$dir/err"
run -s 640x480 --format=gray16be
check "layout options without a file exit with 2" test "$status" -eq 2
run -s
check "-s without its value exits with 2" test "$status" -eq 2
check "and says so" grep -qx "raw_to_bmp: option '-s' requires an argument" "$dir/err"
run --levels
check "--levels without its value, too" grep -qx "raw_to_bmp: option '--levels' requires an argument" "$dir/err"
for good in "-s 640x480 --format=gray16be" "-s auto" "--size=33x7 --offset=5 --stride=40 --frame=2 --frame-gap=9223372036854775807" \
    "--depth=16 --endian=big --levels=auto --invert" "-s640x480 --format=auto"; do
    # shellcheck disable=SC2086
    run $good a.raw
    check "$good is taken, and the window needs a display" test "$status" -eq 1
done

# No platform can start: status 1 and one line, saying what Qt tried and
# where to turn, never Qt's abort and its advice to reinstall.
no_window() {  # no_window DESCRIPTION PATTERN VARIABLE=VALUE... -- ARGS...
    local what=$1 pattern=$2
    shift 2
    run_with "$@"
    check "$what exits with 1" test "$status" -eq 1
    check "in one line" one_line
    check "that says what was tried ($pattern)" grep -q "^raw_to_bmp: .*$pattern" "$dir/err"
    check "and where to turn" grep -q '; use raw2bmp to convert without a window$' "$dir/err"
}
no_window "no display" 'could not connect to display' -- a.raw
no_window "an unreachable display" 'display :999' DISPLAY=:999 --
no_window "a Wayland session without a compositor" 'wl_display.*; could not connect to display' \
    WAYLAND_DISPLAY=no-such-socket -- a.raw
no_window "a Wayland session type" 'wl_display.*; could not connect to display' XDG_SESSION_TYPE=wayland -- a.raw
no_window "QT_QPA_PLATFORM=wayland without a compositor" 'wl_display' QT_QPA_PLATFORM=wayland -- a.raw
for bogus in "QT_QPA_PLATFORM=bogus --" "-- -platform bogus"; do
    # shellcheck disable=SC2086 # the words of each case
    no_window "an unknown platform ($bogus)" 'plugin "bogus".*plugins are: .*xcb' $bogus a.raw
done
no_window "a list of platforms" '"bogus".*; could not connect to display' "QT_QPA_PLATFORM=bogus;xcb" -- a.raw

"$program" --help > /dev/full 2> "$dir/err"
check "help that cannot be written fails" test $? -eq 1

finish
