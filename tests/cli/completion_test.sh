#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What raw2bmp's bash completion offers: option values after "--opt=" (split
# off by bash or not), folders after -o, and file names kept whole.
set -u
src=$1
source "$(dirname "$0")/../support/check.sh"
scratch_dir work
cd "$work" || exit 1
mkdir scans bitmaps
touch scans/a.raw scans/b.raw $'scans/two\nlines.raw' 'scans/it'\''s [1].raw' -- --notes.raw

offers() {  # offers WORD... -- what the completion offers for the last word, one per line
    (
        source "$src/completion/raw2bmp"
        COMP_WORDS=(raw2bmp "$@")
        COMP_CWORD=$#
        _raw2bmp
        printf '%s\n' "${COMPREPLY[@]}"
    )
}
offers_exactly() {  # offers_exactly EXPECTED WORD...
    local expected=$1 got
    shift
    got=$(offers "$@")
    [ "$got" = "$expected" ] || { echo "offered: $got"; return 1; }
}

check "--size= offers sizes" offers_exactly $'--size=512x512\n--size=256x256\n--size=1024x1024\n--size=640x480\n--size=auto' --size=
check "as does --size = when bash splits at '='" offers_exactly 640x480 --size = 6
check "and -s" offers_exactly 1024x1024 -s 10
check "--output-dir= offers folders" offers_exactly --output-dir=bitmaps --output-dir=bi
check "as does --output-dir = when split" offers_exactly scans --output-dir = sc
# -j takes 1 to 64 on any machine: the same offers under a fake nproc of 2
# and of 15 processors.
mkdir fake-bin
with_processors() {  # with_processors N COMMAND...: runs it where nproc says N
    printf '#!/bin/sh\necho %s\n' "$1" > fake-bin/nproc
    chmod +x fake-bin/nproc
    PATH="$work/fake-bin:$PATH" "${@:2}"
}
for processors in 2 15; do
    check "-j offers what it takes ($processors processors)" \
        with_processors "$processors" offers_exactly $'1\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19' -j 1
    check "up to 64 ($processors processors)" \
        with_processors "$processors" offers_exactly $'6\n60\n61\n62\n63\n64' --jobs = 6
done
check "--jo offers --jobs=" offers_exactly --jobs= --jo
check "--frame-g offers --frame-gap=" offers_exactly --frame-gap= --frame-g
check "after --frame-gap's value, the file" offers_exactly scans/a.raw --frame-gap 64 scans/a
check "--offset= offers auto" offers_exactly --offset=auto --offset=
check "as does --offset = when split" offers_exactly auto --offset = a
count_of() {  # count_of WORD: how many candidates the completion offers for it
    local -a all
    mapfile -d '' all < <(
        source "$src/completion/raw2bmp"
        COMP_WORDS=(raw2bmp "$1")
        COMP_CWORD=1
        _raw2bmp
        printf '%s\0' "${COMPREPLY[@]}"
    )
    echo "${#all[@]}"
}
check "a name with a newline is one candidate" test "$(count_of scans/t)" -eq 1
check "offered as it is" offers_exactly $'scans/two\nlines.raw' scans/t
check "every file in a folder is offered once" test "$(count_of scans/)" -eq 4
check "a name with quotes and brackets stays as it is" offers_exactly "scans/it's [1].raw" "scans/it'"
check "after --, a word that starts with - is a file" offers_exactly --notes.raw -- --n
check "after --, no option is offered" offers_exactly "" -- --he
check "a -- that is the value of -o ends no options" offers_exactly --help -o -- --he
for option in --stride --frame --frame-gap --format; do
    check "nor does a -- that is the value of $option" offers_exactly --help "$option" -- --he
done

finish
