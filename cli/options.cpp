// SPDX-License-Identifier: MIT
#include "options.h"

#include "quote.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace cli {

namespace {

enum class Id { help, version, quiet, verbose, no_clobber, output_dir, size, offset };

struct OptionEntry {
    char letter;  // 0 when there is no short form
    std::string_view name;
    Id id;
    bool takes_value;
};

constexpr std::array<OptionEntry, 8> option_table{{
    {'h', "help", Id::help, false},
    {0, "version", Id::version, false},
    {'q', "quiet", Id::quiet, false},
    {'v', "verbose", Id::verbose, false},
    {'n', "no-clobber", Id::no_clobber, false},
    {'o', "output-dir", Id::output_dir, true},
    {'s', "size", Id::size, true},
    {0, "offset", Id::offset, true},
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
    case Id::help: options.help = true; break;
    case Id::version: options.version = true; break;
    case Id::quiet: options.quiet = true; break;
    case Id::verbose: options.verbose = true; break;
    case Id::no_clobber: options.no_clobber = true; break;
    case Id::output_dir: options.output_dir = value.data(); break;
    case Id::size:
        if (!parse_size(value, options.geometry)) {
            error = "invalid size " + quote_always(value) + " for " + quote_always(spelled) +
                    ": expected WxH, each from 1 to " + std::to_string(conversion::max_side);
            return false;
        }
        break;
    case Id::offset: {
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

bool parse_options(std::span<char* const> arguments, Options& options, std::string& error)
{
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (options_ended || is_file_operand(argument)) {
            if (argument == "-") {
                if (options.standard_input) {
                    error = "'-' may be given only once";
                    return false;
                }
                options.standard_input = true;
            }
            ++options.file_count;
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            const std::size_t equals = body.find('=');
            const OptionEntry* entry = find_long(body.substr(0, equals), error);
            if (entry == nullptr)
                return false;
            const std::string spelled = "--" + std::string(entry->name);
            std::string_view value;
            if (equals != std::string_view::npos) {
                if (!entry->takes_value) {
                    error = "option " + quote_always(spelled) + " takes no argument";
                    return false;
                }
                value = body.substr(equals + 1);
            } else if (entry->takes_value) {
                if (i + 1 == arguments.size()) {
                    error = "option " + quote_always(spelled) + " requires an argument";
                    return false;
                }
                value = arguments[++i];
            }
            if (!apply(*entry, value, spelled, options, error))
                return false;
            continue;
        }
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const char letter = argument[k];
            const OptionEntry* entry = find_short(letter);
            const std::string spelled = std::string("-") + letter;
            if (entry == nullptr) {
                error = "unknown option " + quote_always(spelled);
                return false;
            }
            std::string_view value;
            if (entry->takes_value) {
                if (k + 1 < argument.size()) {
                    value = argument.substr(k + 1);
                } else if (i + 1 < arguments.size()) {
                    value = arguments[++i];
                } else {
                    error = "option " + quote_always(spelled) + " requires an argument";
                    return false;
                }
                k = argument.size();
            }
            if (!apply(*entry, value, spelled, options, error))
                return false;
        }
    }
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
    while (index_ < arguments_.size()) {
        const std::string_view argument = arguments_[index_++];
        if (options_ended_ || is_file_operand(argument))
            return argument.data();
        if (argument == "--") {
            options_ended_ = true;
            continue;
        }
        // Skip the value of an option that takes one as the next argument.
        if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            if (body.find('=') != std::string_view::npos)
                continue;
            std::string ignored;
            if (const OptionEntry* entry = find_long(body, ignored); entry != nullptr && entry->takes_value)
                ++index_;
            continue;
        }
        for (std::size_t k = 1; k < argument.size(); ++k) {
            if (const OptionEntry* entry = find_short(argument[k]); entry != nullptr && entry->takes_value) {
                if (k + 1 == argument.size())
                    ++index_;
                break;
            }
        }
    }
    return nullptr;
}

}  // namespace cli
