// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "conversion/quote.h"

#include <algorithm>
#include <array>
#include <vector>

namespace layout_options {

using conversion::quote_always;

namespace {

// Values of the layout options that have no letter, above those a
// program's own options take.
enum : int {
    offset_option = 4096,
    stride_option,
    frame_option,
    frame_gap_option,
    format_option,
    depth_option,
    endian_option,
    levels_option,
    invert_option,
};

// In the order that the message of an ambiguous prefix lists them.
constexpr std::array<option, 10> layout_table{{
    {"size", required_argument, nullptr, 's'},
    {"offset", required_argument, nullptr, offset_option},
    {"stride", required_argument, nullptr, stride_option},
    {"frame", required_argument, nullptr, frame_option},
    {"frame-gap", required_argument, nullptr, frame_gap_option},
    {"format", required_argument, nullptr, format_option},
    {"depth", required_argument, nullptr, depth_option},
    {"endian", required_argument, nullptr, endian_option},
    {"levels", required_argument, nullptr, levels_option},
    {"invert", no_argument, nullptr, invert_option},
}};

bool is_layout_option(int value)
{
    return std::any_of(layout_table.begin(), layout_table.end(), [value](const option& o) { return o.val == value; });
}

// The program's options and the layout options in one table, as getopt_long
// takes it: ended by an entry of zeros.
class Table {
public:
    explicit Table(const ProgramOptions& program)
    {
        entries_.insert(entries_.end(), program.before.begin(), program.before.end());
        entries_.insert(entries_.end(), layout_table.begin(), layout_table.end());
        entries_.insert(entries_.end(), program.after.begin(), program.after.end());
        count_ = entries_.size();
        entries_.push_back({nullptr, 0, nullptr, 0});
        // ":" LETTERS "s:", put in place: GCC 12 at -O3 warns wrongly
        // (-Wrestrict) of the string's own append and concatenation here.
        letters_.assign(program.letters.size() + 3, ':');
        std::copy(program.letters.begin(), program.letters.end(), letters_.begin() + 1);
        letters_[letters_.size() - 2] = 's';
    }

    [[nodiscard]] const option* getopt_table() const { return entries_.data(); }
    [[nodiscard]] const char* letters() const { return letters_.c_str(); }
    [[nodiscard]] std::span<const option> named() const { return {entries_.data(), count_}; }

    // How the user named the option of `value`: "--size" or "-s".
    [[nodiscard]] std::string spelled(int value, bool long_form) const
    {
        if (!long_form)
            return std::string("-") + static_cast<char>(value);
        const auto options = named();
        const auto entry =
            std::find_if(options.begin(), options.end(), [value](const option& o) { return o.val == value; });
        return "--" + std::string(entry->name);
    }

    // getopt_long's "?" for a long option it could not match: unknown, or a
    // prefix of several.
    [[nodiscard]] std::string unmatched_long(std::string_view argument) const
    {
        const std::string_view name = argument.substr(2, argument.find('=') - 2);
        std::string matches;
        for (const option& entry : named())
            if (!name.empty() && std::string_view(entry.name).starts_with(name))
                matches += " '--" + std::string(entry.name) + "'";
        if (std::count(matches.begin(), matches.end(), ' ') > 1)
            return "option " + quote_always("--" + std::string(name)) + " is ambiguous; possibilities:" + matches;
        return "unknown option " + quote_always("--" + std::string(name));
    }

    // The message for what getopt_long refused (it returned `result`),
    // having looked at `argument` last.
    [[nodiscard]] std::string refusal(int result, std::string_view argument) const
    {
        const bool long_form = argument.starts_with("--");
        if (result == ':')
            return "option " + quote_always(spelled(optopt, long_form)) + " requires an argument";
        const auto options = named();
        const bool known = std::any_of(options.begin(), options.end(),
                                       [](const option& o) { return optopt != 0 && o.val == optopt; });
        if (known && long_form)  // only a long option given a value it does not take
            return "option " + quote_always(spelled(optopt, true)) + " takes no argument";
        if (optopt != 0)
            return "unknown option " + quote_always(spelled(optopt, false));
        return unmatched_long(argument);
    }

private:
    std::vector<option> entries_;
    std::size_t count_ = 0;
    std::string letters_;
};

// Reads one layout option; `name` is how the user wrote it.
std::string read_layout_option(int value, std::string_view argument, const std::string& name,
                               const ProgramOptions& program, Layout& layout)
{
    layout.given = true;
    std::string error;
    switch (value) {
    case 's':
        layout.size_option = name;
        return read_size(argument, name, layout.geometry);
    case offset_option:
        error = read_offset(argument, name, layout.geometry, program.offset_auto);
        layout.offset_given = error.empty() && !layout.geometry.offset_from_file;
        return error;
    case stride_option: return read_stride(argument, layout.geometry);
    case frame_gap_option: return read_frame_gap(argument, layout.geometry);
    case format_option: return read_format(argument, layout.samples);
    case depth_option: return read_depth(argument, layout.samples);
    case endian_option: return read_byte_order(argument, layout.samples);
    case levels_option: read_levels(argument, layout.samples); return {};
    case invert_option: layout.samples.invert = true; return {};
    default:  // frame_option
        error = read_frame(argument, layout.frames);
        if (error.empty() && layout.frames.all && !program.all_frames) {
            layout.frames = {};
            return "'--frame=all' is for raw2bmp, which writes each image; the window shows one: give --frame=N";
        }
        return error;
    }
}

}  // namespace

std::string read_command_line(std::span<char*> argv, const ProgramOptions& program, Layout& layout,
                              std::size_t& operands)
{
    const Table table(program);
    const int argc = static_cast<int>(argv.size()) - 1;
    opterr = 0;  // our own messages, with the names quoted
    optind = 0;  // glibc: from the start, even when called before
    std::string first_error;
    for (;;) {
        int long_index = -1;
        const int result = getopt_long(argc, argv.data(), table.letters(), table.getopt_table(), &long_index);
        if (result == -1)
            break;
        // The argument getopt_long last looked at, for its messages.
        const std::string_view argument = argv[static_cast<std::size_t>(std::max(optind - 1, 1))];
        std::string error;
        if (result == '?' || result == ':') {
            error = table.refusal(result, argument);
        } else {
            const std::string name = table.spelled(result, long_index >= 0);
            const std::string_view value = optarg != nullptr ? optarg : "";
            error = is_layout_option(result) ? read_layout_option(result, value, name, program, layout)
                                             : program.take(result, value, name);
        }
        if (first_error.empty())
            first_error = std::move(error);
    }
    operands = static_cast<std::size_t>(optind);
    return first_error;
}

std::string resolve_layout(Layout& layout, const SampleOptions& samples)
{
    conversion::Geometry& geometry = layout.geometry;
    std::string error = resolve_sample_format(samples, geometry.samples, geometry.samples_from_file);
    if (error.empty())
        error = check_stride(geometry);
    const bool frames = layout.frames.all || layout.frames.number != 0;
    if (error.empty() && geometry.samples_from_file && frames)
        error = "'--format=auto' probes a single image and takes no --frame; give --format=NAME";
    if (error.empty() && geometry.offset_from_file && frames)
        error = "'--offset=auto' probes a single image and takes no --frame; give --offset=N";
    if (!error.empty())
        return error;
    geometry.frame = layout.frames.number;
    return {};
}

}  // namespace layout_options
