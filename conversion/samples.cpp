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

// The bytes at `bytes` as an unsigned number stored in `order`.
template <typename Word, ByteOrder order>
Word load(const std::uint8_t* bytes)
{
    Word value = 0;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr ((order == ByteOrder::little) != (std::endian::native == std::endian::little)) {
        if constexpr (sizeof value == 2)
            value = __builtin_bswap16(value);
        else
            value = __builtin_bswap32(value);
    }
    return value;
}

// Calls visit(i, index) for the first `count` pixels of a row of 16-bit
// words, the index being the table's: the value masked, and moved up by
// 32768 for signed ones (flipping the sign bit does just that). Pixel i is
// read before visit(i) runs, so visit may write over bytes before it.
template <ByteOrder order, typename Visit>
void each_word(const std::uint8_t* row, std::size_t count, std::uint16_t mask, std::uint16_t flip, Visit visit)
{
    for (std::size_t i = 0; i < count; ++i)
        visit(i, static_cast<std::uint16_t>((load<std::uint16_t, order>(row + 2 * i) & mask) ^ flip));
}

// The same for a packed row: a group is read whole before its pixels are
// visited. Only the `count` first pixels are, a whole group's or not.
template <typename Visit>
void each_packed10(const std::uint8_t* row, std::size_t count, Visit visit)
{
    for (std::size_t first = 0; first < count; first += 4, row += 5) {
        const unsigned low_bits = row[4];
        const std::array<std::uint16_t, 4> values{
            static_cast<std::uint16_t>(row[0] << 2U | (low_bits & 3U)),
            static_cast<std::uint16_t>(row[1] << 2U | (low_bits >> 2U & 3U)),
            static_cast<std::uint16_t>(row[2] << 2U | (low_bits >> 4U & 3U)),
            static_cast<std::uint16_t>(row[3] << 2U | (low_bits >> 6U)),
        };
        const std::size_t in_group = std::min<std::size_t>(4, count - first);
        for (std::size_t k = 0; k < in_group; ++k)
            visit(first + k, values[k]);
    }
}

template <typename Visit>
void each_packed12(const std::uint8_t* row, std::size_t count, Visit visit)
{
    for (std::size_t first = 0; first < count; first += 2, row += 3) {
        const unsigned low_bits = row[2];
        const auto second = static_cast<std::uint16_t>(row[1] << 4U | low_bits >> 4U);
        visit(first, static_cast<std::uint16_t>(row[0] << 4U | (low_bits & 15U)));
        if (first + 1 < count)
            visit(first + 1, second);
    }
}

// Every whole-sample index of a row of a format that maps through the table.
template <typename Visit>
void each_index(const SampleFormat& format, const std::uint8_t* row, std::size_t count, Visit visit)
{
    const auto mask = static_cast<std::uint16_t>((1U << format.bits) - 1U);
    const std::uint16_t flip = format.encoding == Encoding::signed16 ? 0x8000 : 0;
    switch (format.encoding) {
    case Encoding::byte:
        for (std::size_t i = 0; i < count; ++i)
            visit(i, row[i]);
        break;
    case Encoding::packed10: each_packed10(row, count, visit); break;
    case Encoding::packed12: each_packed12(row, count, visit); break;
    default:  // word, signed16
        if (format.order == ByteOrder::little)
            each_word<ByteOrder::little>(row, count, mask, flip, visit);
        else
            each_word<ByteOrder::big>(row, count, mask, flip, visit);
    }
}

template <ByteOrder order, typename Visit>
void each_float(const std::uint8_t* row, std::size_t count, Visit visit)
{
    for (std::size_t i = 0; i < count; ++i)
        visit(i, std::bit_cast<float>(load<std::uint32_t, order>(row + 4 * i)));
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
template <ByteOrder order>
void float_row_extremes(const std::uint8_t* row, std::size_t count, std::int32_t& low, std::int32_t& high)
{
    constexpr std::uint32_t exponent = 0x7F800000;  // all ones: an infinity or a NaN
    std::int32_t row_low = low;
    std::int32_t row_high = high;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = load<std::uint32_t, order>(row + 4 * i);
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

template <ByteOrder order>
void word_row_extremes(const std::uint8_t* row, std::size_t count, std::uint16_t mask, std::uint16_t flip,
                       std::uint16_t& low, std::uint16_t& high)
{
    std::uint16_t row_low = low;
    std::uint16_t row_high = high;
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::uint16_t>((load<std::uint16_t, order>(row + 2 * i) & mask) ^ flip);
        row_low = std::min(row_low, index);
        row_high = std::max(row_high, index);
    }
    low = row_low;
    high = row_high;
}

// The lowest and highest finite value of an image of floats, if it has any.
std::optional<Levels> float_extremes(const std::uint8_t* buffer, std::size_t bytes, std::size_t width,
                                     std::size_t height, std::size_t stride, const SampleFormat& format)
{
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
        if (format.order == ByteOrder::little)
            float_row_extremes<ByteOrder::little>(row, n, low, high);
        else
            float_row_extremes<ByteOrder::big>(row, n, low, high);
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
    const auto mask = static_cast<std::uint16_t>((1U << format.bits) - 1U);
    const std::uint16_t flip = format.encoding == Encoding::signed16 ? 0x8000 : 0;
    bool any = false;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
        any = any || n > 0;
        if (format.encoding == Encoding::word || format.encoding == Encoding::signed16) {
            if (format.order == ByteOrder::little)
                word_row_extremes<ByteOrder::little>(row, n, mask, flip, low, high);
            else
                word_row_extremes<ByteOrder::big>(row, n, mask, flip, low, high);
            return;
        }
        each_index(format, row, n, [&low, &high](std::size_t, std::uint16_t index) {
            low = std::min(low, index);
            high = std::max(high, index);
        });
    });
    if (!any)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{low, high};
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
        if (colon == std::string_view::npos || !unsigned_number(low, max_sample_16, a) ||
            !unsigned_number(high, max_sample_16, b))
            return "expected LOW:HIGH, each from 0 to 65535, or 'auto'";
        read = {static_cast<double>(a), static_cast<double>(b)};
        const double top = format.full_range().high;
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
    const bool little = format.order == ByteOrder::little;
    switch (format.encoding) {
    case Encoding::byte: return row[x];
    case Encoding::float32: {
        const std::uint8_t* at = row + 4 * x;
        const std::uint32_t bits = little ? load<std::uint32_t, ByteOrder::little>(at) : load<std::uint32_t, ByteOrder::big>(at);
        return std::bit_cast<float>(bits);
    }
    case Encoding::signed16: {
        const std::uint8_t* at = row + 2 * x;
        const std::uint16_t bits = little ? load<std::uint16_t, ByteOrder::little>(at) : load<std::uint16_t, ByteOrder::big>(at);
        return static_cast<std::int16_t>(bits);
    }
    case Encoding::word: {
        const std::uint8_t* at = row + 2 * x;
        const std::uint16_t bits = little ? load<std::uint16_t, ByteOrder::little>(at) : load<std::uint16_t, ByteOrder::big>(at);
        return bits & ((1U << format.bits) - 1U);
    }
    case Encoding::packed10:
    case Encoding::packed12: {
        // The same unpacking as the conversion's, over the pixel's group alone.
        const std::size_t group = format.encoding == Encoding::packed10 ? 4 : 2;
        const std::uint8_t* first = row + format.row_bytes(x - x % group);
        std::uint16_t value = 0;
        const auto take = [&value, wanted = x % group](std::size_t i, std::uint16_t index) {
            if (i == wanted)
                value = index;
        };
        if (format.encoding == Encoding::packed10)
            each_packed10(first, group, take);
        else
            each_packed12(first, group, take);
        return value;
    }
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
    table_key_ = key;
}

void GreyMapper::to_grey(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                         std::size_t stride, const SampleFormat& format)
{
    to_grey(buffer, bytes, width, height, stride, format, buffer);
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
        each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t* in, std::size_t n) {
            std::uint8_t* out = grey + row * width;
            const auto visit = [out, &levels, flip](std::size_t i, float value) {
                out[i] = static_cast<std::uint8_t>(grey_level(value, *levels) ^ flip);
            };
            if (format.order == ByteOrder::little)
                each_float<ByteOrder::little>(in, n, visit);
            else
                each_float<ByteOrder::big>(in, n, visit);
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
        use_table(key);
        const std::uint8_t* table = table_.data();
        each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t* in, std::size_t n) {
            std::uint8_t* out = grey + row * width;
            each_index(format, in, n, [out, table](std::size_t i, std::uint16_t index) { out[i] = table[index]; });
            finish_row(row, n);
            rows_seen = row + 1;
        });
    }
    std::fill(grey + rows_seen * width, grey + height * width, white);
}

}  // namespace conversion
