// SPDX-License-Identifier: MIT
#include "samples.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace conversion {

namespace {

constexpr std::uint8_t white = 255;
constexpr std::int64_t signed_offset = 32768;

struct NamedFormat {
    std::string_view name;
    Encoding encoding;
    int bits;
    ByteOrder order;
};

constexpr std::array<NamedFormat, 15> formats{{
    {"gray", Encoding::byte, 8, ByteOrder::little},
    {"gray16le", Encoding::word, 16, ByteOrder::little},
    {"gray16be", Encoding::word, 16, ByteOrder::big},
    {"gray10le", Encoding::word, 10, ByteOrder::little},
    {"gray10be", Encoding::word, 10, ByteOrder::big},
    {"gray12le", Encoding::word, 12, ByteOrder::little},
    {"gray12be", Encoding::word, 12, ByteOrder::big},
    {"gray14le", Encoding::word, 14, ByteOrder::little},
    {"gray14be", Encoding::word, 14, ByteOrder::big},
    {"s16le", Encoding::signed16, 16, ByteOrder::little},
    {"s16be", Encoding::signed16, 16, ByteOrder::big},
    {"grayf32le", Encoding::float32, 32, ByteOrder::little},
    {"grayf32be", Encoding::float32, 32, ByteOrder::big},
    {"y10p", Encoding::packed10, 10, ByteOrder::little},
    {"y12p", Encoding::packed12, 12, ByteOrder::little},
}};

using Names = std::array<std::string_view, formats.size()>;

constexpr Names make_names()
{
    Names all{};
    for (std::size_t i = 0; i < formats.size(); ++i)
        all[i] = formats[i].name;
    return all;
}

constexpr Names names = make_names();

constexpr ByteOrder native_order = std::endian::native == std::endian::little ? ByteOrder::little : ByteOrder::big;

// The bytes at `bytes` as an unsigned number in the processor's byte order,
// which each_native_piece puts every sample in first.
template <typename Word>
Word load(const std::uint8_t* bytes)
{
    Word value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Calls visit(i, word) for the first `count` pixels of a row of 16-bit
// words, each word as stored. Pixel i is read before visit(i) runs, so
// visit may write over bytes before it.
template <typename Visit>
void each_word(const std::uint8_t* row, std::size_t count, Visit visit)
{
    for (std::size_t i = 0; i < count; ++i)
        visit(i, load<std::uint16_t>(row + 2 * i));
}

// The same for a packed row, with each value: groups of `size` pixels in
// `bytes` bytes, each read whole by `group` before its pixels are visited.
// Only the `count` first pixels are, a whole group's or not. The whole
// groups go first, with no test per pixel in them.
template <std::size_t size, std::size_t bytes, typename Group, typename Visit>
void each_packed(const std::uint8_t* row, std::size_t count, Group group, Visit visit)
{
    std::size_t first = 0;
    for (; first + size <= count; first += size, row += bytes) {
        const auto values = group(row);
        for (std::size_t k = 0; k < size; ++k)
            visit(first + k, values[k]);
    }
    if (first < count) {
        const auto values = group(row);
        for (std::size_t k = 0; first + k < count; ++k)
            visit(first + k, values[k]);
    }
}

// The values of a packed group: the high bytes, then the low bits of each
// in one byte, the first pixel's lowest.
std::array<unsigned, 4> packed10_group(const std::uint8_t* bytes)
{
    const unsigned low_bits = bytes[4];
    return {
        bytes[0] * 4U + (low_bits & 3U),
        bytes[1] * 4U + (low_bits >> 2U & 3U),
        bytes[2] * 4U + (low_bits >> 4U & 3U),
        bytes[3] * 4U + (low_bits >> 6U),
    };
}

std::array<unsigned, 2> packed12_group(const std::uint8_t* bytes)
{
    const unsigned low_bits = bytes[2];
    return {bytes[0] * 16U + (low_bits & 15U), bytes[1] * 16U + (low_bits >> 4U)};
}

// Every whole-sample value of a row of bytes or packed groups.
template <typename Visit>
void each_value(const SampleFormat& format, const std::uint8_t* row, std::size_t count, Visit visit)
{
    switch (format.encoding) {
    case Encoding::packed10: each_packed<4, 5>(row, count, packed10_group, visit); break;
    case Encoding::packed12: each_packed<2, 3>(row, count, packed12_group, visit); break;
    default:
        for (std::size_t i = 0; i < count; ++i)
            visit(i, row[i]);
    }
}

// The bits of a sample that hold its value (a word's others are ignored).
std::uint16_t value_mask(const SampleFormat& format)
{
    return static_cast<std::uint16_t>((1U << format.bits) - 1U);
}

// What flips a value into the table's index: the sign bit of a signed one,
// which moves it up by 32768.
std::uint16_t sign_flip(const SampleFormat& format)
{
    return format.encoding == Encoding::signed16 ? 0x8000 : 0;
}

// 16-bit words, unsigned or signed.
bool words(const SampleFormat& format)
{
    return format.encoding == Encoding::word || format.encoding == Encoding::signed16;
}

template <typename Visit>
void each_float(const std::uint8_t* row, std::size_t count, Visit visit)
{
    for (std::size_t i = 0; i < count; ++i)
        visit(i, std::bit_cast<float>(load<std::uint32_t>(row + 4 * i)));
}

// Calls visit_row(row, first byte, whole pixels) for each row that holds any.
template <typename VisitRow>
void each_row(const std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
              std::size_t stride, const SampleFormat& format, VisitRow visit_row)
{
    for (std::size_t row = 0; row < height && row * stride < bytes; ++row) {
        const std::size_t here = std::min(bytes - row * stride, format.row_bytes(width));
        visit_row(row, buffer + row * stride, std::min(format.whole_pixels(here), width));
    }
}

// A float's bits as a number whose order as a signed integer is the float's:
// a negative float's other bits count down. Its own inverse.
std::int32_t order_key(std::uint32_t bits)
{
    const std::uint32_t negative = 0U - (bits >> 31U);  // all ones for a negative float
    return static_cast<std::int32_t>(bits ^ (negative & 0x7FFFFFFFU));
}

// The extremes "auto" reads before mapping: plain loops over one row, with
// no branch, which the compiler runs over many samples at once.
void float_row_extremes(const std::uint8_t* row, std::size_t count, std::int32_t& low, std::int32_t& high)
{
    constexpr std::uint32_t exponent = 0x7F800000;  // all ones: an infinity or a NaN
    std::int32_t row_low = low;
    std::int32_t row_high = high;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = load<std::uint32_t>(row + 4 * i);
        // All ones for an infinity or a NaN, which then count as neither.
        const std::uint32_t other = 0U - static_cast<std::uint32_t>((bits & exponent) == exponent);
        const auto key = static_cast<std::uint32_t>(order_key(bits));
        const std::uint32_t largest = std::numeric_limits<std::int32_t>::max();
        row_low = std::min(row_low, static_cast<std::int32_t>((key & ~other) | (largest & other)));
        row_high = std::max(row_high, static_cast<std::int32_t>((key & ~other) | (~largest & other)));
    }
    low = row_low;
    high = row_high;
}

void word_row_extremes(const std::uint8_t* row, std::size_t count, std::uint16_t mask, std::uint16_t flip,
                       std::uint16_t& low, std::uint16_t& high)
{
    // With its top bit flipped, an index keeps its order as a signed number:
    // x86-64's baseline vector instructions have a signed 16-bit minimum and
    // maximum, and no unsigned ones.
    constexpr std::uint16_t top = 0x8000;
    auto row_low = static_cast<std::int16_t>(low ^ top);
    auto row_high = static_cast<std::int16_t>(high ^ top);
    const auto signed_flip = static_cast<std::uint16_t>(flip ^ top);
    for (std::size_t i = 0; i < count; ++i) {
        const auto key = static_cast<std::int16_t>((load<std::uint16_t>(row + 2 * i) & mask) ^ signed_flip);
        row_low = std::min(row_low, key);
        row_high = std::max(row_high, key);
    }
    low = static_cast<std::uint16_t>(static_cast<std::uint16_t>(row_low) ^ top);
    high = static_cast<std::uint16_t>(static_cast<std::uint16_t>(row_high) ^ top);
}

// Turns `count` words or floats at `samples` into the other byte order, in
// place. The compiler runs this plain swap over many bytes at once, as it
// cannot when each load in the mapping swaps its own.
void swap_bytes(std::uint8_t* samples, std::size_t count, bool floats)
{
    if (floats) {
        for (std::size_t i = 0; i < count; ++i, samples += 4) {
            std::swap(samples[0], samples[3]);
            std::swap(samples[1], samples[2]);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, samples += 2)
            std::swap(samples[0], samples[1]);
    }
}

// Whether the samples of `format` are words or floats in the other order.
bool foreign_order(const SampleFormat& format)
{
    return format.order != native_order && (format.encoding == Encoding::float32 || words(format));
}

// Puts the words and floats of an image in the processor's byte order, in
// place, once for every pass over them.
void to_native_order(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                     std::size_t stride, const SampleFormat& format)
{
    if (!foreign_order(format))
        return;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t*, std::size_t n) {
        swap_bytes(buffer + row * stride, n, format.encoding == Encoding::float32);
    });
}

// Calls visit(first, piece, count) over the first `count` samples of a row,
// in pieces whose samples are in the processor's byte order: the row itself
// when it is already, else a swapped copy of up to 1024 samples at a time,
// which stays in the cache. The row itself is never written, so that a
// caller may keep its samples.
template <typename Visit>
void each_native_piece(const SampleFormat& format, const std::uint8_t* row, std::size_t count, Visit visit)
{
    if (!foreign_order(format)) {
        visit(0, row, count);
        return;
    }
    const bool floats = format.encoding == Encoding::float32;
    const std::size_t size = floats ? 4 : 2;
    constexpr std::size_t piece_samples = 1024;
    alignas(4) std::array<std::uint8_t, piece_samples * 4> swapped;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (std::size_t first = 0; first < count; first += piece_samples) {
        const std::size_t n = std::min(piece_samples, count - first);
        std::memcpy(swapped.data(), row + size * first, size * n);
        swap_bytes(swapped.data(), n, floats);
        visit(first, swapped.data(), n);
    }
}

// The lowest and highest finite value of an image of floats, if it has any.
std::optional<Levels> float_extremes(const std::uint8_t* buffer, std::size_t bytes, std::size_t width,
                                     std::size_t height, std::size_t stride, const SampleFormat& format)
{
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    each_row(buffer, bytes, width, height, stride, format,
             [&](std::size_t, const std::uint8_t* row, std::size_t n) {
                 each_native_piece(format, row, n, [&](std::size_t, const std::uint8_t* piece, std::size_t count) {
                     float_row_extremes(piece, count, low, high);
                 });
             });
    if (low > high)
        return std::nullopt;
    const auto value = [](std::int32_t key) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(order_key(static_cast<std::uint32_t>(key))));
    };
    return Levels{value(low), value(high)};
}

// The lowest and highest table index of an image, if it has any sample.
std::optional<std::pair<std::int64_t, std::int64_t>> index_extremes(const std::uint8_t* buffer, std::size_t bytes,
                                                                    std::size_t width, std::size_t height,
                                                                    std::size_t stride, const SampleFormat& format)
{
    std::uint16_t low = std::numeric_limits<std::uint16_t>::max();
    std::uint16_t high = 0;
    const std::uint16_t mask = value_mask(format);
    const std::uint16_t flip = sign_flip(format);
    bool any = false;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
        any = any || n > 0;
        if (words(format)) {
            each_native_piece(format, row, n, [&](std::size_t, const std::uint8_t* piece, std::size_t count) {
                word_row_extremes(piece, count, mask, flip, low, high);
            });
            return;
        }
        each_value(format, row, n, [&low, &high](std::size_t, unsigned index) {
            low = std::min(low, static_cast<std::uint16_t>(index));
            high = std::max(high, static_cast<std::uint16_t>(index));
        });
    });
    if (!any)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{low, high};
}

// Maps the first `count` samples of row `in` through `table` into `out`,
// which may start at `in`. Words index the table as stored.
void map_row(const SampleFormat& format, const std::uint8_t* in, std::size_t count, std::uint8_t* out,
             const std::uint8_t* table)
{
    const auto visit = [out, table](std::size_t i, unsigned index) { out[i] = table[index]; };
    if (words(format))
        each_word(in, count, visit);
    else
        each_value(format, in, count, visit);
}

}  // namespace

std::size_t SampleFormat::row_bytes(std::size_t width) const
{
    switch (encoding) {
    case Encoding::byte: return width;
    case Encoding::float32: return 4 * width;
    case Encoding::packed10: return (width + 3) / 4 * 5;
    case Encoding::packed12: return (width + 1) / 2 * 3;
    default: return 2 * width;
    }
}

std::size_t SampleFormat::whole_pixels(std::size_t bytes) const
{
    switch (encoding) {
    case Encoding::byte: return bytes;
    case Encoding::float32: return bytes / 4;
    case Encoding::packed10: return bytes / 5 * 4;
    case Encoding::packed12: return bytes / 3 * 2;
    default: return bytes / 2;
    }
}

Levels SampleFormat::full_range() const
{
    if (encoding == Encoding::float32)
        return {0, 1};
    if (encoding == Encoding::signed16)
        return {-32768, 32767};
    return {0, static_cast<double>((1U << bits) - 1U)};
}

std::optional<SampleFormat> format_named(std::string_view name)
{
    const auto* found = std::find_if(formats.begin(), formats.end(), [name](const NamedFormat& f) { return f.name == name; });
    if (found == formats.end())
        return std::nullopt;
    SampleFormat format;
    format.encoding = found->encoding;
    format.bits = found->bits;
    format.order = found->order;
    // Values of fewer than 16 bits show their true brightness; the others
    // have no usual range of their own.
    const bool whole_range = found->bits < 16 && found->encoding != Encoding::signed16;
    format.levels = whole_range ? std::optional<Levels>(format.full_range()) : std::nullopt;
    return format;
}

std::string_view format_name(const SampleFormat& format)
{
    // Bytes and packed groups have one order only.
    const bool ordered = format.encoding != Encoding::byte && format.encoding != Encoding::packed10 &&
                         format.encoding != Encoding::packed12;
    const auto* found = std::find_if(formats.begin(), formats.end(), [&format, ordered](const NamedFormat& f) {
        return f.encoding == format.encoding && f.bits == format.bits && (!ordered || f.order == format.order);
    });
    return found != formats.end() ? found->name : std::string_view{};
}

std::span<const std::string_view> format_names()
{
    return names;
}

namespace {

// A whole decimal number, with a leading '-' allowed.
bool signed_number(std::string_view text, std::int64_t& value)
{
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Digits only, no sign, up to `high`.
bool unsigned_number(std::string_view text, std::int64_t high, std::int64_t& value)
{
    return !text.empty() && text.front() >= '0' && text.front() <= '9' && signed_number(text, value) &&
           value <= high;
}

// A decimal number within the range of a float: digits with an optional
// sign, point and exponent.
bool decimal_number(std::string_view text, double& value)
{
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value) &&
           std::abs(value) <= std::numeric_limits<float>::max();
}

}  // namespace

std::string parse_levels(std::string_view text, const SampleFormat& format, std::optional<Levels>& levels)
{
    if (text == "auto") {
        levels = std::nullopt;
        return {};
    }
    const std::size_t colon = text.find(':');
    const std::string_view low = text.substr(0, colon);
    const std::string_view high = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    Levels read;
    if (format.encoding == Encoding::float32) {
        if (colon == std::string_view::npos || !decimal_number(low, read.low) || !decimal_number(high, read.high))
            return "expected LOW:HIGH, decimals from -3.4e38 to 3.4e38, or 'auto'";
    } else if (format.encoding == Encoding::signed16) {
        std::int64_t a = 0;
        std::int64_t b = 0;
        if (colon == std::string_view::npos || !signed_number(low, a) || !signed_number(high, b) || a < -32768 ||
            b < -32768 || a > 32767 || b > 32767)
            return "expected LOW:HIGH, each from -32768 to 32767, or 'auto'";
        read = {static_cast<double>(a), static_cast<double>(b)};
    } else {
        std::int64_t a = 0;
        std::int64_t b = 0;
        const double top = format.full_range().high;
        if (colon == std::string_view::npos || !unsigned_number(low, max_sample_16, a) ||
            !unsigned_number(high, max_sample_16, b))
            return "expected LOW:HIGH, each from 0 to " + std::to_string(static_cast<int>(top)) + ", or 'auto'";
        read = {static_cast<double>(a), static_cast<double>(b)};
        if (format.bits == 8 && read.high > top)
            return std::string(levels_above_8_bits);
        if (read.high > top)
            return std::to_string(format.bits) + "-bit samples (" + std::string(format_name(format)) +
                   ") go up to " + std::to_string(static_cast<int>(top));
    }
    if (read.low >= read.high)
        return "LOW must be below HIGH";
    levels = read;
    return {};
}

std::uint8_t grey_level(double value, Levels levels)
{
    // Clamped to the levels first (a NaN to LOW), the line gives 0 at LOW and
    // 255.5 at HIGH, never below 0, so truncating is flooring; without a
    // branch, the compiler can run it over many pixels at once.
    double clamped = value < levels.low ? levels.low : value;
    clamped = clamped > levels.high ? levels.high : clamped;
    clamped = std::isnan(value) ? levels.low : clamped;
    const double span = levels.high - levels.low;
    return static_cast<std::uint8_t>(static_cast<int>(((clamped - levels.low) * 510 + span) / (2 * span)));
}

double sample_value(const std::uint8_t* row, std::size_t x, const SampleFormat& format)
{
    // The number of `size` bytes at `at`, in the format's byte order.
    const auto stored = [&format](const std::uint8_t* at, std::size_t size) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = value << 8U | at[format.order == ByteOrder::big ? i : size - 1 - i];
        return value;
    };
    switch (format.encoding) {
    case Encoding::byte: return row[x];
    case Encoding::float32: return std::bit_cast<float>(stored(row + 4 * x, 4));
    case Encoding::signed16: return static_cast<std::int16_t>(stored(row + 2 * x, 2));
    case Encoding::word: return stored(row + 2 * x, 2) & value_mask(format);
    // The same unpacking as the conversion's, over the pixel's group alone.
    case Encoding::packed10: return packed10_group(row + format.row_bytes(x - x % 4))[x % 4];
    case Encoding::packed12: return packed12_group(row + format.row_bytes(x - x % 2))[x % 2];
    }
    return 0;
}

void GreyMapper::use_table(TableKey key)
{
    if (table_key_ == key)
        return;
    table_.resize(std::size_t{max_sample_16} + 1);
    const auto start = table_.begin();
    const std::int64_t table_end = std::ssize(table_);
    // Levels of the format's own range keep every bound inside the table.
    const auto at = [&](std::int64_t index) { return start + std::clamp<std::int64_t>(index, 0, table_end); };
    const std::int64_t span = key.high - key.low;
    std::fill(start, at(key.low), 0);
    // Grey k begins at the first x = v - low where (510x + span) / (2 span)
    // reaches k, which is x = ceil(span (2k - 1) / 510): one run per grey,
    // with no division per value.
    std::int64_t from = key.low;
    for (std::int64_t grey = 0; grey < white; ++grey) {
        const std::int64_t next = key.low + (span * (2 * (grey + 1) - 1) + 509) / 510;
        std::fill(at(from), at(next), static_cast<std::uint8_t>(grey));
        from = next;
    }
    std::fill(at(from), table_.end(), white);
    if (key.invert)
        std::transform(table_.begin(), table_.end(), table_.begin(),
                       [](std::uint8_t grey) { return static_cast<std::uint8_t>(white - grey); });
    // Indexed by the word as stored, the mapping needs no masking and no
    // flipping per pixel: the bits a mask drops repeat the table, and a
    // flipped top bit swaps its halves.
    const std::size_t values = std::size_t{key.mask} + 1;
    for (std::size_t copy = values; copy < table_.size(); copy += values)
        std::copy_n(start, values, start + static_cast<std::ptrdiff_t>(copy));
    if (key.flip != 0)
        std::swap_ranges(start, start + key.flip, start + key.flip);
    table_key_ = key;
}

void GreyMapper::to_grey(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                         std::size_t stride, const SampleFormat& format)
{
    // Samples that are not kept are put in the processor's order in place,
    // once for both passes over them.
    to_native_order(buffer, bytes, width, height, stride, format);
    SampleFormat native = format;
    native.order = native_order;
    to_grey(static_cast<const std::uint8_t*>(buffer), bytes, width, height, stride, native, buffer);
}

void GreyMapper::to_grey(const std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                         std::size_t stride, const SampleFormat& format, std::uint8_t* grey)
{
    // Pixels mapped so far; every row begins white after its whole samples.
    const auto finish_row = [&](std::size_t row, std::size_t mapped) {
        std::fill(grey + row * width + mapped, grey + (row + 1) * width, white);
    };
    std::size_t rows_seen = 0;

    if (format.identity()) {
        used_levels_ = Levels{};
        each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t* in, std::size_t n) {
            if (in != grey + row * width)
                std::memmove(grey + row * width, in, n);
            finish_row(row, n);
            rows_seen = row + 1;
        });
    } else if (format.encoding == Encoding::float32) {
        std::optional<Levels> levels = format.levels;
        if (!levels)
            levels = float_extremes(buffer, bytes, width, height, stride, format);
        // A flat image has no range of its own to stretch.
        if (!levels || levels->low == levels->high)
            levels = format.full_range();
        const auto flip = static_cast<std::uint8_t>(format.invert ? white : 0);
        const Levels range = *levels;
        used_levels_ = range;
        each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t* in, std::size_t n) {
            std::uint8_t* out = grey + row * width;
            each_native_piece(format, in, n, [&](std::size_t first, const std::uint8_t* piece, std::size_t count) {
                each_float(piece, count, [out = out + first, range, flip](std::size_t i, float value) {
                    out[i] = static_cast<std::uint8_t>(grey_level(value, range) ^ flip);
                });
            });
            finish_row(row, n);
            rows_seen = row + 1;
        });
    } else {
        const std::int64_t offset = format.encoding == Encoding::signed16 ? signed_offset : 0;
        TableKey key{0, 0, format.invert};
        if (format.levels) {
            key.low = static_cast<std::int64_t>(format.levels->low) + offset;
            key.high = static_cast<std::int64_t>(format.levels->high) + offset;
        } else if (const auto found = index_extremes(buffer, bytes, width, height, stride, format)) {
            std::tie(key.low, key.high) = *found;
        }
        if (key.low >= key.high) {  // flat, or no samples
            key.low = static_cast<std::int64_t>(format.full_range().low) + offset;
            key.high = static_cast<std::int64_t>(format.full_range().high) + offset;
        }
        key.mask = value_mask(format);
        key.flip = sign_flip(format);
        used_levels_ = {static_cast<double>(key.low - offset), static_cast<double>(key.high - offset)};
        use_table(key);
        each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t* in, std::size_t n) {
            std::uint8_t* out = grey + row * width;
            each_native_piece(format, in, n, [&](std::size_t first, const std::uint8_t* piece, std::size_t count) {
                map_row(format, piece, count, out + first, table_.data());
            });
            finish_row(row, n);
            rows_seen = row + 1;
        });
    }
    std::fill(grey + rows_seen * width, grey + height * width, white);
}

}  // namespace conversion
