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

struct OptionEntry;

// One step through the arguments: a file, or an option and its value.
struct Argument {
    const char* file = nullptr;           // a file operand, or
    const OptionEntry* option = nullptr;  // an option,
    std::string_view value;               // with its value when it takes one,
    std::string spelled;                  // as the user wrote it, for messages
};

// Reads the arguments one file or option at a time, without copying them.
// Both the options and the files are read through it, so they agree on what
// is which.
class ArgumentScanner {
public:
    explicit ArgumentScanner(std::span<char* const> arguments) : arguments_(arguments) {}
    // The next argument; false after the last, or on a usage error, whose
    // message (without the program's name) is then in `error`.
    bool next(Argument& out, std::string& error);
    // Where the file next() gave last stands among the arguments.
    [[nodiscard]] std::size_t file_index() const { return file_index_; }

private:
    bool long_option(std::string_view argument, Argument& out, std::string& error);
    bool short_option(std::string_view argument, Argument& out, std::string& error);

    std::span<char* const> arguments_;
    std::size_t index_ = 0;
    std::size_t letter_ = 0;  // within a bundle of short options, or 0
    bool options_ended_ = false;
    std::size_t file_index_ = 0;
};

// Walks the file operands in order; parse_options must have accepted the
// arguments.
class FileOperands {
public:
    explicit FileOperands(std::span<char* const> arguments) : scanner_(arguments) {}
    // The next file, or nullptr after the last.
    const char* next();
    // Where the file next() gave last stands among the arguments.
    [[nodiscard]] std::size_t index() const { return scanner_.file_index(); }

private:
    ArgumentScanner scanner_;
};

}  // namespace cli
