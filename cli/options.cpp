// SPDX-License-Identifier: MIT
#include "options.h"

#include "conversion/quote.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace cli {

using conversion::quote;
using conversion::quote_always;

enum class OptionId { help, version, quiet, verbose, no_clobber, output_dir, size, offset };

struct OptionEntry {
    char letter;  // 0 when there is no short form
    std::string_view name;
    OptionId id;
    bool takes_value;
};

namespace {

constexpr std::array<OptionEntry, 8> option_table{{
    {'h', "help", OptionId::help, false},
    {0, "version", OptionId::version, false},
    {'q', "quiet", OptionId::quiet, false},
    {'v', "verbose", OptionId::verbose, false},
    {'n', "no-clobber", OptionId::no_clobber, false},
    {'o', "output-dir", OptionId::output_dir, true},
    {'s', "size", OptionId::size, true},
    {0, "offset", OptionId::offset, true},
}};

bool is_file_operand(std::string_view argument)
{
    return argument.size() < 2 || argument[0] != '-';
}

// Whole decimal number within [low, high].
bool parse_number(std::string_view text, std::uint64_t low, std::uint64_t high, std::uint64_t& value)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

bool parse_size(std::string_view text, conversion::Geometry& geometry)
{
    const std::size_t x = text.find_first_of("xX");
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (x == std::string_view::npos || !parse_number(text.substr(0, x), 1, conversion::max_side, width) ||
        !parse_number(text.substr(x + 1), 1, conversion::max_side, height))
        return false;
    geometry.width = width;
    geometry.height = height;
    return true;
}

// Applies one option; `spelled` is how the user wrote it, for messages.
bool apply(const OptionEntry& entry, std::string_view value, std::string_view spelled, Options& options, std::string& error)
{
    switch (entry.id) {
    case OptionId::help: options.help = true; break;
    case OptionId::version: options.version = true; break;
    case OptionId::quiet: options.quiet = true; break;
    case OptionId::verbose: options.verbose = true; break;
    case OptionId::no_clobber: options.no_clobber = true; break;
    case OptionId::output_dir: options.output_dir = value.data(); break;
    case OptionId::size:
        if (!parse_size(value, options.geometry)) {
            error = "invalid size " + quote_always(value) + " for " + quote_always(spelled) +
                    ": expected WxH, each from 1 to " + std::to_string(conversion::max_side);
            return false;
        }
        break;
    case OptionId::offset: {
        std::uint64_t offset = 0;
        if (!parse_number(value, 0, INT64_MAX, offset)) {
            error = "invalid offset " + quote_always(value) + " for " + quote_always(spelled) +
                    ": expected a whole number of bytes";
            return false;
        }
        options.geometry.offset = offset;
        break;
    }
    }
    return true;
}

const OptionEntry* find_short(char letter)
{
    const auto* found = std::ranges::find_if(option_table, [letter](const OptionEntry& entry) { return entry.letter == letter; });
    return letter != 0 && found != option_table.end() ? found : nullptr;
}

// The option named exactly, or by a unique prefix.
const OptionEntry* find_long(std::string_view name, std::string& error)
{
    const OptionEntry* found = nullptr;
    int matches = 0;
    for (const OptionEntry& entry : option_table) {
        if (entry.name == name)
            return &entry;
        if (!name.empty() && entry.name.starts_with(name)) {
            found = &entry;
            ++matches;
        }
    }
    if (matches == 1)
        return found;
    if (matches == 0) {
        error = "unknown option " + quote_always("--" + std::string(name));
    } else {
        error = "option " + quote_always("--" + std::string(name)) + " is ambiguous; possibilities:";
        for (const OptionEntry& entry : option_table)
            if (entry.name.starts_with(name))
                error += " '--" + std::string(entry.name) + "'";
    }
    return nullptr;
}

}  // namespace

bool ArgumentScanner::next(Argument& out, std::string& error)
{
    out = {};
    while (index_ < arguments_.size()) {
        const std::string_view argument = arguments_[index_];
        if (letter_ > 0)
            return short_option(argument, out, error);
        if (options_ended_ || is_file_operand(argument)) {
            out.file = arguments_[index_];
            file_index_ = index_++;
            return true;
        }
        if (argument == "--") {
            options_ended_ = true;
            ++index_;
        } else if (argument.starts_with("--")) {
            return long_option(argument, out, error);
        } else {
            letter_ = 1;
        }
    }
    return false;
}

bool ArgumentScanner::long_option(std::string_view argument, Argument& out, std::string& error)
{
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    out.option = find_long(body.substr(0, equals), error);
    if (out.option == nullptr)
        return false;
    out.spelled = "--" + std::string(out.option->name);
    if (equals != std::string_view::npos) {
        if (!out.option->takes_value) {
            error = "option " + quote_always(out.spelled) + " takes no argument";
            return false;
        }
        out.value = body.substr(equals + 1);
    } else if (out.option->takes_value) {
        if (index_ + 1 == arguments_.size()) {
            error = "option " + quote_always(out.spelled) + " requires an argument";
            return false;
        }
        out.value = arguments_[++index_];
    }
    ++index_;
    return true;
}

bool ArgumentScanner::short_option(std::string_view argument, Argument& out, std::string& error)
{
    const char letter = argument[letter_++];
    out.option = find_short(letter);
    out.spelled = std::string("-") + letter;
    if (out.option == nullptr) {
        error = "unknown option " + quote_always(out.spelled);
        return false;
    }
    // A value is the rest of the bundle (-oDIR), or else the next argument.
    if (out.option->takes_value) {
        if (letter_ < argument.size()) {
            out.value = argument.substr(letter_);
        } else if (index_ + 1 < arguments_.size()) {
            out.value = arguments_[++index_];
        } else {
            error = "option " + quote_always(out.spelled) + " requires an argument";
            return false;
        }
        letter_ = argument.size();
    }
    if (letter_ == argument.size()) {
        letter_ = 0;
        ++index_;
    }
    return true;
}

bool parse_options(std::span<char* const> arguments, Options& options, std::string& error)
{
    ArgumentScanner scanner(arguments);
    Argument argument;
    while (scanner.next(argument, error)) {
        if (argument.file == nullptr) {
            if (!apply(*argument.option, argument.value, argument.spelled, options, error))
                return false;
            continue;
        }
        if (std::string_view(argument.file) == "-") {
            if (options.standard_input) {
                error = "'-' may be given only once";
                return false;
            }
            options.standard_input = true;
        }
        ++options.file_count;
    }
    if (!error.empty())
        return false;
    if (options.standard_input && options.output_dir != nullptr) {
        error = "'-' writes to standard output and takes no -o; give a file named '-' as ./-";
        return false;
    }
    if (options.standard_input && options.verbose) {
        error = "-v and '-' would both write to standard output";
        return false;
    }
    return true;
}

const char* FileOperands::next()
{
    Argument argument;
    std::string ignored;  // the arguments were accepted once already
    while (scanner_.next(argument, ignored))
        if (argument.file != nullptr)
            return argument.file;
    return nullptr;
}

}  // namespace cli
