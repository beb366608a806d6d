// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "toolkit/vcl.h"

#include <string_view>

const char* const window_help_text = R"(Usage: raw_to_bmp [OPTION]... [FILE]
Show the Raw to BMP window, which converts a 512 x 512 grey raw image (one byte
a pixel, top row first, no header) to an 8-bit BMP file beside it and shows it.

With FILE, the window opens it at start, as if it had been chosen with
btn_open; btn_trans then writes its bitmap and shows it.

  -h, --help     show this help and exit
      --version  show the version and exit
  --             end the options; the next argument is the file

Qt's standard options work too, such as -platform NAME, -style NAME and
-geometry WxH+X+Y.

In the window: btn_open (Ctrl+O) opens a raw image, btn_trans converts it and
shows the bitmap, Ctrl+Q closes the window. Return, keypad Enter and Space press
the focused button. A raw file dropped on the window opens as if chosen.

Exit status: 0 when the window is closed, 1 when there is no display, 2 on a
usage error. Without a display, raw2bmp converts from the command line.
)";

WindowCommandLine parse_window_command_line(int argc, char* const* argv)
{
    WindowCommandLine line;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!options_ended && (argument == "--help" || argument == "-h"))
            return {WindowCommandLine::Action::help, {}, {}};
        if (!options_ended && argument == "--version")
            return {WindowCommandLine::Action::version, {}, {}};
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && argument.size() > 1 && argument.front() == '-') {
            const int values = TApplication::ToolkitOptionArguments(argument);
            if (values >= 0) {
                i += values;
                continue;
            }
            if (line.action != WindowCommandLine::Action::usage_error) {
                line.action = WindowCommandLine::Action::usage_error;
                line.error = "unknown option '" + std::string(argument) + "'";
            }
            continue;
        }
        if (!line.file.empty() && line.action != WindowCommandLine::Action::usage_error) {
            line.action = WindowCommandLine::Action::usage_error;
            line.error = "only one file can be opened";
        }
        line.file = argument;
    }
    return line;
}
