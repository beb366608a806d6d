// SPDX-License-Identifier: MIT
#pragma once
// The window program's command line: its own options, a file to open at
// start, and the toolkit's options, which are left for the toolkit.

#include "conversion/geometry.h"

#include <optional>
#include <string>

struct WindowCommandLine {
    enum class Action { run, help, version, usage_error };

    Action action = Action::run;
    std::string file;   // empty when none was given
    std::string error;  // for usage_error, without the program's name
    // How to read the file, when any of raw2bmp's layout options was given.
    std::optional<conversion::Geometry> geometry;
};

// Reads the arguments without changing them. --help and --version win over
// everything else, so that they work without a display.
WindowCommandLine parse_window_command_line(int argc, char* const* argv);

extern const char* const window_help_text;
