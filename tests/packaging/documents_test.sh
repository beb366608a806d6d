#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The documents a distribution ships are valid, and the help, the manual
# page, the shell completion and the README all name the same options.
set -u
src=$1
raw2bmp=$2
raw_to_bmp=$3
source "$(dirname "$0")/../support/check.sh"
scratch_dir work
id=org.rawtobmp.RawToBmp

lint_clean() {  # mandoc prints nothing and exits 0 when there is no warning
    local out
    out=$(mandoc -Tlint -W warning "$1" 2>&1) && [ -z "$out" ] || { echo "$out"; return 1; }
}
check "raw2bmp(1) has no mandoc warning" lint_clean "$src/docs/raw2bmp.1"
check "raw_to_bmp(1) has no mandoc warning" lint_clean "$src/docs/raw_to_bmp.1"
check "the AppStream data is valid" appstreamcli validate --no-net "$src/desktop/$id.metainfo.xml"
# The id keeps its capitals (docs/DEVELOPMENT.md says why): the only remark
# a pedantic validation may make.
pedantic_remarks() {
    appstreamcli validate --pedantic --no-net "$src/desktop/$id.metainfo.xml" |
        grep -E '^[EWIP]: ' | grep -v ': cid-contains-uppercase-letter '
}
check "and has nothing else to remark on, pedantically" test -z "$(pedantic_remarks)"
check "and names no placeholder address" test -z "$(grep -i 'example\.\(org\|com\|net\)' "$src/desktop/$id.metainfo.xml")"
check "the menu entry is valid" desktop-file-validate "$src/desktop/$id.desktop"
check "the menu entry hands the program a file" grep -qx "Exec=raw_to_bmp %f" "$src/desktop/$id.desktop"

"$raw2bmp" --help > "$work/help"
mandoc -Tascii "$src/docs/raw2bmp.1" | col -b > "$work/manual"
# The examples at the end of the help name other programs' options (gzip -dc).
mapfile -t options < <(sed '/^Examples:/,$d' "$work/help" | grep -oE '(^| )--?[a-z][a-z-]*' | tr -d ' ' | sort -u)
check "--help lists options" test "${#options[@]}" -ge 12
for option in "${options[@]}"; do
    check "$option is in the manual page" grep -q -- "$option\b" "$work/manual"
    check "$option is in the completion" grep -q -- "$option\b" "$src/completion/raw2bmp"
    check "$option is in the README" grep -q -- "\`$option\b" "$src/README.md"
done

"$raw_to_bmp" --help > "$work/window-help"
mandoc -Tascii "$src/docs/raw_to_bmp.1" | col -b > "$work/window-manual"
mapfile -t window_options < <(grep -oE '(^| )--?[a-z][a-z-]*' "$work/window-help" | tr -d ' ' | sort -u)
check "raw_to_bmp --help lists its options" test "${#window_options[@]}" -ge 3
for option in "${window_options[@]}"; do
    # Qt's own options (-platform, -style, ...) are named as examples only.
    grep -q -- "^$option$" <(printf '%s\n' -platform -style -geometry) && continue
    check "raw_to_bmp $option is in its manual page" grep -q -- "$option\b" "$work/window-manual"
    check "raw_to_bmp $option is in its completion" grep -q -- "$option\b" "$src/completion/raw_to_bmp"
    check "raw_to_bmp $option is in the README" grep -q -- "\`$option\b" "$src/README.md"
done

complete_words() {  # complete_words PROGRAM WORD...: what the completion offers for the last word
    (
        local program=$1
        shift
        source "$src/completion/$program"
        COMP_WORDS=("$program" "$@")
        COMP_CWORD=$#
        "_$program"
        printf '%s\n' "${COMPREPLY[@]}"
    )
}
check "the completion offers long options" test "$(complete_words raw2bmp --out)" = "--output-dir="
mkdir "$work/scans" && touch "$work/scans/a.raw"
check "and file names after them" test "$(cd "$work" && complete_words raw2bmp -q scans/)" = "scans/a.raw"
check "and folders after -o" test "$(cd "$work" && complete_words raw2bmp -o sc)" = "scans"
# Every sample layout of the converter's table (its message for an unknown
# one lists them), in the help, everywhere, and offered after --format=.
mapfile -t formats < <("$raw2bmp" --format=none 2>&1 |
    sed -n "s/.*expected one of \(.*\), or 'auto'.*/\1/p" | tr -d ' ' | tr ',' '\n')
check "raw2bmp names its formats" test "${#formats[@]}" -ge 15
format_help() { sed -n '/^ *--format=NAME/,/^ *--depth/p' "$work/help" | sed '$d'; }
mapfile -t help_formats < <(format_help | grep -oE '\b(gray[a-z0-9]*|s[0-9]+[lb]e|y[0-9]+p)\b' | sort -u)
check "--help's --format names exactly those" \
    diff <(printf '%s\n' "${help_formats[@]}") <(printf '%s\n' "${formats[@]}" | sort -u)
for program in raw2bmp raw_to_bmp; do
    check "$program's completion offers exactly those, and auto, after --format=" \
        diff <(complete_words "$program" --format = "" | sort) <(printf '%s\n' "${formats[@]}" auto | sort)
done
for format in "${formats[@]}"; do
    check "format $format is in the manual page" grep -q -- "\b$format\b" "$work/manual"
    check "format $format is in the README" grep -q -- "\b$format\b" "$src/README.md"
    check "format $format is offered after --format=" \
        grep -qx -- "$format" <(complete_words raw2bmp --format = "${format:0:3}")
done
check "the depths after --depth=" test "$(complete_words raw2bmp --depth = 1)" = "16"
check "the byte orders after --endian" test "$(complete_words raw2bmp --endian b)" = "big"
check "auto after --levels=" test "$(complete_words raw2bmp --levels = a)" = "auto"
check "and auto after -s" test "$(complete_words raw2bmp -s a)" = "auto"
check "raw_to_bmp's completion offers its options" test "$(complete_words raw_to_bmp --v)" = "--version"
check "and the file" test "$(cd "$work" && complete_words raw_to_bmp scans/)" = "scans/a.raw"

# What a reader sees: no request or escape of the source left in the text
# (a ".PP" run into a line renders as words), and the sections that
# man-pages(7) names, in its order, with the page's own topics as
# subsections.
leftovers() {  # leftovers RENDERED: lines that show roff's source
    grep -nE '(^|[^[:alnum:]/_~-])\.(PP|LP|P|TP|IP|HP|SH|SS|TH|B|I|R|BR|RB|BI|IB|IR|RI|EX|EE|RS|RE|nf|fi|br|sp)([[:space:](]|$)|\\[(*fe]' "$1"
}
man_sections() { sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$1" | tr '\n' ','; }
order='NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,EXAMPLES,SEE ALSO,'
in_order() {  # in_order PAGE: its sections are man-pages(7)'s, in that order
    local sections
    sections=$(man_sections "$1")
    [[ "$order" =~ ^$(sed 's/\([^,]*\),/.*\1,/g' <<< "$sections") ]] &&
        [ -z "$(tr ',' '\n' <<< "$sections" | grep -vxF -f <(tr ',' '\n' <<< "$order"))" ] ||
        { echo "sections: $sections"; return 1; }
}
for page in raw2bmp raw_to_bmp; do
    mandoc -Tascii "$src/docs/$page.1" | col -bx > "$work/$page.txt"
    check "$page(1) renders no roff source as text" test -z "$(leftovers "$work/$page.txt")"
    check "$page(1) has man-pages(7)'s sections in its order" in_order "$src/docs/$page.1"
    check "$page(1) names raw2tiff(1)" grep -q 'raw2tiff(1)' "$work/$page.txt"
done
check "raw2bmp(1) says what LC_CTYPE and LANG change" grep -qE '^ +LC_ALL, LC_CTYPE, LANG' "$work/raw2bmp.txt"
check "and shows the progress bar" grep -qE '\[#+ +\] [0-9]+/[0-9]+' "$work/raw2bmp.txt"
check "as the README does" grep -qE '\[#+ +\] [0-9]+/[0-9]+' "$src/README.md"

# The options in one order: --help's, in the manual pages and the README.
first_long() { sed 's/\\//g' | while IFS= read -r line; do
    grep -oE -- '--[a-z][a-z-]*' <<< "$line" | head -n 1 | grep . || echo --
done; }
help_order() { sed '/^Examples:/,$d' "$1" | grep -E '^ {2,6}-' | first_long; }
manual_order() { awk '/^\.SH OPTIONS/ { f = 1; next } /^\.SH/ { f = 0 } f && prev == ".TP" { print } { prev = $0 }' "$1" | first_long; }
readme_order() { sed -n '/^## Using raw2bmp/,/^## /p' "$src/README.md" | grep -E '^\| `-' | cut -d'|' -f2 | first_long; }
help_order "$work/help" > "$work/help-order"
check "--help's options are read in order" test "$(head -n 1 "$work/help-order")" = --output-dir
check "raw2bmp(1) names the options in --help's order" diff "$work/help-order" <(manual_order "$src/docs/raw2bmp.1")
check "so does the README" diff "$work/help-order" <(readme_order)
check "raw_to_bmp(1) names the options in its --help's order" \
    diff <(help_order "$work/window-help") <(manual_order "$src/docs/raw_to_bmp.1")

# Each option's description starts in one column, or on the next line there.
description_columns() {
    sed '/^Examples:/,$d' "$1" | grep -E '^ {2,6}-' | sed -nE 's/^( +[^ ]+(, [^ ]+)?  +)[^ ].*/\1/p' |
        awk '{ print length($0) }' | sort -u
}
check "raw2bmp --help describes its options in one column" test "$(description_columns "$work/help" | wc -l)" -eq 1
check "and so does raw_to_bmp --help" test "$(description_columns "$work/window-help" | wc -l)" -eq 1

# The window opens any layout: what describes the programs to a desktop, a
# software centre or a package manager ties them to no one size.
check "the menu entry, the AppStream data and the package descriptions name no one size" \
    test -z "$(grep -n '512' "$src/desktop/$id.desktop" "$src/desktop/$id.metainfo.xml" "$src/debian/control")"
check "nor does btn_open's accessible description" \
    test -z "$(grep -n "AccessibleDescription = .*512" "$src/window/raw_to_bmp.layout")"

# The README's Requirements give each of the Makefile's lists whole.
for list in BUILD RUN TEST BENCH DEB; do
    check "the README gives the Makefile's $list list" \
        grep -qF "| \`$(make -s -C "$src" --no-print-directory "packages-$list")\` |" "$src/README.md"
done

# The examples of --help, in the manual page and the README alike.
mapfile -t examples < <(sed -n '/^Examples:/,$p' "$work/help" | sed -n 's/^  //p')
check "--help gives examples" test "${#examples[@]}" -ge 5
for example in "${examples[@]}"; do
    check "example '$example' is in the manual page" grep -qF -- "$example" <(sed 's/^ *//' "$work/raw2bmp.txt")
    check "and in the README" grep -qF -- "$example" "$src/README.md"
done

finish
