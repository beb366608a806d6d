// SPDX-License-Identifier: MIT
#pragma once
// raw2bmp's command line, read GNU style: short options that may be bundled
// (-qv, -oDIR, -o DIR), long ones that may be shortened to any unique prefix
// (--output-dir=DIR, --output-dir DIR, --out DIR), options anywhere before
// "--", and a lone "-" as an operand.

#include "conversion/raw_reader.h"

#include <span>
#include <string>
#include <string_view>

namespace cli {

struct Options {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool verbose = false;
    bool no_clobber = false;
    const char* output_dir = nullptr;  // points into the arguments
    conversion::Geometry geometry;
    std::size_t file_count = 0;
    bool standard_input = false;  // "-" is among the files
};

// Reads the options and counts the files. On a usage error, returns false
// with the message (without the program's name) in `error`.
bool parse_options(std::span<char* const> arguments, Options& options, std::string& error);

// Walks the file operands in order, without copying them; parse_options must
// have accepted the arguments.
class FileOperands {
public:
    explicit FileOperands(std::span<char* const> arguments) : arguments_(arguments) {}
    // The next file, or nullptr after the last.
    const char* next();
    // Where the file next() gave last stands among the arguments.
    [[nodiscard]] std::size_t index() const { return index_ - 1; }

private:
    std::span<char* const> arguments_;
    std::size_t index_ = 0;
    bool options_ended_ = false;
};

}  // namespace cli
