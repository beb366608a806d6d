#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real raw_to_bmp, used as a person uses it: on its own X server (Xvfb)
# with a window manager, driven by mouse clicks and key presses through
# xdotool, with Qt's real file dialog and real error boxes. The program runs
# as an unprivileged user, as people run it, so permission errors are real.
# The weston case runs it instead on a headless Wayland compositor, with no X
# display at all.
#
#   tests/e2e/e2e.sh CASE BUILD_DIR
#
# CASE: convert, unicode, latin1, cancel, errors, startfile, fifo, dialogfolder, importdialog, layout, frames, weston,
#       cancelread, zoomfit, scale2x, scale1.5x
#
# Set E2E_SCREENSHOT=FILE to keep a picture of the window after the convert case.
set -u

case_name=$1
build=$(realpath "$2")
timeout_s=15

# A packager's machine may lack the tools; CTest then counts the case skipped.
tools=(Xvfb xdotool openbox)
[ "$case_name" = weston ] && tools=(weston)
# The layout and cancelread cases read the status line as a screen reader does.
case $case_name in layout | cancelread) tools+=(dbus-daemon /usr/libexec/at-spi-bus-launcher) ;; esac
for tool in "${tools[@]}"; do
    if ! command -v "$tool" > /dev/null; then
        echo "skipped: $tool is not installed (make test installs it)"
        exit 77
    fi
done

work=$(mktemp -d /tmp/raw_to_bmp_e2e.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/home" "$work/data" "$work/shots" "$build/e2e"
chmod 700 "$work/home"
pids=()
app_pid=
program_env=()  # more of the program's environment, for a case that needs it
preload_env=()  # libraries for the program alone to preload
source "$(dirname "$0")/../support/check.sh"

# ---- Users and files ----

if [ "$(id -u)" -eq 0 ]; then
    # Root ignores permission bits; the program runs as nobody instead.
    chown nobody "$work/home" "$work/data"
    chmod 700 "$work/home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    as_user=()
fi
data=$work/data

# The program under test is build/raw_to_bmp itself, unless the build lies
# where that user cannot reach it; then a copy of it.
program=$build/raw_to_bmp
if ! "${as_user[@]}" test -x "$program"; then
    mkdir "$work/bin"
    cp "$program" "$work/bin/"
    program=$work/bin/raw_to_bmp
fi

make_chart() {  # make_chart PATH: the test chart, whose top and bottom rows differ
    "$build/tools/make_sample" "$1"
}

# The bitmap of a 512 x 512 raw image, laid out here from the format's
# definition, field by field, with nothing of the program's own code: a
# 14-byte file header, a 40-byte info header, 256 grey palette entries, and
# the rows bottom-up. The raw file is padded with white or cut to size.
reference_bmp() {  # reference_bmp RAW OUT
    python3 - "$1" "$2" << 'EOF'
import struct, sys
width = height = 512
pixels = open(sys.argv[1], 'rb').read()[:width * height].ljust(width * height, b'\xff')
rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
palette = b''.join(struct.pack('<BBBB', i, i, i, 0) for i in range(256))
offset = 14 + 40 + len(palette)
info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 0, width * height, 0, 0, 256, 0)
header = struct.pack('<2sIHHI', b'BM', offset + width * height, 0, 0, offset)
open(sys.argv[2], 'wb').write(header + info + palette + b''.join(reversed(rows)))
EOF
}

# ---- Reporting ----

on_failure() {  # what the display looked like when a check failed
    if [ -z "${DISPLAY:-}" ]; then
        echo "  the program said:"
        sed 's/^/    /' "$work/program.log" 2> /dev/null | grep -v '^ *\[' | head -n 20
        return
    fi
    local shot=$build/e2e/$case_name-failure-$failures.png
    import -display "$DISPLAY" -window root "$shot" 2> /dev/null
    echo "  windows on the display:"
    xdotool search --name '.' getwindowname %@ 2> /dev/null | sort | sed 's/^/    /'
    echo "  screenshot saved as $shot"
}

# ---- The display and the program ----

cleanup() {
    local pid
    for pid in "$app_pid" "${pids[@]}"; do
        [ -n "$pid" ] && kill "$pid" 2> /dev/null
    done
    wait 2> /dev/null
    [ -n "${E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for DESCRIPTION COMMAND...: polls until COMMAND succeeds
    local what=$1 deadline=$((SECONDS + timeout_s))
    shift
    until "$@" > /dev/null 2>&1; do
        if ((SECONDS >= deadline)); then
            echo "timed out waiting for $what"
            return 1
        fi
        sleep 0.05
    done
}

screen_size=1280x1024  # a case may choose another before the display starts
[ "$case_name" = scale2x ] && screen_size=1600x1200

start_display() {
    # -displayfd picks a free display number and tells it once listening.
    Xvfb -displayfd 3 -screen 0 "${screen_size}x24" -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    pids+=($!)
    wait_for "Xvfb" test -s "$work/display" || exit 1
    export DISPLAY=:$(cat "$work/display")
    openbox --sm-disable > "$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_for "the window manager" wm_ready || exit 1
    # Xvfb's keyboard has no keys for letters beyond ASCII. Give them spare
    # keys before the program starts, so that typing them is plain typing.
    xmodmap -e "keycode 200 = Udiaeresis" -e "keycode 201 = idiaeresis" -e "keycode 202 = oslash" \
        -e "keycode 203 = eacute" -e "keycode 204 = U2603"
    # The first key sent to this display has openbox drop its key bindings
    # and take them again; an F4 sent meanwhile would go to the window, and
    # alt+F4 close nothing. A key before any window gets that over with.
    xdo key --clearmodifiers shift
}

wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

# xdotool, bounded: an action that never completes fails instead of hanging.
xdo() {
    timeout "$timeout_s" xdotool "$@"
}

window_id() {  # window_id TITLE: the visible window with exactly this title
    xdo search --sync --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1
}

# The error boxes carry the application's name as the menus show it.
box_title="Raw to BMP"

window_gone() {
    [ -z "$(xdo search --onlyvisible --name "^$1\$" 2> /dev/null)" ]
}

# Conditions for wait_for, looked at afresh each time it asks.
window_shown() {  # window_shown TITLE
    [ -n "$(window_id "$1")" ]
}

title_is() {  # title_is TITLE: the main window's title, now
    [ "$(xdotool getwindowname "$form")" = "$1" ]
}

clipboard_has_text() {
    [ -n "$(xclip -selection clipboard -o 2> /dev/null)" ]
}

launch_program() {  # launch_program [ARG]...: starts it and finds its window, as $form
    (cd "$work/home" && exec "${as_user[@]}" env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM \
        HOME="$work/home" XDG_RUNTIME_DIR="$work/home" DISPLAY="$DISPLAY" "${program_env[@]}" "${preload_env[@]}" \
        "$program" "$@") \
        > "$work/program.log" 2>&1 &
    app_pid=$!
    # Once a file is open the title names it first: "chart.raw — Form1".
    form=$(window_id '(.* — )?Form1')
    if [ -z "$form" ]; then
        echo "the window Form1 did not appear; the program said:"
        sed 's/^/    /' "$work/program.log"
        on_failure
        exit 1
    fi
}

start_program() {  # start_program [ARG]...: launched, active and drawn
    launch_program "$@"
    xdo windowactivate --sync "$form"
    wait_for "the window to be drawn" drawn
}

program_ended() { ! kill -0 "$app_pid" 2> /dev/null; }

colour_at() {  # colour_at X Y: the colour the screen shows there
    import -window root -crop "1x1+$1+$2" +repage ppm:- | convert ppm:- -format '%[pixel:p{0,0}]' info:
}

colour_is() {  # colour_is X Y COLOUR: the screen shows COLOUR there, now
    [ "$(colour_at "$1" "$2")" = "$3" ]
}

# Drawn: the empty preview is all one colour, that of a point of the form
# that no control covers (below the status line), and that is not the
# colour of the bare screen (its bottom-right corner), which is what the
# window shows until Qt paints it.
drawn() {
    local x y
    read -r x y < <(form_origin)
    grab_preview "$work/shots/drawn.ppm"
    local form_colour
    form_colour=$(colour_at $((x + 800)) $((y + 620)))
    [ "$form_colour" != "$(colour_at $((${screen_size%x*} - 1)) $((${screen_size#*x} - 1)))" ] &&
        [ "$(convert "$work/shots/drawn.ppm" -unique-colors -format '%w %[pixel:p{0,0}]' info:)" = "1 $form_colour" ]
}

click() {  # click X Y: a left click at the form's client coordinates
    xdo windowactivate --sync "$form" mousemove --window "$form" "$1" "$2" click 1
}
# The middle of a component, from the stored layout the program is built from.
layout_centre() {  # layout_centre NAME: prints X Y
    awk -v name="$1" '
        $1 == "object" { inside = ($2 == name ":") }
        inside && $1 == "Left" { left = $3 }
        inside && $1 == "Top" { top = $3 }
        inside && $1 == "Width" { width = $3 }
        inside && $1 == "Height" { height = $3 }
        END { if (width == "") exit 1; print int(left + width / 2), int(top + height / 2) }
    ' "$(dirname "$0")/../../window/raw_to_bmp.layout"
}
read -r open_x open_y < <(layout_centre btn_open)
read -r trans_x trans_y < <(layout_centre btn_trans)
click_open() { click "$open_x" "$open_y"; }
click_trans() { click "$trans_x" "$trans_y"; }

choose_in_dialog() {  # choose_in_dialog PATH: types the path into the open dialog
    local dialog attempt
    dialog=$(window_id Open)
    [ -n "$dialog" ] || return 1
    # The dialog's completer may take the Return, or a loaded display drop a
    # typed character: a person would type the name again, and so does this.
    for attempt in 1 2; do
        xdo windowactivate --sync "$dialog" key --clearmodifiers ctrl+a BackSpace
        xdo windowactivate --sync "$dialog" type --delay 2 -- "$1"
        xdo key --clearmodifiers Return
        wait_for "the dialog to close" window_gone Open && return 0
    done
    return 1
}

open_file() {  # open_file PATH: btn_open, then PATH in the real dialog
    click_open
    choose_in_dialog "$1"
}

# Reads the error box through Ctrl+C, dismisses it with Enter, and prints
# its message; fails when no box appears.
read_error_box() {
    local box
    box=$(window_id "$box_title")
    [ -n "$box" ] || return 1
    xclip -selection clipboard -i < /dev/null
    xdo windowactivate --sync "$box" key --clearmodifiers ctrl+c
    wait_for "the message on the clipboard" clipboard_has_text
    xclip -selection clipboard -o
    xdo key --clearmodifiers Return
    wait_for "the error box to close" window_gone "$box_title"
}

# The preview area's top-left 512 x 512 pixels, as the display shows them,
# cut out as they are grabbed and kept uncompressed: the grabs are many.
grab_preview() {  # grab_preview OUT.ppm
    local x y
    read -r x y < <(form_origin)
    import -window root -crop "512x512+$x+$y" +repage "$1"
}

form_origin() {  # prints X Y: where the form's client area lies on the screen
    xwininfo -id "$form" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF } END { print x, y }'
}

same_picture() {  # same_picture A B: no pixel differs
    local differing
    differing=$(compare -metric AE "$1" "$2" null: 2>&1)
    [ "$differing" = 0 ] || { echo "  $differing pixels differ"; return 1; }
}

preview_is() {  # preview_is PNG: the preview shows exactly that picture
    grab_preview "$work/shots/now.ppm"
    same_picture "$work/shots/now.ppm" "$1"
}

preview_top_is() {  # preview_top_is PPM: the preview's top 512 x 480 pixels are exactly that picture
    local x y
    read -r x y < <(form_origin)
    import -window root -crop "512x480+$x+$y" +repage "$work/shots/top.ppm"
    same_picture "$work/shots/top.ppm" "$1"
}

shows_bitmap() {  # shows_bitmap BMP: the preview shows it upright, at natural size, at the top-left
    grab_preview "$work/shots/preview.ppm"
    same_picture "$work/shots/preview.ppm" "$1"
}

close_program() {
    xdo windowactivate --sync "$form" key --clearmodifiers alt+F4
    wait "$app_pid"
    local status=$?
    app_pid=
    check "closing the window ends the program with status 0" test "$status" -eq 0
}

# ---- The cases ----

case_convert() {
    make_chart "$data/chart.raw"
    reference_bmp "$data/chart.raw" "$work/expected.bmp"
    start_program

    check "the path typed into the real dialog is opened" open_file "$data/chart.raw"
    click_trans
    check "the bitmap stands next to the raw file" wait_for "chart.bmp" test -s "$data/chart.bmp"
    check "it is byte-exact" cmp "$data/chart.bmp" "$work/expected.bmp"
    check "the preview shows it at the window's top-left, upright, at natural size" \
        wait_for "the preview" shows_bitmap "$work/expected.bmp"
    if [ -n "${E2E_SCREENSHOT:-}" ]; then
        import -frame -window "$form" "$E2E_SCREENSHOT"
        echo "screenshot: $E2E_SCREENSHOT"
    fi
    close_program
}

case_unicode() {
    mkdir "$data/my scans"
    chown --reference="$data" "$data/my scans"
    local source="$data/my scans/Ünïcødé ☃ scan.raw"
    make_chart "$source"
    reference_bmp "$source" "$work/expected.bmp"
    start_program

    check "a path with spaces and non-ASCII letters goes through the dialog" open_file "$source"
    click_trans
    check "and converts beside it" wait_for "the bitmap" test -s "$data/my scans/Ünïcødé ☃ scan.bmp"
    check "byte-exact" cmp "$data/my scans/Ünïcødé ☃ scan.bmp" "$work/expected.bmp"
    close_program
}

# Latin-1 "café": bytes that are no UTF-8, which Qt's own names cannot carry.
case_latin1() {
    local source=$data/caf$'\351'.raw
    make_chart "$source"
    reference_bmp "$source" "$work/expected.bmp"
    start_program "$source"

    check "the title quotes the name as raw2bmp does" \
        test "$(xdotool getwindowname "$form")" = "'caf'\$'\\351''.raw' — Form1"
    click_trans
    check "the bitmap stands beside it, under the same bytes" wait_for "the bitmap" test -s "$data/caf"$'\351'.bmp
    check "byte-exact" cmp "$data/caf"$'\351'.bmp "$work/expected.bmp"
    check "and is shown" wait_for "the preview" shows_bitmap "$work/expected.bmp"
    close_program
}

case_cancel() {
    make_chart "$data/chart.raw"
    start_program
    grab_preview "$work/shots/before.ppm"
    ls -A "$data" > "$work/files-before"

    click_open
    check "the dialog opens" test -n "$(window_id Open)"
    xdo key --clearmodifiers Escape
    check "Escape cancels it" wait_for "the dialog to close" window_gone Open
    # The area under the closed dialog is drawn again a moment later.
    check "the preview is unchanged" wait_for "the preview" preview_is "$work/shots/before.ppm"
    check "no file is written" diff <(ls -A "$data") "$work/files-before"
    # Nothing was chosen, so converting still has nothing to convert.
    click_trans
    check "and no raw image counts as opened" \
        test "$(read_error_box)" = "No raw image has been opened yet."
    check "still no file is written" diff <(ls -A "$data") "$work/files-before"
    close_program
}

case_errors() {
    make_chart "$data/locked.raw"
    chmod 000 "$data/locked.raw"
    mkdir "$work/readonly"
    make_chart "$work/readonly/scan.raw"
    chmod 555 "$work/readonly"
    make_chart "$data/good.raw"
    reference_bmp "$data/good.raw" "$work/expected.bmp"
    start_program

    click_open
    choose_in_dialog "$data/locked.raw"
    check "an unreadable file gets an error box naming it" \
        test "$(read_error_box)" = "Cannot read $data/locked.raw: Permission denied."

    open_file "$work/readonly/scan.raw"
    click_trans
    check "a directory that cannot be written gets an error box naming the output path" \
        test "$(read_error_box)" = "Cannot write $work/readonly/scan.bmp: Permission denied."
    check "nothing is left in that directory" test "$(ls -A "$work/readonly")" = scan.raw

    check "the window carries on: the next good file opens" open_file "$data/good.raw"
    click_trans
    check "and converts byte-exact" wait_for "good.bmp" cmp "$data/good.bmp" "$work/expected.bmp"
    check "and is shown" wait_for "the preview" shows_bitmap "$work/expected.bmp"
    close_program
}

case_startfile() {
    make_chart "$data/chart.raw"
    reference_bmp "$data/chart.raw" "$work/expected.bmp"
    start_program "$data/chart.raw"

    click_trans
    check "the file given at start is open: one click on btn_trans writes it" \
        wait_for "chart.bmp" test -s "$data/chart.bmp"
    check "byte-exact" cmp "$data/chart.bmp" "$work/expected.bmp"
    check "and shows it" wait_for "the preview" shows_bitmap "$work/expected.bmp"
    local class
    class=$(xprop -id "$form" WM_CLASS | sed 's/.*", "\(.*\)"$/\1/')
    check "the window's class is the desktop entry's StartupWMClass" \
        grep -qx "StartupWMClass=$class" "$(dirname "$0")/../../desktop/org.rawtobmp.RawToBmp.desktop"
    check "the title names the open file" test "$(xdotool getwindowname "$form")" = "chart.raw — Form1"
    close_program
}

case_fifo() {
    mkfifo -m 644 "$data/pipe.raw"
    launch_program "$data/pipe.raw"

    local box
    box=$(window_id "$box_title")
    check "a FIFO given at start gets an error box at once, with no writer" test -n "$box"
    check "the box stands over the window" \
        test "$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')" = "$(printf '0x%x' "$form")"
    check "and says why" test "$(read_error_box)" = "Cannot read $data/pipe.raw: it is not a regular file."
    xdo windowactivate --sync "$form" key --clearmodifiers ctrl+q
    check "Ctrl+Q is answered afterwards" wait_for "the program to end" program_ended
    wait "$app_pid"
    check "with status 0" test $? -eq 0
    app_pid=
}

case_dialogfolder() {
    mkdir "$data/scans"
    chown --reference="$data" "$data/scans"
    make_chart "$data/scans/x.raw"
    make_chart "$data/scans/y.raw"
    reference_bmp "$data/scans/y.raw" "$work/expected.bmp"
    # Started elsewhere, so that only the dialog's folder can hold y.raw.
    start_program "$data/scans/x.raw"

    xdo windowactivate --sync "$form" key --clearmodifiers ctrl+o
    check "Ctrl+O opens the dialog" test -n "$(window_id Open)"
    check "which starts in the folder of the command line's file: a bare name there opens" choose_in_dialog y.raw
    check "the title names it" wait_for "the title" title_is "y.raw — Form1"
    xdo key --clearmodifiers Return
    check "the focus is on btn_trans: Return converts" wait_for "y.bmp" test -s "$data/scans/y.bmp"
    check "byte-exact" cmp "$data/scans/y.bmp" "$work/expected.bmp"
    close_program
}

# A 640 x 480 gray16be photograph, with no size in its name and with one:
# the import dialog asks, Return takes its guess, and btn_trans writes what
# raw2bmp writes with the options --probe gives. Escape leaves the file open
# before, its title and its bitmap as they were.
case_importdialog() {
    local camera=/usr/lib/python3/dist-packages/skimage/data/camera.png
    if [ ! -f "$camera" ]; then
        echo "skipped: $camera is missing (make test installs python3-skimage)"
        exit 77
    fi
    mkdir "$work/expected"
    # AT-SPI's state 16 is "modal".
    hears_modal_dialog() { heard --states | grep -Eq '^dialog: Open raw image states=([0-9]+,)*16(,|$)'; }
    hears_format_list() { heard | grep -qx 'combo box: Format'; }
    start_screen_reader_bus
    local name options
    for name in dump.bin photo_640x480.raw; do
        convert "$camera" -resize '640x480!' -depth 16 -endian MSB "gray:$data/$name"
        cp "$data/$name" "$work/expected/$name"
        # raw2bmp's own guess, and its bitmap with those options.
        options=$("$build/raw2bmp" --probe "$work/expected/$name" | sed -n 's/^[^:]*: \(.*\) (sure)$/\1/p')
        check "raw2bmp is sure of $name" test -n "$options"
        # shellcheck disable=SC2086 # the options' words
        "$build/raw2bmp" $options "$work/expected/$name"
        launch_program "$data/$name"
        check "the dialog asks about $name" wait_for "the dialog" window_shown 'Open raw image'
        if [ "$name" = dump.bin ]; then
            check "screen readers hear a modal dialog" wait_for "the dialog on AT-SPI" hears_modal_dialog
            check "the format list is named Format" hears_format_list
        fi
        xdo windowactivate --sync "$(window_id 'Open raw image')" key --clearmodifiers Return
        check "Return takes the guess" wait_for "the dialog to close" window_gone 'Open raw image'
        check "the title names the file" wait_for "the title" window_shown "$name — Form1"
        form=$(window_id "$name — Form1")
        click_trans
        check "btn_trans writes the bitmap" wait_for "the bitmap" test -s "$data/${name%.*}.bmp"
        check "byte-identical to raw2bmp's with $options" cmp "$data/${name%.*}.bmp" "$work/expected/${name%.*}.bmp"
        close_program
    done

    make_chart "$data/chart.raw"
    reference_bmp "$data/chart.raw" "$work/chart.bmp"
    start_program "$data/chart.raw"
    check "a 262144-byte file opens with no question" \
        test "$(xdotool getwindowname "$form")" = "chart.raw — Form1"
    rm -f "$data/dump.bmp"
    open_file "$data/dump.bin"
    check "another file asks" wait_for "the dialog" window_shown 'Open raw image'
    xdo windowactivate --sync "$(window_id 'Open raw image')" key --clearmodifiers Escape
    check "Escape closes the dialog" wait_for "the dialog to close" window_gone 'Open raw image'
    check "the title is as it was" test "$(xdotool getwindowname "$form")" = "chart.raw — Form1"
    click_trans
    check "the file open before is still the one converted" wait_for "chart.bmp" test -s "$data/chart.bmp"
    check "byte-exact" cmp "$data/chart.bmp" "$work/chart.bmp"
    check "and nothing was written for the file not opened" test ! -e "$data/dump.bmp"
    close_program
}

# A session bus of the user's own, on which Qt offers the window to screen
# readers (AT-SPI), as on a desktop with one running.
start_screen_reader_bus() {
    "${as_user[@]}" env HOME="$work/home" XDG_RUNTIME_DIR="$work/home" \
        dbus-daemon --session --fork --print-address=3 --print-pid=4 3> "$work/bus" 4> "$work/bus.pid"
    wait_for "the session bus" test -s "$work/bus.pid" || exit 1
    pids+=("$(cat "$work/bus.pid")")
    program_env=(DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
}

# Python that connects to the accessibility bus, as a screen reader does,
# as `bus`: the start of the scripts below.
accessibility_bus() {
    cat << 'EOF'
from gi.repository import Gio, GLib
session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
address = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None,
                            GLib.VariantType('(s)'), 0, 5000, None).unpack()[0]
bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
EOF
}

# The status line as a screen reader hears it: the accessible name of the
# window's label, read over AT-SPI with nothing of the program's own.
status_line() {
    heard | sed -n 's/^label: //p'
}

# What a screen reader hears of the program's windows over AT-SPI: a line
# "ROLE: NAME" for each object, its states after " states=" with --states.
heard() {
    { accessibility_bus; cat << 'EOF'; } | "${as_user[@]}" env HOME="$work/home" "${program_env[@]}" /usr/bin/python3 - "$@"
import sys
def call(name, path, method, interface='org.a11y.atspi.Accessible', arguments=None):
    return bus.call_sync(name, path, interface, method, arguments, None, 0, 5000, None).unpack()
def walk(name, path, depth):
    accessible_name = call(name, path, 'Get', 'org.freedesktop.DBus.Properties',
                           GLib.Variant('(ss)', ('org.a11y.atspi.Accessible', 'Name')))[0]
    line = call(name, path, 'GetRoleName')[0] + ': ' + accessible_name.replace('\n', ' ')
    if '--states' in sys.argv:
        words = call(name, path, 'GetState')[0]
        line += ' states=' + ','.join(str(bit) for bit in range(64) if (words[0] | words[1] << 32) >> bit & 1)
    print(line)
    if depth < 4:
        for child in call(name, path, 'GetChildren')[0]:
            walk(*child, depth + 1)
for application in call('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root', 'GetChildren')[0]:
    walk(*application, 0)
EOF
}

# Listens as a screen reader does to the text changes the window tells,
# until killed, writing what each says to OUT, one line each. Started with
# &, it becomes the listening process itself, so that $! is the one to kill:
# a shell around a pipeline would die and leave the listener running.
listen_to_text_changes() {  # listen_to_text_changes OUT
    { accessibility_bus; cat << 'EOF'; } > "$work/listen.py"
import sys
out = open(sys.argv[1], 'w', encoding='utf-8')
def changed(connection, sender, path, interface, signal, parameters):
    kind, start, length, data = parameters.unpack()[:4]
    out.write(repr(kind) + ' ' + repr(data) + '\n')
    out.flush()
bus.signal_subscribe(None, 'org.a11y.atspi.Event.Object', 'TextChanged', None, None, 0, changed)
# Told of a listener, the window sends these events.
bus.call_sync('org.a11y.atspi.Registry', '/org/a11y/atspi/registry', 'org.a11y.atspi.Registry', 'RegisterEvent',
              GLib.Variant('(s)', ('object:text-changed',)), None, 0, 5000, None)
out.write('listening\n')
out.flush()
GLib.MainLoop().run()
EOF
    exec "${as_user[@]}" env HOME="$work/home" "${program_env[@]}" /usr/bin/python3 "$work/listen.py" "$1"
}

# No screen reader listens to any event, as the registry has it.
no_event_listeners() {
    { accessibility_bus; cat << 'EOF'; } | "${as_user[@]}" env HOME="$work/home" "${program_env[@]}" /usr/bin/python3 -
import sys
listeners = bus.call_sync('org.a11y.atspi.Registry', '/org/a11y/atspi/registry', 'org.a11y.atspi.Registry',
                          'GetRegisteredEvents', None, None, 0, 5000, None).unpack()[0]
sys.exit(1 if listeners else 0)
EOF
}

status_is() {  # status_is TEXT
    [ "$(status_line)" = "$1" ]
}

# Once the import dialog has been made, its labels are heard too.
status_among_labels() {  # status_among_labels TEXT
    status_line | grep -qxF -- "$1"
}

# raw2bmp's layout options on the command line: the file opens at them, and
# converts to the very bitmap raw2bmp writes with them. The pixel under the
# pointer is then told in the status line.
case_layout() {
    # 640 x 480 gray16be, no size in the name: sample (x, y) is (97x + 331y) mod 65536.
    python3 - "$data/dump.bin" << 'EOF'
import struct, sys
open(sys.argv[1], 'wb').write(b''.join(struct.pack('>H', (97 * x + 331 * y) % 65536)
                                      for y in range(480) for x in range(640)))
EOF
    # The readout at (120, 37), worked out here: gray16be's levels are the
    # image's own lowest and highest sample.
    local expected
    expected=$(python3 - << 'EOF'
samples = [(97 * x + 331 * y) % 65536 for y in range(480) for x in range(640)]
low, high = min(samples), max(samples)
value = (97 * 120 + 331 * 37) % 65536
print(f'x 120, y 37: sample {value}, grey {((value - low) * 510 + (high - low)) // (2 * (high - low))}')
EOF
)
    mkdir "$work/raw2bmp"
    cp "$data/dump.bin" "$work/raw2bmp/dump.bin"
    "$build/raw2bmp" -q -s 640x480 --format=gray16be "$work/raw2bmp/dump.bin"
    start_screen_reader_bus
    start_program -s 640x480 --format=gray16be "$data/dump.bin"

    check "the title names the file" test "$(xdotool getwindowname "$form")" = "dump.bin — Form1"
    check "the status line says how it was read" \
        wait_for "the status line" status_is "Opened dump.bin as 640 × 480, gray16be."
    # What a screen reader is told of the change, as it happens.
    listen_to_text_changes "$work/home/events" &
    local listener=$!
    pids+=("$listener")
    wait_for "the listener" grep -q listening "$work/home/events"
    # The window learns of the listener from the registry in its own time
    # and shows no sign of it, so it is given a moment.
    sleep 0.5
    click_trans
    check "btn_trans writes the bitmap beside it" wait_for "dump.bmp" test -s "$data/dump.bmp"
    check "the very bytes raw2bmp writes with the same options" cmp "$data/dump.bmp" "$work/raw2bmp/dump.bmp"
    check "screen readers hear the new message" wait_for "the message" status_is "Wrote dump.bmp beside dump.bin."
    kill "$listener"
    # While one listens, Qt holds a copy of each key press until the
    # registry answers, and never frees one still held when the program
    # ends: alt+F4 would then end a checked build with a leak.
    wait_for "the listener to be gone" no_event_listeners || exit 1
    check "and are told of no paragraph separator where it wraps" test "$(grep -c '\\u2029' "$work/home/events")" = 0
    xdo mousemove --window "$form" 120 37
    check "the pointer over the preview: its pixel in the status line ($expected)" \
        wait_for "the readout" status_is "$expected"
    xdo mousemove --window "$form" 800 500
    check "away from the preview: the message again" \
        wait_for "the message" status_is "Wrote dump.bmp beside dump.bin."
    close_program
}

# A capture of 20 frames, 640 x 480 gray16le: Page Down four times steps to
# the fifth, and btn_trans writes it as raw2bmp --frame=all names and
# writes it, byte for byte.
case_frames() {
    python3 - "$data/cine.raw" << 'EOF'
import struct, sys
open(sys.argv[1], 'wb').write(b''.join(struct.pack('<H', (x * (k + 3) + y * 7 + k * 1000) % 60000)
                                      for k in range(20) for y in range(480) for x in range(640)))
EOF
    mkdir "$work/raw2bmp"
    cp "$data/cine.raw" "$work/raw2bmp/cine.raw"
    "$build/raw2bmp" -q -s 640x480 --format=gray16le --frame=all "$work/raw2bmp/cine.raw"
    start_program -s 640x480 --format=gray16le "$data/cine.raw"

    check "the title says which frame of how many" wait_for "the title" title_is "cine.raw — frame 1 of 20 — Form1"
    local step
    for step in 1 2 3 4; do
        xdo windowactivate --sync "$form" key --clearmodifiers Next
    done
    check "Page Down four times shows the fifth" wait_for "the title" title_is "cine.raw — frame 5 of 20 — Form1"
    check "and writes nothing" test "$(ls "$data")" = cine.raw
    convert "$work/raw2bmp/cine-05.bmp" -crop 512x480+0+0 +repage "$work/shots/frame5.ppm"
    check "the preview shows it as its bitmap will be" wait_for "the preview" preview_top_is "$work/shots/frame5.ppm"
    click_trans
    check "btn_trans writes it as cine-05.bmp" wait_for "cine-05.bmp" test -s "$data/cine-05.bmp"
    check "the very bytes raw2bmp --frame=all writes" cmp "$data/cine-05.bmp" "$work/raw2bmp/cine-05.bmp"
    check "and no other bitmap" test "$(ls "$data" | tr '\n' ' ')" = "cine-05.bmp cine.raw "
    close_program
}

# No X server at all: a headless weston with its own runtime folder and
# socket. Its protocol log shows the window the program made there.
case_weston() {
    local runtime=$work/runtime socket=raw-to-bmp-e2e
    mkdir -m 700 "$runtime"
    [ "$(id -u)" -eq 0 ] && chown nobody "$runtime"
    make_chart "$data/chart.raw"
    "${as_user[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$runtime" \
        weston --backend=headless-backend.so --socket="$socket" --idle-time=0 > "$work/weston.log" 2>&1 &
    pids+=($!)
    check "weston listens" wait_for "weston's socket" test -S "$runtime/$socket"

    (cd "$work/home" && exec "${as_user[@]}" env -u DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
        HOME="$work/home" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" WAYLAND_DEBUG=client \
        "$program" "$data/chart.raw") > "$work/program.log" 2>&1 &
    app_pid=$!
    check "the window appears on Wayland with the file given open" wait_for "the window's title" \
        grep -q 'xdg_toplevel@[0-9]*\.set_title("chart\.raw — Form1")' "$work/program.log"
    check "and draws into its surface" wait_for "a frame" grep -q 'wl_surface@[0-9]*\.commit' "$work/program.log"
    check "the program is still running" kill -0 "$app_pid"
    check "no X display was asked for" test "$(grep -c 'DISPLAY' "$work/program.log")" -eq 0
}

# ---- Reading cancelled, zoom, scaling ----

# The progress box: the program's window of either title it has had.
progress_box() {
    local window
    for window in $(xdo search --onlyvisible --class raw_to_bmp 2> /dev/null); do
        case $(xdotool getwindowname "$window" 2> /dev/null) in
            raw_to_bmp | "Raw to BMP") echo "$window"; return ;;
        esac
    done
}

box_shown() { [ -n "$(progress_box)" ]; }
box_gone() { [ -z "$(progress_box)" ]; }

# A 128 MiB frame, its size in its name, read from a slow disk: each read()
# of 4 MiB waits 150 ms, so the whole read takes some 5 s. Escape, and then
# a click on the progress box's Cancel, stop it at once, and the window is
# as it was before: the picture, the title and the status line.
case_cancelread() {
    local shim=$build/tests/libslow_reads.so big=$data/frame_8192x16384.raw
    if [ -n "${as_user[*]}" ]; then
        mkdir -p "$work/lib"
        cp "$shim" "$work/lib/"
        shim=$work/lib/libslow_reads.so
    fi
    # The sanitizers' run time, when the program has one, must come first.
    local preload
    preload="$(ldd "$program" | awk '/libasan/ { print $3 }') $shim"
    make_chart "$data/chart.raw"
    reference_bmp "$data/chart.raw" "$work/expected.bmp"
    truncate -s $((8192 * 16384)) "$big"
    start_screen_reader_bus
    preload_env=(LD_PRELOAD="$preload" SLOW_READS_FILE="$big" SLOW_READS_MS=150)
    start_program "$data/chart.raw"
    click_trans
    check "the chart is converted and shown first" wait_for "the preview" shows_bitmap "$work/expected.bmp"
    check "the status line says so" wait_for "the status line" status_is "Wrote chart.bmp beside chart.raw."

    local way started box width height
    for way in Escape click; do
        open_file "$big"
        check "the import dialog asks about the large frame" wait_for "the dialog" window_shown 'Open raw image'
        xdo windowactivate --sync "$(window_id 'Open raw image')" key --clearmodifiers Return
        check "the progress box shows while it is read ($way)" wait_for "the progress box" box_shown
        started=$SECONDS
        if [ "$way" = Escape ]; then
            xdo key --clearmodifiers Escape
        else
            # Cancel is the box's only button, at its bottom right.
            box=$(progress_box)
            read -r width height < <(xwininfo -id "$box" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }')
            xdo mousemove --window "$box" $((width - 50)) $((height - 22)) click 1
        fi
        check "$way stops the read at once" wait_for "the box to close" box_gone
        check "well before the read would have ended" test $((SECONDS - started)) -le 2
        check "the title is as it was" title_is "chart.raw — Form1"
        # Away from the preview, whose pixel the status line would read out.
        xdo mousemove --window "$form" 800 500
        check "the preview is as it was" wait_for "the preview" shows_bitmap "$work/expected.bmp"
        check "the status line is as it was" \
            wait_for "the status line" status_among_labels "Wrote chart.bmp beside chart.raw."
    done
    # An absence: waited out for as long as a whole read would have taken.
    sleep 5
    check "and nothing is opened later" title_is "chart.raw — Form1"
    close_program
}

# A 4000 x 3000 picture, black with a white corner of 100 x 100 at its
# bottom right. At natural size the preview shows the top-left of it;
# Ctrl+9 fits it in the preview, whose bottom-right corner is then white.
case_zoomfit() {
    python3 - "$data/big.raw" << 'EOF'
import sys
rows = [bytes(4000)] * 2900 + [bytes(3900) + b'\xff' * 100] * 100
open(sys.argv[1], 'wb').write(b''.join(rows))
EOF
    start_program -s 4000x3000 --format=gray "$data/big.raw"
    click_trans
    check "btn_trans writes the bitmap" wait_for "big.bmp" test -s "$data/big.bmp"
    local x y height
    read -r x y < <(form_origin)
    height=$(xwininfo -id "$form" | awk '/Height:/ { print $NF }')
    # Fitted by its width: the preview's 729 columns for 4000.
    local width=729
    local bottom=$(((3000 * width + 3999) / 4000 - 1))
    check "the picture fits the preview's width before its height" test $((3000 * width / 4000)) -le "$height"
    # Left of the scroll bar that the natural size has.
    check "at natural size the preview shows the picture's black top-left" \
        wait_for "the preview" colour_is $((x + width - 40)) $((y + bottom)) "srgb(0,0,0)"
    xdo windowactivate --sync "$form" key --clearmodifiers ctrl+9
    check "after Ctrl+9 the picture's bottom-right corner is on the screen, in the preview's corner" \
        wait_for "the fitted picture" colour_is $((x + width - 1)) $((y + bottom)) "srgb(255,255,255)"
    check "with the picture's black beside the corner" colour_is $((x + width - 40)) $((y + bottom - 40)) "srgb(0,0,0)"
    check "and nothing of it below" test "$(colour_at $((x + width - 1)) $((y + bottom + 1)))" != "srgb(255,255,255)"
    close_program
}

# The window at a scale factor, with a window manager: it and its frame
# start on the screen, and each button can be clicked right up to its
# right edge, so that none is cut off.
case_scale() {  # case_scale FACTOR
    local factor=$1
    program_env=(QT_SCALE_FACTOR="$factor")
    start_program
    local x y width height left right top bottom
    read -r x y < <(form_origin)
    read -r width height < <(xwininfo -id "$form" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }')
    read -r left right top bottom < <(xprop -id "$form" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    check "the window manager framed it" test -n "$bottom"
    check "the frame starts on the screen (${screen_size} at ${factor}x)" \
        test $((x - left)) -ge 0 -a $((y - top)) -ge 0 -a $((x + width + right)) -le "${screen_size%x*}" \
        -a $((y + height + bottom)) -le "${screen_size#*x}"
    # A point 4 pixels inside each button's right edge, as laid out, moved
    # left by what the window lacks of its width.
    local edge_x open_y trans_y
    edge_x=$(python3 -c "print(int((835 - 4 - max(0, 870 - $width / $factor)) * $factor))")
    open_y=$(python3 -c "print(int(36 * $factor))")
    trans_y=$(python3 -c "print(int(76 * $factor))")
    check "the buttons' right edges are in the window" test "$edge_x" -lt "$width"
    click "$edge_x" "$open_y"
    check "btn_open answers a click by its right edge" wait_for "the dialog" window_shown Open
    xdo key --clearmodifiers Escape
    wait_for "the dialog to close" window_gone Open
    click "$edge_x" "$trans_y"
    check "btn_trans answers a click by its right edge" \
        test "$(read_error_box)" = "No raw image has been opened yet."
    close_program
}

case_scale2x() { case_scale 2; }
case_scale1.5x() { case_scale 1.5; }

[ "$case_name" = weston ] || start_display
case "$case_name" in
    convert | unicode | latin1 | cancel | errors | startfile | fifo | dialogfolder | importdialog | layout | frames | weston | \
        cancelread | zoomfit | scale2x | scale1.5x)
        "case_$case_name" ;;
    *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
finish
