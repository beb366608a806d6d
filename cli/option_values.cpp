// SPDX-License-Identifier: MIT
#include "option_values.h"

#include "conversion/quote.h"

#include <charconv>

namespace cli {

using conversion::ByteOrder;
using conversion::Geometry;
using conversion::Levels;
using conversion::max_side;
using conversion::max_sample_16;
using conversion::quote_always;
using conversion::SampleFormat;

namespace {

// Two such numbers, either side of the first of `separators`: "640x480", "0:4095".
bool number_pair(std::string_view text, std::string_view separators, std::uint64_t low, std::uint64_t high,
                 std::uint64_t& first, std::uint64_t& second)
{
    // Splitting at the first separator leaves any second one in the right half, where whole_number
    // refuses it: "1x2x3" gives "1" and "2x3". A failure may come after `first` is written, so
    // callers pass locals and copy them only on success.
    const std::size_t at = text.find_first_of(separators);
    return at != std::string_view::npos && whole_number(text.substr(0, at), low, high, first) &&
           whole_number(text.substr(at + 1), low, high, second);
}

std::string invalid(std::string_view what, std::string_view value, std::string_view option, std::string_view expected)
{
    return "invalid " + std::string(what) + " " + quote_always(value) + " for " + quote_always(option) + ": " +
           std::string(expected);
}

}  // namespace

bool whole_number(std::string_view text, std::uint64_t low, std::uint64_t high, std::uint64_t& value)
{
    // Stops a leading sign or space, and empty text, before the parse.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so "12a" fails the end test, and a number too big for
    // 64 bits sets the error. One that is merely out of range has already been stored in `value`
    // when false is returned.
    return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

std::string read_depth(std::string_view value, SampleOptions& options)
{
    // The text is compared, not its number, so "08" is refused.
    if (value != "8" && value != "16")
        return invalid("depth", value, "--depth", "expected 8 or 16");
    options.depth = value == "8" ? 8 : 16;
    return {};
}

std::string read_byte_order(std::string_view value, SampleOptions& options)
{
    if (value != "little" && value != "big")
        return invalid("byte order", value, "--endian", "expected 'little' or 'big'");
    options.order = value == "little" ? ByteOrder::little : ByteOrder::big;
    return {};
}

std::string read_levels(std::string_view value, SampleOptions& options)
{
    if (value == "auto") {
        // The levels of an earlier --levels stay in place but are not read unless levels_given is
        // fixed.
        options.levels_given = SampleOptions::LevelsGiven::automatic;
        return {};
    }
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    // The 16-bit limit applies whatever the depth, since --depth may still follow;
    // settle_sample_format checks against the final depth.
    if (!number_pair(value, ":", 0, max_sample_16, low, high))
        return invalid("levels", value, "--levels", "expected LOW:HIGH, each from 0 to 65535, or 'auto'");
    // Equal ends are refused too: "100:100" spans no range.
    if (low >= high)
        return invalid("levels", value, "--levels", "LOW must be below HIGH");
    options.levels_given = SampleOptions::LevelsGiven::fixed;
    options.levels = {static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high)};
    return {};
}

std::string settle_sample_format(const SampleOptions& options, SampleFormat& format)
{
    // Set before the switch, because the fixed case asks `format` for its max_value().
    format.depth = options.depth;
    format.order = options.order;
    switch (options.levels_given) {
    case SampleOptions::LevelsGiven::no:
        // No levels here means automatic, the same value the next case stores.
        format.levels = options.depth == 16 ? std::nullopt : std::optional<Levels>(Levels{});
        break;
    case SampleOptions::LevelsGiven::automatic: format.levels = std::nullopt; break;
    case SampleOptions::LevelsGiven::fixed:
        // Testing `high` is enough, as read_levels has made `low` smaller. With 8-bit samples
        // 0:4095 is refused here, after depth and order have been stored in `format`.
        if (options.levels.high > format.max_value())
            return invalid("levels",
                           std::to_string(options.levels.low) + ":" + std::to_string(options.levels.high),
                           "--levels", "8-bit samples go up to 255; give --depth=16 for 16-bit ones");
        format.levels = options.levels;
        break;
    }
    return {};
}

std::string read_size(std::string_view value, std::string_view option, Geometry& geometry)
{
    if (value == "auto") {
        // Zero can stand for "auto" because a size given in figures starts at 1.
        geometry.width = 0;
        geometry.height = 0;
        return {};
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (!number_pair(value, "xX", 1, max_side, width, height))
        return invalid("size", value, option,
                       "expected WxH, each from 1 to " + std::to_string(max_side));
    // Both sides are stored only once both are good, so a refused value leaves the geometry
    // unchanged.
    geometry.width = width;
    geometry.height = height;
    return {};
}

}  // namespace cli
