#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What of the Debian packaging can be checked without building the packages
# (`make deb` builds them and runs lintian and hardening-check): every file
# the build installs goes to exactly one package, the command-line program
# links no Qt or X library, and debian/ agrees with the project.
set -u
src=$1
build=$2
raw2bmp=$3
source "$(dirname "$0")/../support/check.sh"
scratch_dir work

# What the build installs under /usr, against what the packages take. The
# licence is left out: debian/copyright carries it.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr > /dev/null
(cd "$work/stage" && find . -type f | sed 's|^\./||' | grep -v '^usr/share/doc/' | sort) > "$work/installed"
grep -hv '^#' "$src/debian/raw2bmp.install" "$src/debian/raw-to-bmp.install" | sort > "$work/packaged"
check "the packages take every file the build installs, each once" diff "$work/installed" "$work/packaged"
check "raw2bmp's package holds no file of the window's" test -z "$(grep -E 'raw_to_bmp|applications|icons|metainfo' "$src/debian/raw2bmp.install")"

# A software centre takes the AppStream data's word for what installing the
# window's package brings.
provided=$(sed -n 's|.*<binary>\(.*\)</binary>.*|usr/bin/\1|p' "$src/desktop/org.rawtobmp.RawToBmp.metainfo.xml")
check "the AppStream data names a program" test -n "$provided"
check "and only programs that the window's package holds" \
    test -z "$(grep -vxF -f "$src/debian/raw-to-bmp.install" <<< "$provided")"

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
needed "$raw2bmp" > "$work/needed"
check "raw2bmp needs the C and C++ libraries" grep -q '^libc\.so' "$work/needed"
check "and no Qt or X library" test -z "$(grep -iE 'qt|libx|xcb|libgl' "$work/needed")"

field() { sed -n "/^Package: $1\$/,/^\$/p" "$src/debian/control" | sed -n "s/^$2: //p"; }
check "raw2bmp's package depends on the libraries it links alone" \
    test "$(field raw2bmp Depends)" = '${misc:Depends}, ${shlibs:Depends}'
check "the window's package recommends raw2bmp" grep -qw raw2bmp <(field raw-to-bmp Recommends)

project_version=$(sed -n 's/^project(raw_to_bmp VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
check "debian/changelog names the project's version" \
    test "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)" = "$project_version"
# The licence's text, from its permission notice on, word for word.
sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | tr -s ' \n' ' ' > "$work/licence"
sed -n '/^License: Expat$/,/^$/{/^ /p}' "$src/debian/copyright" | sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ' \
    > "$work/copyright"
check "debian/copyright carries the licence's text" cmp "$work/licence" "$work/copyright"

finish
