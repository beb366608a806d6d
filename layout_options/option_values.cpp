// SPDX-License-Identifier: MIT
#include "option_values.h"

#include "conversion/levels.h"
#include "conversion/quote.h"
#include "conversion/raw_reader.h"
#include "read_messages.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>

namespace layout_options {

using conversion::ByteOrder;
using conversion::Geometry;
using conversion::Levels;
using conversion::max_side;
using conversion::quote_always;
using conversion::SampleFormat;

namespace {

// Two such numbers, either side of the first of `separators`: "640x480".
bool number_pair(std::string_view text, std::string_view separators, std::uint64_t low, std::uint64_t high,
                 std::uint64_t& first, std::uint64_t& second)
{
    // The search stops at the first separator, so a second one lands in the right half and fails
    // there: "640x480x3" leaves "480x3", which is not all digits. The npos test must stay first,
    // since npos + 1 wraps to 0. `first` may be written even when the second half fails, so
    // callers copy the pair only on success.
    const std::size_t at = text.find_first_of(separators);
    return at != std::string_view::npos && whole_number(text.substr(0, at), low, high, first) &&
           whole_number(text.substr(at + 1), low, high, second);
}

// For example, "12" for --depth gives: invalid depth '12' for '--depth': expected 8 or 16.
std::string invalid(std::string_view what, std::string_view value, std::string_view option, std::string_view expected)
{
    return "invalid " + std::string(what) + " " + quote_always(value) + " for " + quote_always(option) + ": " +
           std::string(expected);
}

// The same for a field of the import dialog, which names no option.
std::string invalid_field(std::string_view what, std::string_view value, std::string_view expected)
{
    // as_sentence adds the capital and the full stop, so `expected` must come without one.
    return as_sentence("invalid " + std::string(what) + " " + quote_always(value) + ": " + std::string(expected));
}

// What each value may be, in the words of the options and of the fields.
// An offset and a gap between images, up to the largest file offset.
std::string byte_count_expected()
{
    return "expected a whole number of bytes from 0 to " + std::to_string(INT64_MAX);
}

std::string stride_expected()
{
    return "expected a whole number of bytes from 1 to " + std::to_string(max_stride);
}

std::string frame_expected(bool all)
{
    // Only the option takes 'all'; the dialog's field passes false, as its reader accepts nothing
    // but a number.
    return std::string("expected ") + (all ? "'all' or " : "") + "an image number from 1 to " +
           std::to_string(max_frame);
}

// LOW:HIGH for `format`, or the error.
std::string levels_for(std::string_view value, const SampleFormat& format, Levels& levels)
{
    std::optional<Levels> read;
    std::string reason = conversion::parse_levels(value, format, read);
    // The hint names an option, so it is added here and not in read_levels_field, which shows the
    // same reason in a dialog.
    if (reason == conversion::levels_above_8_bits)
        reason += "; give --depth=16 for 16-bit ones";
    if (!reason.empty())
        return invalid("levels", value, "--levels", reason);
    // resolve_sample_format deals with "auto" before it calls this, so a text that parses here is
    // LOW:HIGH and `read` holds a value.
    levels = *read;
    return {};
}

std::string order_name(ByteOrder order)
{
    // Spelled as read_byte_order accepts it, so a message quotes the option as it can be typed.
    return order == ByteOrder::little ? "little" : "big";
}

}  // namespace

bool whole_number(std::string_view text, std::uint64_t low, std::uint64_t high, std::uint64_t& value)
{
    // The empty test comes first because front() of an empty view is undefined. Asking for a digit
    // turns away "+5", "-5" and " 5".
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    // from_chars succeeds on a leading number and stops at the first other character, so "12x" is
    // caught only by comparing `end` with the end of the text. A number too large for 64 bits
    // comes back as an error and does not wrap. `value` may be written even when the result is
    // false, as with "0" where `low` is 1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

std::string read_format(std::string_view value, SampleOptions& options)
{
    // "auto" is tested apart because it is no format of its own; the list of names is put together
    // only for the error.
    if (value != "auto" && !conversion::format_named(value)) {
        std::string names;
        for (const std::string_view name : conversion::format_names())
            names += (names.empty() ? "" : ", ") + std::string(name);
        return invalid("format", value, "--format", "expected one of " + names + ", or 'auto'");
    }
    // This keeps a view, not a copy: the text behind `value` must outlive `options`.
    options.format = value;
    return {};
}

std::string read_depth(std::string_view value, SampleOptions& options)
{
    // Compared as text, so "08" is refused although its number would do.
    if (value != "8" && value != "16")
        return invalid("depth", value, "--depth", "expected 8 or 16");
    options.depth = value == "8" ? 8 : 16;
    return {};
}

std::string read_byte_order(std::string_view value, SampleOptions& options)
{
    if (value != "little" && value != "big")
        return invalid("byte order", value, "--endian", "expected 'little' or 'big'");
    // The field stays empty unless the option is given, and named_format relies on that: an
    // explicit "little" is an error with 8-bit samples, while none at all is fine.
    options.order = value == "little" ? ByteOrder::little : ByteOrder::big;
    return {};
}

void read_levels(std::string_view value, SampleOptions& options)
{
    // Copied into a string of its own, unlike the format's name, so `value` need not outlive this
    // call.
    options.levels = std::string(value);
}

namespace {

// --format=auto takes nothing that fixes a part of the format, nor levels
// whose values depend on it.
std::string auto_format_error(const SampleOptions& options)
{
    // The first contradiction found is the one reported: depth, then byte order, then levels.
    if (options.depth)
        return quote_always("--depth=" + std::to_string(*options.depth)) + " contradicts '--format=auto'";
    if (options.order)
        return quote_always("--endian=" + order_name(*options.order)) + " contradicts '--format=auto'";
    if (options.levels && *options.levels != "auto")
        return "invalid levels " + quote_always(*options.levels) +
               " for '--levels' with '--format=auto': give 'auto', or name the format";
    return {};
}

// The format that --format, --depth and --endian name, or the usage error.
std::string named_format(const SampleOptions& options, SampleFormat& format, bool& from_file)
{
    const std::string depth = options.depth ? "--depth=" + std::to_string(*options.depth) : std::string();
    const std::string endian = options.order ? "--endian=" + order_name(*options.order) : std::string();
    // Set before any return, so it is valid on the error paths too. An option not given compares
    // unequal to "auto".
    from_file = options.format == "auto";
    if (from_file) {
        // Each file's own, once probed; until then the default's.
        format = *conversion::format_named("gray");
        return auto_format_error(options);
    }
    if (options.format) {
        // read_format lets through only "auto" and names that format_named knows, and "auto" has
        // returned above, so there is a value to dereference.
        format = *conversion::format_named(*options.format);
        const std::string named = "--format=" + std::string(*options.format);
        // --depth=N names N-bit unsigned values in words of N bits.
        const conversion::Layout& layout = *format.layout;
        // With --depth=16, a layout agrees when it holds unsigned 16-bit values, one pixel to a
        // group of 2 bytes (2 * 8 = 16). Signed 16-bit values fail the first test, and 12-bit ones
        // in 2-byte words fail the second.
        if (options.depth && !(layout.values == conversion::Values::unsigned_whole && layout.bits == *options.depth &&
                               layout.group_pixels == 1 && layout.group_bytes * 8 == std::size_t(*options.depth)))
            return quote_always(depth) + " contradicts " + quote_always(named);
        // This must come before the next test, which dereferences layout.order.
        if (options.order && !layout.order)
            return quote_always(endian) + " does not apply to " + quote_always(named) +
                   ", whose samples have no byte order";
        if (options.order && *options.order != *layout.order)
            return quote_always(endian) + " contradicts " + quote_always(named);
    } else if (options.depth.value_or(8) == 8) {
        // Reached without --depth as well, since 8 is the default: --endian=big alone is refused,
        // and 16-bit samples have to be asked for.
        if (options.order)
            return quote_always(endian) + " does not apply to 8-bit samples, which have no byte order";
        format = *conversion::format_named("gray");
    } else {
        // The depth can only be 16 here, as read_depth stores nothing but 8 or 16. Without
        // --endian the order is little.
        format = *conversion::format_named(options.order.value_or(ByteOrder::little) == ByteOrder::little
                                               ? "gray16le"
                                               : "gray16be");
    }
    return {};
}

}  // namespace

std::string resolve_sample_format(const SampleOptions& options, SampleFormat& format, bool& from_file)
{
    std::string named = named_format(options, format, from_file);
    if (!named.empty())
        return named;
    // Set after named_format, which replaces the whole of `format` and would wipe it out.
    format.invert = options.invert;
    if (!options.levels)
        return {};
    if (*options.levels == "auto") {
        // Not the same as leaving --levels out, which keeps the levels the named format came with:
        // "auto" clears them.
        format.levels = std::nullopt;
        return {};
    }
    // Parsed into a local so that a bad value leaves format.levels alone. With --format=auto,
    // LOW:HIGH was already refused by auto_format_error, so it is never checked against the
    // provisional gray.
    Levels levels;
    std::string error = levels_for(*options.levels, format, levels);
    if (error.empty())
        format.levels = levels;
    return error;
}

std::string read_size(std::string_view value, std::string_view option, Geometry& geometry)
{
    if (value == "auto") {
        // Both are reset so that the last option counts: "-s 640x480 -s auto" ends with no fixed
        // size.
        geometry.width = 0;
        geometry.height = 0;
        return {};
    }
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (!number_pair(value, "xX", 1, max_side, width, height))
        return invalid("size", value, option, "expected WxH, each from 1 to " + std::to_string(max_side));
    geometry.width = width;
    geometry.height = height;
    return {};
}

std::string read_offset(std::string_view value, std::string_view option, Geometry& geometry, bool takes_auto)
{
    // Assigned on each call, so a later number undoes an earlier "auto". Where "auto" is not
    // taken, it goes on to whole_number and fails there as no number.
    geometry.offset_from_file = takes_auto && value == "auto";
    if (geometry.offset_from_file) {
        geometry.offset = 0;
        return {};
    }
    std::uint64_t offset = 0;
    if (!whole_number(value, 0, INT64_MAX, offset))
        return invalid("offset", value, option, byte_count_expected());
    geometry.offset = offset;
    return {};
}

std::string read_stride(std::string_view value, Geometry& geometry)
{
    std::uint64_t stride = 0;
    // 0 is refused because a stride of 0 in Geometry stands for the row's own bytes, which is had
    // by leaving the option out.
    if (!whole_number(value, 1, max_stride, stride))
        return invalid("stride", value, "--stride", stride_expected());
    geometry.stride = stride;
    return {};
}

std::string read_frame(std::string_view value, Frames& frames)
{
    std::uint64_t number = 0;
    if (value == "all") {
        frames = {true, 0};
        return {};
    }
    // The lower bound is 1 because a number of 0 in Frames means that none was given.
    if (!whole_number(value, 1, max_frame, number))
        return invalid("frame", value, "--frame", frame_expected(true));
    frames = {false, number};
    return {};
}

std::string read_frame_gap(std::string_view value, Geometry& geometry)
{
    std::uint64_t gap = 0;
    if (!whole_number(value, 0, INT64_MAX, gap))
        return invalid("frame gap", value, "--frame-gap", byte_count_expected());
    geometry.frame_gap = gap;
    return {};
}

namespace {

// A stride short of the row, in the reader's words, which it gives for a
// size a file tells; empty when the stride holds the row.
std::string stride_short_of_row(const Geometry& geometry)
{
    // A stride of 0 follows the row and cannot be short, and a size still to come from the file
    // gives no row to compare with. Equal is enough: 10 bytes hold a 10-byte row, 9 do not.
    if (geometry.stride == 0 || geometry.size_from_file() || geometry.stride >= geometry.row_bytes())
        return {};
    // Only the fields that failure_reason reads for this kind are filled in.
    conversion::ReadResult result;
    result.kind = conversion::ReadResult::Kind::stride_too_small;
    result.stride = geometry.stride;
    result.row = geometry.row_bytes();
    return failure_reason(result);
}

}  // namespace

std::string check_stride(const Geometry& geometry)
{
    // The shared test serves as a yes or no here; the words are those of a usage error. Options
    // come in any order, so this runs after all are read, not within read_stride.
    if (stride_short_of_row(geometry).empty())
        return {};
    return invalid("stride", std::to_string(geometry.stride), "--stride",
                   "a row of " + std::to_string(geometry.width) + " pixels takes " +
                       std::to_string(geometry.row_bytes()) + " bytes");
}

std::string as_sentence(std::string text)
{
    // Only an ASCII small letter is changed, whatever the locale. An empty text would become ".",
    // so callers must test for a problem first.
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text + ".";
}

std::string read_side_field(std::string_view what, std::string_view text, std::size_t& side)
{
    // whole_number needs a 64-bit variable to write to, and the local keeps `side` as it was when
    // the text is refused.
    std::uint64_t value = 0;
    if (!whole_number(text, 1, max_side, value))
        return invalid_field(what, text, "expected a whole number from 1 to " + std::to_string(max_side));
    side = value;
    return {};
}

std::string read_offset_field(std::string_view text, std::uint64_t& offset)
{
    // Parsed straight into the caller's variable, which counts only when the result is empty:
    // "12x" is refused after 12 was stored.
    if (!whole_number(text, 0, INT64_MAX, offset))
        return invalid_field("offset", text, byte_count_expected());
    return {};
}

std::string read_stride_field(std::string_view text, Geometry& geometry)
{
    std::uint64_t stride = 0;
    // An empty field skips the parse and leaves 0, the row's own bytes.
    if (!text.empty() && !whole_number(text, 1, max_stride, stride))
        return invalid_field("stride", text, stride_expected());
    // Stored before the check, which reads it from `geometry`; it stays there even when the row
    // turns out longer.
    geometry.stride = stride;
    const std::string short_of_row = stride_short_of_row(geometry);
    return short_of_row.empty() ? short_of_row : as_sentence(short_of_row);
}

std::string read_frame_gap_field(std::string_view text, std::uint64_t& gap)
{
    if (!whole_number(text, 0, INT64_MAX, gap))
        return invalid_field("frame gap", text, byte_count_expected());
    return {};
}

std::string read_frame_field(std::string_view text, std::uint64_t& frame)
{
    // "all" fails here like any other word, and the message does not offer it.
    if (!whole_number(text, 1, max_frame, frame))
        return invalid_field("frame", text, frame_expected(false));
    return {};
}

std::string read_levels_field(std::string_view text, const SampleFormat& format, std::optional<Levels>& levels)
{
    // `format` must be the one now chosen in the dialog, since the same LOW:HIGH can fit one
    // format and not another.
    const std::string reason = conversion::parse_levels(text, format, levels);
    return reason.empty() ? reason : invalid_field("levels", text, reason);
}

}  // namespace layout_options
