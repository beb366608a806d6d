#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# raw2bmp on a 1 MiB file system: each file converts alone, so the batch must
# too, run after run. Only root can mount the tmpfs: anyone else, or a
# machine that does not let root mount one, reports the test skipped (77).
# Usage: raw2bmp_full_disk_test.sh RAW2BMP [RAW2BMP_WITHOUT_SANITIZERS]
# The sanitizers cannot start under an address-space limit: that case runs
# on the second program.
set -u
raw2bmp=$(realpath "$1")
plain_raw2bmp=$(realpath "${2:-$1}")
source "$(dirname "$0")/../support/check.sh"
scratch_dir dir
cd "$dir" || exit 1

head -c 262144 /dev/urandom > s1.raw
head -c 262144 /dev/urandom > s2.raw
mkdir tiny
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a 1 MiB tmpfs needs root to mount"
    exit 77
elif ! mount -t tmpfs -o size=1m raw2bmp_test tiny 2> /dev/null; then
    echo "skipped: this machine does not let root mount a tmpfs"
    exit 77
fi
trap 'umount "$dir/tiny"; rm -rf -- "$dir"' EXIT
for run in first second third; do
    "$raw2bmp" -o tiny s1.raw s2.raw 2> err
    check "two bitmaps on a 1 MiB tmpfs, $run run" test $? -eq 0 -a ! -s err
done
check "both are complete" test "$(stat -c %s tiny/s1.bmp tiny/s2.bmp | sort -u)" = 263222
check "and nothing else is there" test "$(ls -A tiny | wc -l)" -eq 2
rm tiny/*

# Ten images where three fit: the first that finds the disk full is told,
# and the rest in one line.
head -c $((10 * 262144)) /dev/urandom > cine.raw
"$raw2bmp" -j 1 -o tiny --frame=all cine.raw 2> err
check "--frame=all on a full disk fails with status 1" test $? -eq 1
check "with one line for the first image that did not fit and one for the rest" test "$(cat err)" = \
    "raw2bmp: tiny/cine-04.bmp: No space left on device
raw2bmp: and 6 more images of cine.raw"
check "three complete bitmaps" test "$(find tiny -name '*.bmp' -size 263222c | wc -l)" -eq 3
rm tiny/*
"$raw2bmp" -o tiny --frame=all cine.raw 2> err
check "on many workers too, two lines" test $? -eq 1 -a "$(wc -l < err)" -eq 2 -a \
    "$(grep -c '^raw2bmp: and [0-9]* more images of cine.raw$' err)" -eq 1
check "and no temporary name is left" test -z "$(ls -A tiny | grep -v '^cine-[0-9]*\.bmp$')"
rm tiny/* cine.raw

# Two million images: nothing is held for each, under a 64 MiB address space.
truncate -s 2000000 many.raw
prlimit --as=$((64 << 20)) "$plain_raw2bmp" -s 1x1 -o tiny --frame=all many.raw 2> err
check "--frame=all of 2000000 images runs in 64 MiB" test $? -eq 1 -a "$(wc -l < err)" -eq 2
check "and tells the images that did not fit" \
    grep -qx "raw2bmp: and $((2000000 - 1 - $(ls tiny | wc -l))) more images of many.raw" err

finish
