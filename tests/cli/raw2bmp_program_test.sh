#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the built raw2bmp as a script would: exit statuses, messages, and a
# file-size limit, which must fail one file cleanly instead of killing the run.
set -u
raw2bmp=$1
source "$(dirname "$0")/../support/check.sh"
scratch_dir dir

head -c 262144 /dev/urandom > "$dir/a.raw"
head -c 262144 /dev/urandom > "$dir/b.raw"

"$raw2bmp" "$dir/a.raw" > "$dir/out" 2> "$dir/err"
check "a good file converts with status 0" test $? -eq 0
check "and prints nothing" test ! -s "$dir/out" -a ! -s "$dir/err"
check "into a 263222-byte bitmap" test "$(stat -c %s "$dir/a.bmp")" -eq 263222

"$raw2bmp" --bogus 2> "$dir/err"
check "an unknown option exits with 2" test $? -eq 2
check "with a usage message" grep -q '^Usage: raw2bmp' "$dir/err"

"$raw2bmp" "$dir/missing.raw" "$dir/b.raw" 2> "$dir/err"
check "a failed file makes the status 1" test $? -eq 1
check "and is named on stderr" grep -qx "raw2bmp: $dir/missing.raw: No such file or directory" "$dir/err"
check "the other file still converts" test -s "$dir/b.bmp"

printf 'old' > "$dir/a.bmp"
(ulimit -f 100; exec "$raw2bmp" "$dir/a.raw") 2> "$dir/err"
check "a file-size limit fails the file with status 1" test $? -eq 1
check "and says why" grep -qx "raw2bmp: $dir/a.bmp: File too large" "$dir/err"
check "the old output is untouched" test "$(cat "$dir/a.bmp")" = old
check "no temporary file is left" test -z "$(find "$dir" -name '*.tmp')"

"$raw2bmp" --help > /dev/full 2> "$dir/err"
check "help that cannot be written fails with status 1" test $? -eq 1
check "and says why" grep -qx "raw2bmp: write error: No space left on device" "$dir/err"

"$raw2bmp" - < "$dir/b.raw" > "$dir/piped.bmp"
check "- reads standard input and writes standard output" test $? -eq 0
check "byte for byte what converting the file writes" cmp "$dir/piped.bmp" "$dir/b.bmp"

finish
