// SPDX-License-Identifier: MIT
#include "options.h"

#include "conversion/probe.h"
#include "conversion/quote.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace cli {

using conversion::quote_always;
using layout_options::whole_number;

namespace {

// Values of raw2bmp's own options that have no letter.
enum : int {
    version_option = 256,
    probe_option,
};

constexpr std::string_view short_options = "hqvno:j:";
// In the order that the message of an ambiguous prefix lists them, the
// layout options between.
constexpr std::array<option, 6> options_before{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"output-dir", required_argument, nullptr, 'o'},
}};
constexpr std::array<option, 2> options_after{{
    {"jobs", required_argument, nullptr, 'j'},
    {"probe", no_argument, nullptr, probe_option},
}};

// Applies one of raw2bmp's own options; `name` is how the user wrote it,
// for messages.
std::string apply(int value, std::string_view argument, const std::string& name, Options& options)
{
    std::uint64_t number = 0;
    switch (value) {
    case 'h': options.help = true; return {};
    case version_option: options.version = true; return {};
    case 'q': options.quiet = true; return {};
    case 'v': options.verbose = true; return {};
    case 'n': options.no_clobber = true; return {};
    case probe_option: options.probe = true; return {};
    case 'o': options.output_dir = argument.data(); return {};
    default:  // 'j'
        if (whole_number(argument, 1, max_jobs, number)) {
            options.jobs = static_cast<unsigned>(number);
            return {};
        }
        return "invalid number of jobs " + quote_always(argument) + " for " + quote_always(name) +
               ": expected a whole number from 1 to " + std::to_string(max_jobs);
    }
}

// The layout options as the format is resolved from them. --probe guesses
// a format that none names: levels cannot be judged against it, and a byte
// order alone is that of words, should the file hold them (the probe reads
// it from options.samples).
SampleOptions probed_samples(const Options& options)
{
    SampleOptions samples = options.samples;
    if (options.probe && !samples.format && !samples.depth) {
        samples.levels.reset();
        samples.order.reset();
    }
    return samples;
}

bool check_files(Options& options, std::string& error)
{
    const auto dashes = std::count_if(options.files.begin(), options.files.end(),
                                      [](const char* file) { return std::string_view(file) == "-"; });
    options.standard_input = dashes > 0;
    if (dashes > 1)
        error = "'-' may be given only once";
    else if (options.standard_input && options.output_dir != nullptr)
        error = "'-' writes to standard output and takes no -o; give a file named '-' as ./-";
    else if (options.standard_input && options.verbose)
        error = "-v and '-' would both write to standard output";
    else if (options.standard_input && options.frames.all)
        error = "'-' writes one bitmap to standard output and takes no --frame=all; give --frame=N";
    return error.empty();
}

}  // namespace

bool parse_options(std::span<char*> argv, Options& options, std::string& error)
{
    const layout_options::ProgramOptions program{
        short_options, options_before, options_after, true, true,
        [&options](int value, std::string_view argument, const std::string& name) {
            return apply(value, argument, name, options);
        }};
    std::size_t operands = 0;
    error = layout_options::read_command_line(argv, program, options, operands);
    if (error.empty())
        error = layout_options::resolve_layout(options, probed_samples(options));
    if (error.empty() && options.probe && !conversion::probe_reads(options.geometry.samples))
        error = "'--probe' reads 8-bit samples, 16-bit words, 32-bit reals and packed groups only, not " +
                quote_always("--format=" + std::string(conversion::format_name(options.geometry.samples)));
    if (!error.empty())
        return false;
    options.files = argv.subspan(operands, argv.size() - 1 - operands);
    return check_files(options, error);
}

}  // namespace cli
