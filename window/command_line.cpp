// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "conversion/quote.h"
#include "toolkit/vcl.h"

#include <array>
#include <getopt.h>
#include <string_view>
#include <vector>

const char* const window_help_text = R"(Usage: raw_to_bmp [OPTION]... [FILE]
Show the Raw to BMP window, which converts a 512 x 512 grey raw image (one byte
a pixel, top row first, no header) to an 8-bit BMP file beside it and shows it.

With FILE, the window opens it at start, as if it had been chosen with
btn_open; btn_trans then writes its bitmap and shows it.

  -h, --help     show this help and exit
      --version  show the version and exit
  --             end the options; the next argument is the file

Long options may be shortened to any unique prefix. Qt's standard options work
too, such as -platform NAME, -style NAME and -geometry WxH+X+Y.

In the window: btn_open (Ctrl+O) opens a raw image, btn_trans converts it and
shows the bitmap, Ctrl+Q closes the window. Return, keypad Enter and Space press
the focused button. A raw file dropped on the window opens as if chosen. Once a
file is open, the title names it, Return converts it, and the status line under
the buttons says which file is open, warns of a file of the wrong size, and
names the bitmap written. Only regular files are read (not FIFOs or devices).

The window runs on X11 or, where WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland
says so, on Wayland; -platform or QT_QPA_PLATFORM choose otherwise.

Exit status: 0 when the window is closed, 2 on a usage error, and 1 when there
is no display or the platform is unknown (one line says what was tried), or
when standard output could not be written (--help, --version). Without a
display, raw2bmp converts from the command line.
)";

namespace {

enum : int { version_option = 256 };

constexpr std::array<option, 3> long_options{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
}};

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
    if (optopt != 0)
        return "option " + conversion::quote_always(name) + " takes no argument";
    return "unknown option " + conversion::quote_always(name);
}

}  // namespace

WindowCommandLine parse_window_command_line(int argc, char* const* argv)
{
    std::vector<char*> arguments = own_arguments(argc, argv);
    const int count = static_cast<int>(arguments.size()) - 1;
    WindowCommandLine line;
    bool help = false;
    bool version = false;
    opterr = 0;
    optind = 0;  // glibc: start afresh, so that the parse can be repeated
    for (int code = 0; (code = getopt_long(count, arguments.data(), "h", long_options.data(), nullptr)) != -1;) {
        if (code == 'h') {
            help = true;
        } else if (code == version_option) {
            version = true;
        } else if (line.error.empty()) {
            line.action = WindowCommandLine::Action::usage_error;
            line.error = option_error(arguments[static_cast<std::size_t>(optind) - 1]);
        }
    }
    // --help and --version win, so that they work whatever else is wrong.
    if (help || version)
        return {help ? WindowCommandLine::Action::help : WindowCommandLine::Action::version, {}, {}};
    if (optind < count)
        line.file = arguments[static_cast<std::size_t>(optind)];
    if (count - optind > 1 && line.error.empty()) {
        line.action = WindowCommandLine::Action::usage_error;
        line.error = "only one file can be opened";
    }
    return line;
}
