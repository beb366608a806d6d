#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents a distribution ships are valid, and the help, the manual
# page, the shell completion and the README all name the same options.
set -u
src=$1
raw2bmp=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/check.sh"
id=org.rawtobmp.RawToBmp

lint_clean() {  # mandoc prints nothing and exits 0 when there is no warning
    local out
    out=$(mandoc -Tlint -W warning "$1" 2>&1) && [ -z "$out" ] || { echo "$out"; return 1; }
}
check "raw2bmp(1) has no mandoc warning" lint_clean "$src/docs/raw2bmp.1"
check "raw_to_bmp(1) has no mandoc warning" lint_clean "$src/docs/raw_to_bmp.1"
check "the AppStream data is valid" appstreamcli validate --no-net "$src/desktop/$id.metainfo.xml"
check "the menu entry is valid" desktop-file-validate "$src/desktop/$id.desktop"
check "the menu entry offers Open With" grep -qx "Exec=raw_to_bmp %f" "$src/desktop/$id.desktop"

"$raw2bmp" --help > "$work/help"
mandoc -Tascii "$src/docs/raw2bmp.1" | col -b > "$work/manual"
mapfile -t options < <(grep -oE '(^| )--?[a-z][a-z-]*' "$work/help" | tr -d ' ' | sort -u)
check "--help lists options" test "${#options[@]}" -ge 12
for option in "${options[@]}"; do
    check "$option is in the manual page" grep -q -- "$option\b" "$work/manual"
    check "$option is in the completion" grep -q -- "$option\b" "$src/completion/raw2bmp"
    check "$option is in the README" grep -q -- "\`$option\b" "$src/README.md"
done

complete_words() {  # complete_words WORD...: what the completion offers for the last word
    (
        source "$src/completion/raw2bmp"
        COMP_WORDS=(raw2bmp "$@")
        COMP_CWORD=$#
        _raw2bmp
        printf '%s\n' "${COMPREPLY[@]}"
    )
}
check "the completion offers long options" test "$(complete_words --out)" = "--output-dir="
mkdir "$work/scans" && touch "$work/scans/a.raw"
check "and file names after them" test "$(cd "$work" && complete_words -q scans/)" = "scans/a.raw"
check "and folders after -o" test "$(cd "$work" && complete_words -o sc)" = "scans"

finish
