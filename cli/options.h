// SPDX-License-Identifier: MIT
#pragma once
// raw2bmp's command line, read by glibc's getopt_long: short options that
// may be bundled (-qv, -oDIR, -o DIR), long ones that may be shortened to any
// unique prefix (--output-dir=DIR, --output-dir DIR, --out DIR), options
// anywhere before "--", and a lone "-" as an operand.

#include "conversion/geometry.h"
#include "layout_options/command_line.h"

#include <span>
#include <string>

namespace cli {

using layout_options::Frames;
using layout_options::SampleOptions;

// The most files -j may have converted at once.
inline constexpr unsigned max_jobs = 64;

// The layout options' values (geometry, samples, frames...), then raw2bmp's
// own.
struct Options : layout_options::Layout {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool verbose = false;
    bool no_clobber = false;
    bool probe = false;  // --probe: tell each file's layout, convert nothing
    const char* output_dir = nullptr;  // points into the arguments
    unsigned jobs = 0;  // 0: four for each processor this process may run on, up to max_jobs
    std::span<char* const> files;
    bool standard_input = false;  // "-" is among the files
};

// Reads the options of `argv` (argv[0] the program's name, then the
// arguments, then a null pointer), which getopt_long may reorder in place;
// `files` then points into it. On a usage error, returns false with the
// message (without the program's name) in `error`.
bool parse_options(std::span<char*> argv, Options& options, std::string& error);

}  // namespace cli
