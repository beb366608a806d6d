#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build as a packager would (DESTDIR and PREFIX), checks the whole
# set of files, then uninstalls and checks that exactly those are gone.
set -u
src=$1
build=$2
source "$(dirname "$0")/../support/check.sh"
scratch_dir stage
id=org.rawtobmp.RawToBmp

"$src/tools/install" "$build" /usr "$stage" > /dev/null
usr=$stage/usr
stripped() { ! readelf -S "$1" | grep -q '\.symtab'; }
for program in raw2bmp raw_to_bmp; do
    check "$program is installed" test -x "$usr/bin/$program"
    check "$program is stripped" stripped "$usr/bin/$program"
done
# Distributions that carry the licence their own way turn it off.
if grep -qx 'INSTALL_LICENSE:BOOL=OFF' "$build/CMakeCache.txt"; then
    check "no licence, as the build was told" test ! -e "$usr/share/doc/raw_to_bmp"
else
    check "the licence" cmp "$usr/share/doc/raw_to_bmp/LICENSE" "$src/LICENSE"
fi
check "the manual pages" test -s "$usr/share/man/man1/raw2bmp.1" -a -s "$usr/share/man/man1/raw_to_bmp.1"
check "the AppStream data" test -s "$usr/share/metainfo/$id.metainfo.xml"
check "the completions, where bash-completion looks" \
    test -s "$usr/share/bash-completion/completions/raw2bmp" -a -s "$usr/share/bash-completion/completions/raw_to_bmp"
check "the menu entry" desktop-file-validate "$usr/share/applications/$id.desktop"
check "the icon" test -s "$usr/share/icons/hicolor/scalable/apps/$id.svg"
check "nothing outside the prefix" test "$(ls -A "$stage")" = usr

touch "$usr/bin/someone-elses"
"$src/tools/uninstall" /usr "$stage" > /dev/null
check "uninstall removes every file it installed" test "$(find "$stage" -type f)" = "$usr/bin/someone-elses"
check "and the project's own empty folder" test ! -e "$usr/share/doc/raw_to_bmp"
check "but not the folders it shares with others" test -d "$usr/share/man/man1" -a -d "$usr/bin"

# A file of someone else's in the project's folder keeps it.
"$src/tools/install" "$build" /usr "$stage" > /dev/null
mkdir -p "$usr/share/doc/raw_to_bmp" && touch "$usr/share/doc/raw_to_bmp/notes"
"$src/tools/uninstall" /usr "$stage" > /dev/null
check "a project folder that is not empty stays" test -f "$usr/share/doc/raw_to_bmp/notes"

finish
