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

# Build-Depends against the Makefile's lists, both ways, so that a package
# the tests come to need reaches the package build too. Left out are those
# the package build gets otherwise or does not run.
not_build_depends=(
    g++ make binutils dpkg-dev util-linux  # build-essential and the essential set
    clang-tidy cppcheck                     # the static checks of make test's checked build
    bash-completion                         # the tests source the completions themselves
    # the end-to-end tests, which the package build leaves out (-LE e2e)
    xvfb xauth openbox xdotool xclip x11-utils x11-xserver-utils imagemagick
    dbus-daemon at-spi2-core python3-gi
)
sed -n '/^Build-Depends:/,/^[^ ]/p' "$src/debian/control" | sed 's/^Build-Depends://; /^[^ ]/d' | tr ',' '\n' |
    sed 's/[[(<].*//; s/ //g; /^$/d' | grep -vx 'debhelper-compat' | sort -u > "$work/build-depends"
for list in BUILD RUN TEST; do make -s -C "$src" --no-print-directory "packages-$list"; done | tr ' ' '\n' |
    sed '/^$/d' | grep -vxF -f <(printf '%s\n' "${not_build_depends[@]}") | sort -u > "$work/test-packages"
check "the Makefile's build, run and test lists are read" test "$(wc -l < "$work/test-packages")" -ge 15
check "debian/control's Build-Depends are the packages the tests need" \
    diff "$work/test-packages" "$work/build-depends"
check "every package it leaves out is in the Makefile's lists" \
    test -z "$(printf '%s\n' "${not_build_depends[@]}" | grep -vxF -f <(make -s -C "$src" --no-print-directory packages-TEST packages-BUILD | tr ' ' '\n'))"

# A source package made from a worked-in tree holds the sources, not the
# build folders beside them (make's, make test's, debhelper's).
tree=$work/source/raw-to-bmp
products=(build/raw2bmp build-release/raw2bmp obj-x86_64-linux-gnu/raw2bmp debian/.debhelper/log
          debian/raw2bmp/usr/bin/raw2bmp debian/raw2bmp.substvars debian/files debian/debhelper-build-stamp)
for file in tests/packaging/build_test.sh "${products[@]}"; do
    mkdir -p "$(dirname "$tree/$file")" && touch "$tree/$file"
done
cp -r "$src/debian/changelog" "$src/debian/control" "$src/debian/source" "$tree/debian/"
(cd "$work/source" && dpkg-source --build raw-to-bmp > /dev/null 2>&1)
tar -tf "$work/source/"*.tar.* 2> /dev/null | sed 's|^[^/]*/||' | sort > "$work/source-files"
check "a source package holds the sources" grep -qx 'tests/packaging/build_test.sh' "$work/source-files"
check "and no build folder nor what the package build leaves" \
    test -z "$(grep -xF -f <(printf '%s\n' "${products[@]}") "$work/source-files")"

finish
