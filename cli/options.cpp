// SPDX-License-Identifier: MIT
#include "options.h"

#include "conversion/probe.h"
#include "conversion/quote.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <getopt.h>
#include <iterator>
#include <string_view>

namespace cli {

using conversion::quote_always;
using layout_options::check_stride;
using layout_options::read_byte_order;
using layout_options::read_depth;
using layout_options::read_format;
using layout_options::read_frame;
using layout_options::read_levels;
using layout_options::read_offset;
using layout_options::read_size;
using layout_options::read_stride;
using layout_options::resolve_sample_format;
using layout_options::whole_number;

namespace {

// Values of the options that have no letter.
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
    probe_option,
};

constexpr std::string_view short_options = ":hqvno:s:j:";
// In the order that the message of an ambiguous prefix lists them.
const std::array<option, 18> long_options{{
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"size", required_argument, nullptr, 's'},
    {"offset", required_argument, nullptr, offset_option},
    {"stride", required_argument, nullptr, stride_option},
    {"frame", required_argument, nullptr, frame_option},
    {"format", required_argument, nullptr, format_option},
    {"depth", required_argument, nullptr, depth_option},
    {"endian", required_argument, nullptr, endian_option},
    {"levels", required_argument, nullptr, levels_option},
    {"invert", no_argument, nullptr, invert_option},
    {"jobs", required_argument, nullptr, 'j'},
    {"probe", no_argument, nullptr, probe_option},
    {nullptr, 0, nullptr, 0},
}};
constexpr std::size_t long_count = long_options.size() - 1;

// How the user named the option of `value`: "--size" or "-s".
std::string spelled(int value, bool long_form)
{
    if (!long_form)
        return std::string("-") + static_cast<char>(value);
    const auto* entry = std::find_if(long_options.begin(), long_options.begin() + long_count,
                                     [value](const option& o) { return o.val == value; });
    return "--" + std::string(entry->name);
}

// Applies one option; `name` is how the user wrote it, for messages.
bool apply(int value, std::string_view argument, const std::string& name, Options& options, std::string& error)
{
    std::uint64_t number = 0;
    switch (value) {
    case 'h': options.help = true; return true;
    case version_option: options.version = true; return true;
    case 'q': options.quiet = true; return true;
    case 'v': options.verbose = true; return true;
    case 'n': options.no_clobber = true; return true;
    case probe_option: options.probe = true; return true;
    case 'o': options.output_dir = argument.data(); return true;
    case 's':
        options.size_option = name;
        error = read_size(argument, name, options.geometry);
        return error.empty();
    case depth_option: error = read_depth(argument, options.samples); return error.empty();
    case endian_option: error = read_byte_order(argument, options.samples); return error.empty();
    case format_option: error = read_format(argument, options.samples); return error.empty();
    case levels_option: read_levels(argument, options.samples); return true;
    case invert_option: options.samples.invert = true; return true;
    case stride_option: error = read_stride(argument, options.geometry); return error.empty();
    case frame_option: error = read_frame(argument, options.frames); return error.empty();
    case offset_option:
        error = read_offset(argument, name, options.geometry, true);
        options.offset_given = error.empty() && !options.geometry.offset_from_file;
        return error.empty();
    default:  // 'j'
        if (whole_number(argument, 1, max_jobs, number)) {
            options.jobs = static_cast<unsigned>(number);
            return true;
        }
        error = "invalid number of jobs " + quote_always(argument) + " for " + quote_always(name) +
                ": expected a whole number from 1 to " + std::to_string(max_jobs);
        return false;
    }
}

// getopt_long's "?" for a long option it could not match: unknown, or a
// prefix of several.
std::string unmatched_long(std::string_view argument)
{
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    std::string matches;
    for (std::size_t i = 0; i < long_count; ++i)
        if (!name.empty() && std::string_view(long_options[i].name).starts_with(name))
            matches += " '--" + std::string(long_options[i].name) + "'";
    if (std::count(matches.begin(), matches.end(), ' ') > 1)
        return "option " + quote_always("--" + std::string(name)) + " is ambiguous; possibilities:" + matches;
    return "unknown option " + quote_always("--" + std::string(name));
}

// The message for what getopt_long refused (it returned `result`).
std::string refusal(int result, std::string_view argument)
{
    const bool long_form = argument.starts_with("--");
    if (result == ':')
        return "option " + quote_always(spelled(optopt, long_form)) + " requires an argument";
    const bool known = std::any_of(long_options.begin(), long_options.begin() + long_count,
                                   [](const option& o) { return optopt != 0 && o.val == optopt; });
    if (known)  // only a long option given a value it does not take
        return "option " + quote_always(spelled(optopt, true)) + " takes no argument";
    if (optopt != 0)
        return "unknown option " + quote_always(spelled(optopt, false));
    return unmatched_long(argument);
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
    else if (options.geometry.samples_from_file && (options.frames.all || options.frames.number != 0))
        error = "'--format=auto' probes a single image and takes no --frame; give --format=NAME";
    else if (options.geometry.offset_from_file && (options.frames.all || options.frames.number != 0))
        error = "'--offset=auto' probes a single image and takes no --frame; give --offset=N";
    return error.empty();
}

}  // namespace

bool parse_options(std::span<char*> argv, Options& options, std::string& error)
{
    const int argc = static_cast<int>(argv.size()) - 1;
    opterr = 0;  // our own messages, with the names quoted
    optind = 0;  // from the start, even when called before
    for (;;) {
        int long_index = -1;
        const int result = getopt_long(argc, argv.data(), short_options.data(), long_options.data(), &long_index);
        if (result == -1)
            break;
        // The argument getopt_long last looked at, for its messages.
        const std::string_view argument = argv[static_cast<std::size_t>(std::max(optind - 1, 1))];
        if (result == '?' || result == ':') {
            error = refusal(result, argument);
            return false;
        }
        const std::string name = spelled(result, long_index >= 0);
        if (!apply(result, optarg != nullptr ? optarg : "", name, options, error))
            return false;
    }
    error = resolve_sample_format(probed_samples(options), options.geometry.samples,
                                  options.geometry.samples_from_file);
    if (error.empty())
        error = check_stride(options.geometry);
    if (error.empty() && options.probe && !conversion::probe_reads(options.geometry.samples))
        error = "'--probe' reads 8-bit samples, words and s16 only, not " +
                quote_always("--format=" + std::string(conversion::format_name(options.geometry.samples)));
    if (!error.empty())
        return false;
    options.geometry.frame = options.frames.number;
    options.files = argv.subspan(static_cast<std::size_t>(optind), static_cast<std::size_t>(argc - optind));
    return check_files(options, error);
}

}  // namespace cli
