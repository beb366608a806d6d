// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "conversion/quote.h"
#include "layout_options/command_line.h"
#include "toolkit/vcl.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Turns the window program's arguments into one WindowCommandLine, and holds the help text. A copy
// of the arguments without the toolkit's options goes through the reader shared with the layout
// options, which reports the window's own options to a callback, fills a Layout and gives the
// index of the first operand. Errors do not end the parse: they pass through refuse into the one
// result, which keeps the first. The file has to be taken before take_layout, which refuses layout
// options without one. A request for help or version, noted during the reading, returns a fresh
// result and drops errors met so far.
const char* const window_help_text = R"(Usage: raw_to_bmp [OPTION]... [FILE]
Show the Raw to BMP window, which converts a grey raw image (by default 512 x
512, one byte a pixel, top row first, no header) to an 8-bit BMP file beside it
and shows it.

With FILE, the window opens it at start, as if it had been chosen with
btn_open; btn_trans then writes its bitmap and shows it. The layout options
say how FILE holds its image, as they do for raw2bmp, which writes the same
bitmap with the same options. Without them, a file of 262144 bytes opens as
512 x 512 bytes, and any other first asks in the dialog "Open raw image",
filled in from its name and its pixels, with a preview:

  -s, --size=WxH      the image's size, each from 1 to 32768; 'auto': from the
                        file's name, its pixels or its length
      --offset=BYTES  skip BYTES bytes before the first pixel
      --stride=BYTES  bytes from the start of one row to the start of the next
      --frame=N       the file holds images one after another: show image N
      --frame-gap=BYTES
                      bytes skipped between one image and the next
      --format=NAME   the sample layout (gray, gray16le, y10p, ... as raw2bmp
                        --help lists them), or 'auto': from the pixels
      --depth=8|16    short for --format=gray or gray16le
      --endian=little|big
                      the order of the bytes of a 16-bit word
      --levels=LOW:HIGH
                      the sample values that become black and white, or
                        'auto': the image's own lowest and highest
      --invert        white is zero

  -h, --help          show the help and exit
      --version       show the version and exit
  --                  end the options; the next argument is the file

Long options may be shortened to any unique prefix. Qt's standard options work
too, such as -platform NAME, -style NAME and -geometry WxH+X+Y.

In the window: btn_open (Ctrl+O) opens a raw image, btn_trans converts it and
shows the bitmap, Ctrl+Q closes the window. Return, keypad Enter and Space press
the focused button. A raw file dropped on the window opens as if chosen (of
several, the first). Of a file that holds several images, Page Down, Page Up,
Home, End and the frame box show another, as its bitmap would be, and btn_trans
writes image K as NAME-K.bmp, as raw2bmp --frame=all names it. Once a
file is open, the title names it, Return converts it, and the status line under
the buttons says which file is open and how it was read, warns of a file of the
wrong size, and names the bitmap written. Only regular files are read (not
FIFOs or devices). The dialog "Open raw image" guesses from at most 1 MiB of
the file and reads only the image it shows, so a file of any length opens; it
says how many of the file's bytes the settings use, every guess is a button,
Up and Down step the frame, a field that cannot work is marked, a line under
the fields says why, and OK stays disabled; Return opens and Escape cancels. A large file shows a progress box, which Escape
or its Cancel (a click, Return or Space) cancels at once. A preview larger than
its area scrolls. Ctrl+plus and Ctrl+minus (or Ctrl and the wheel) zoom it by
steps of two from 1/16 to 32, Ctrl+0 gives the natural size and Ctrl+9 fits the
whole picture, also as the window changes size. Over the preview,
the status line tells the pixel under the pointer: its place, its sample as
the file holds it, and its grey level. Tab brings the focus to the preview,
where the arrow keys (Shift: ten pixels) move a cursor that tells the same.

The window runs on X11 or, where WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland
says so, on Wayland; -platform or QT_QPA_PLATFORM choose otherwise.

Exit status: 0 when the window is closed, 2 on a usage error, and 1 when there
is no display or the platform is unknown (one line says what was tried), or
when standard output could not be written (--help, --version). Without a
display, raw2bmp converts from the command line.
)";

namespace {

// Above the range of an unsigned char, so the value cannot be mistaken for a short option's letter
// such as 'h'.
enum : int { version_option = 256 };

// The window's own options; the layout options follow them.
constexpr std::array<option, 2> own_options{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
}};

// The arguments without the toolkit's options and their values, which
// getopt_long would otherwise read as bundles of short options. After "--"
// everything is kept.
std::vector<char*> own_arguments(int argc, char* const* argv)
{
    // The program's name stays at index 0, where getopt_long expects it and starts reading after
    // it; argv must therefore hold at least one entry.
    std::vector<char*> kept{argv[0]};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        options_ended = options_ended || argument == "--";
        // A negative count marks an argument that is not the toolkit's; otherwise it says how many
        // values follow the option. After "--" the count is forced to -1, so a file named like a
        // toolkit option is still kept, and so is the "--" itself.
        const int values = options_ended ? -1 : TApplication::ToolkitOptionArguments(argument);
        if (values < 0)
            kept.push_back(argv[i]);
        else
            i += values;
    }
    // Ends the list with a null pointer as argv does. It is counted in the vector's size, so the
    // parser has to subtract it.
    kept.push_back(nullptr);
    return kept;
}

// The first usage error is the one told.
void refuse(WindowCommandLine& line, std::string error)
{
    // An empty string means success, so callers can hand over each result without testing it
    // first.
    if (error.empty() || !line.error.empty())
        return;
    line.action = WindowCommandLine::Action::usage_error;
    line.error = std::move(error);
}

// The geometry of the layout options, for the file given.
void take_layout(layout_options::Layout& layout, WindowCommandLine& line)
{
    std::string error = layout_options::resolve_layout(layout, layout.samples);
    // Asked only once the layout itself resolved, so a bad combination of options is told before
    // the lack of a file.
    if (error.empty() && line.file.empty())
        error = "the layout options say how to read a FILE; give one";
    // The geometry stays unset after an earlier error too, for instance when two files were given.
    if (error.empty() && line.error.empty())
        line.geometry = layout.geometry;
    refuse(line, std::move(error));
}

}  // namespace

WindowCommandLine parse_window_command_line(int argc, char* const* argv)
{
    // Owned here, because getopt_long may reorder the pointers it is given; the caller's argv
    // keeps its order.
    std::vector<char*> arguments = own_arguments(argc, argv);
    WindowCommandLine line;
    // What --help and --version asked, which win over all else.
    std::optional<WindowCommandLine::Action> asked;
    const layout_options::ProgramOptions program{
        "h", own_options, {}, false, false,
        [&asked](int value, std::string_view /*argument*/, const std::string& /*name*/) {
            // Help is kept once asked and replaces version: "--version --help" and "--help
            // --version" both give help. The only value besides 'h' in own_options is
            // version_option.
            if (!asked || *asked != WindowCommandLine::Action::help)
                asked = value == 'h' ? WindowCommandLine::Action::help : WindowCommandLine::Action::version;
            // An empty string tells the reader that the option was accepted.
            return std::string();
        }};
    layout_options::Layout layout;
    std::size_t operands = 0;
    refuse(line, layout_options::read_command_line(arguments, program, layout, operands));
    // --help and --version win, so that they work whatever else is wrong.
    if (asked)
        return {*asked, {}, {}, {}};
    // Without the closing null pointer. For "raw_to_bmp a.raw" the vector holds three entries and
    // count is 2; with operands at 1, arguments[1] is the file and one operand is left.
    const std::size_t count = arguments.size() - 1;
    // With no operand the index equals count, and the file stays empty.
    if (operands < count)
        line.file = arguments[operands];
    // For "a.raw b.raw" count is 3 and operands 1, so two are left and the line is refused; the
    // file still holds the first name, so the caller has to look at the action before using it.
    if (count - operands > 1)
        refuse(line, "only one file can be opened");
    // Without a layout option the geometry stays empty, which tells the caller that nothing was
    // said about how to read the file.
    if (layout.given)
        take_layout(layout, line);
    return line;
}
