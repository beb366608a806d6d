#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What raw_to_bmp's bash completion offers: its options until "--", file
# names kept whole, and after Qt's options that take a value, that value.
set -u
src=$1
source "$(dirname "$0")/../support/check.sh"
scratch_dir work
cd "$work" || exit 1
mkdir scans
touch scans/a.raw $'scans/two\nlines.raw' -- --notes.raw xylophone.raw

candidates() {  # candidates WORD...: what is offered for the last word, NUL-separated
    (
        source "$src/completion/raw_to_bmp"
        COMP_WORDS=(raw_to_bmp "$@")
        COMP_CWORD=$#
        _raw_to_bmp
        printf '%s\0' "${COMPREPLY[@]}"
    )
}
offers_exactly() {  # offers_exactly EXPECTED WORD...: the candidates, one a line
    local expected=$1 got
    shift
    got=$(candidates "$@" | tr '\0' '\n')
    [ "$got" = "$expected" ] || { echo "offered: $got"; return 1; }
}
count_of() {  # count_of WORD...: how many candidates are offered
    local -a all
    mapfile -d '' all < <(candidates "$@")
    echo "${#all[@]}"
}

check "its options" offers_exactly --help --h
check "a name with a newline is one candidate" test "$(count_of scans/t)" -eq 1
check "offered as it is" offers_exactly $'scans/two\nlines.raw' scans/t
check "every file in a folder is offered once" test "$(count_of scans/)" -eq 2
check "after --, a word that starts with - is a file" offers_exactly --notes.raw -- --n
check "after --, no option is offered" offers_exactly "" -- --h
check "-platform is followed by a platform, not a file" offers_exactly xcb -platform x
check "-style by a style" offers_exactly fusion -style f
check "-title by a title of one's own" offers_exactly "" -title x
check "a -- that is the title ends no options" offers_exactly --help -title -- --h
check "after a value, the file" offers_exactly scans/a.raw -platform xcb scans/a
check "the layout options" offers_exactly $'--frame=\n--frame-gap=\n--format=' --f
check "nothing of its own after --frame-gap" offers_exactly "" --frame-gap ""
check "after --frame-gap's value, the file" offers_exactly scans/a.raw --frame-gap 64 scans/a
check "the formats after --format=" offers_exactly $'gray12le\ngray12be' --format = gray12
check "and after --format=, as one word" offers_exactly $'--format=y10p\n--format=y12p' --format=y
check "sizes after -s" offers_exactly auto -s a
check "byte orders after --endian" offers_exactly big --endian b
check "nothing of its own after --offset" offers_exactly "" --offset ""
check "after a layout option's value, the file" offers_exactly scans/a.raw -s 640x480 scans/a
check "a -s value is no --" offers_exactly --help -s -- --h

finish
