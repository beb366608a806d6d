# SPDX-License-Identifier: MIT
# A small harness for the shell tests, to be sourced:
#   scratch_dir NAME               makes a fresh folder, in $NAME, removed when the test ends;
#   check DESCRIPTION COMMAND...   runs COMMAND and counts it as passed or failed;
#   finish                         prints "N passed, N failed" and exits with 1 on any failure.
# A test may redefine on_failure to report more when a check fails.

passes=0
failures=0

on_failure() { :; }

scratch_dir() {
    local path
    path=$(mktemp -d) || exit 1
    printf -v "$1" '%s' "$path"
    trap 'rm -rf -- "'"$path"'"' EXIT
}

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passes=$((passes + 1))
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
        on_failure
    fi
}

finish() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
    exit
}
