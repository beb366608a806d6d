#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# raw2bmp on a 1 MiB file system: each file converts alone, so the batch must
# too, run after run. Only root can mount the tmpfs: anyone else, or a
# machine that does not let root mount one, reports the test skipped (77).
# Usage: raw2bmp_full_disk_test.sh RAW2BMP
set -u
raw2bmp=$(realpath "$1")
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

finish
