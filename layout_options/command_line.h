// SPDX-License-Identifier: MIT
#pragma once
// The layout options' one table, read with getopt_long for both programs:
// each program gives its own options, which sit around them in one table,
// and takes them itself. Options that getopt_long refuses (unknown, an
// ambiguous prefix, a missing or an unwanted value) and bad values of the
// layout options get the same messages in both programs.

#include "layout_options/option_values.h"

#include <functional>
#include <getopt.h>
#include <span>
#include <string>
#include <string_view>

namespace layout_options {

// What the layout options of a command line said.
struct Layout {
    bool given = false;  // any of them
    conversion::Geometry geometry;
    std::string size_option;  // how -s was written, for messages
    SampleOptions samples;    // as given; resolve_layout turns them into geometry.samples
    Frames frames;            // a single one is also in geometry.frame
    bool offset_given = false;  // a number, not 'auto'
};

// The options of one program beside the layout options.
struct ProgramOptions {
    // Its own short options, as getopt_long takes them ("hqvno:j:"); the
    // layout options add -s.
    std::string_view letters;
    // Its own long options, listed before and after the layout options in
    // the message of an ambiguous prefix. Their values are letters or from
    // 256 to 4095.
    std::span<const option> before;
    std::span<const option> after;
    // --offset=auto (raw2bmp) and --frame=all (raw2bmp) are taken.
    bool offset_auto = false;
    bool all_frames = false;
    // Takes one of its own options: the value in its table, the argument
    // (empty without one) and the option as the user wrote it ("-o",
    // "--output-dir"). Returns the usage error, or empty.
    std::function<std::string(int value, std::string_view argument, const std::string& name)> take;
};

// Reads the options of `argv` (argv[0] the program's name, then the
// arguments, then a null pointer), which getopt_long may reorder in place,
// as far as "--" or the end: the layout options into `layout`, the
// program's through `program.take`. Reads them all even past a usage error,
// so that a later --help is taken. Returns the first usage error (without
// the program's name), or empty; `operands` is then the index in `argv` of
// the first argument that is no option.
std::string read_command_line(std::span<char*> argv, const ProgramOptions& program, Layout& layout,
                              std::size_t& operands);

// Once all are read: the format that `samples` (the layout's own, or less
// of them) come to, the stride against the size, the frame asked for, and
// the options that contradict one another; the usage error, or empty.
std::string resolve_layout(Layout& layout, const SampleOptions& samples);

}  // namespace layout_options
