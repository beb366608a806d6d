// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "conversion/quote.h"
#include "layout_options/option_values.h"
#include "toolkit/vcl.h"

#include <array>
#include <getopt.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

enum : int {
    version_option = 256,
    offset_option,
    format_option,
    depth_option,
    endian_option,
    levels_option,
    invert_option,
    stride_option,
    frame_option,
};

// raw2bmp's layout options, by the same names.
constexpr std::array<option, 12> long_options{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {"size", required_argument, nullptr, 's'},
    {"offset", required_argument, nullptr, offset_option},
    {"stride", required_argument, nullptr, stride_option},
    {"frame", required_argument, nullptr, frame_option},
    {"format", required_argument, nullptr, format_option},
    {"depth", required_argument, nullptr, depth_option},
    {"endian", required_argument, nullptr, endian_option},
    {"levels", required_argument, nullptr, levels_option},
    {"invert", no_argument, nullptr, invert_option},
    {nullptr, 0, nullptr, 0},
}};

// What the layout options said, read as raw2bmp reads them.
struct LayoutOptions {
    bool given = false;
    conversion::Geometry geometry;
    layout_options::SampleOptions samples;
};

// Reads one layout option; the usage error, or empty. `name` is the option
// as the user wrote it.
std::string read_layout_option(int code, std::string_view value, const std::string& name, LayoutOptions& layout)
{
    layout.given = true;
    layout_options::Frames frames;
    switch (code) {
    case 's': return layout_options::read_size(value, name, layout.geometry);
    case offset_option: return layout_options::read_offset(value, name, layout.geometry);
    case stride_option: return layout_options::read_stride(value, layout.geometry);
    case format_option: return layout_options::read_format(value, layout.samples);
    case depth_option: return layout_options::read_depth(value, layout.samples);
    case endian_option: return layout_options::read_byte_order(value, layout.samples);
    case levels_option: layout_options::read_levels(value, layout.samples); return {};
    case invert_option: layout.samples.invert = true; return {};
    default:  // frame_option
        if (std::string error = layout_options::read_frame(value, frames); !error.empty())
            return error;
        if (frames.all)
            return "'--frame=all' is for raw2bmp, which writes each image; the window shows one: give --frame=N";
        layout.geometry.frame = frames.number;
        return {};
    }
}

// The geometry the layout options come to, or the usage error.
std::string resolve_layout(LayoutOptions& layout)
{
    std::string error = layout_options::resolve_sample_format(layout.samples, layout.geometry.samples,
                                                              layout.geometry.samples_from_file);
    if (error.empty())
        error = layout_options::check_stride(layout.geometry);
    if (error.empty() && layout.geometry.samples_from_file && layout.geometry.frame != 0)
        error = "'--format=auto' probes a single image and takes no --frame; give --format=NAME";
    return error;
}

// The arguments without the toolkit's options and their values, which
// getopt_long would otherwise read as bundles of short options. After "--"
// everything is kept.
std::vector<char*> own_arguments(int argc, char* const* argv)
{
    std::vector<char*> kept{argv[0]};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        options_ended = options_ended || argument == "--";
        const int values = options_ended ? -1 : TApplication::ToolkitOptionArguments(argument);
        if (values < 0)
            kept.push_back(argv[i]);
        else
            i += values;
    }
    kept.push_back(nullptr);
    return kept;
}

// getopt_long's complaint in our words: what it stopped at is the last
// argument it took.
std::string option_error(const char* taken)
{
    const std::string_view argument = taken;
    if (optopt != 0 && !argument.starts_with("--"))
        return "unknown option " + conversion::quote_always(std::string("-") + static_cast<char>(optopt));
    const std::string_view name = argument.substr(0, argument.find('='));
    if (optopt != 0 && argument.find('=') != std::string_view::npos)
        return "option " + conversion::quote_always(name) + " takes no argument";
    if (optopt != 0)
        return "option " + conversion::quote_always(name) + " requires an argument";
    return "unknown option " + conversion::quote_always(name);
}

// How the user wrote the option just read: "-s", or the long name in full.
std::string spelled(int code, int long_index)
{
    if (long_index < 0)
        return std::string("-") + static_cast<char>(code);
    return "--" + std::string(long_options[static_cast<std::size_t>(long_index)].name);
}

// The first usage error is the one told.
void refuse(WindowCommandLine& line, std::string error)
{
    if (error.empty() || !line.error.empty())
        return;
    line.action = WindowCommandLine::Action::usage_error;
    line.error = std::move(error);
}

// What getopt_long refused with `code` ('?' or ':'), having taken `taken` last.
std::string refusal(int code, const char* taken)
{
    if (code == ':' && optopt == 's')
        return "option '-s' requires an argument";
    return option_error(taken);
}

// The geometry of the layout options, for the file given.
void take_layout(LayoutOptions& layout, WindowCommandLine& line)
{
    std::string error = resolve_layout(layout);
    if (error.empty() && line.file.empty())
        error = "the layout options say how to read a FILE; give one";
    if (error.empty() && line.error.empty())
        line.geometry = layout.geometry;
    refuse(line, std::move(error));
}

}  // namespace

WindowCommandLine parse_window_command_line(int argc, char* const* argv)
{
    std::vector<char*> arguments = own_arguments(argc, argv);
    const int count = static_cast<int>(arguments.size()) - 1;
    WindowCommandLine line;
    bool help = false;
    bool version = false;
    LayoutOptions layout;
    opterr = 0;
    optind = 0;  // glibc: start afresh, so that the parse can be repeated
    int long_index = -1;
    for (int code = 0; (code = getopt_long(count, arguments.data(), ":hs:", long_options.data(), &long_index)) != -1;
         long_index = -1) {
        if (code == 'h')
            help = true;
        else if (code == version_option)
            version = true;
        else if (code == '?' || code == ':')
            refuse(line, refusal(code, arguments[static_cast<std::size_t>(optind) - 1]));
        else
            refuse(line, read_layout_option(code, optarg != nullptr ? optarg : "", spelled(code, long_index), layout));
    }
    // --help and --version win, so that they work whatever else is wrong.
    if (help || version)
        return {help ? WindowCommandLine::Action::help : WindowCommandLine::Action::version, {}, {}, {}};
    if (optind < count)
        line.file = arguments[static_cast<std::size_t>(optind)];
    if (count - optind > 1)
        refuse(line, "only one file can be opened");
    if (layout.given)
        take_layout(layout, line);
    return line;
}
