// SPDX-License-Identifier: MIT
#include "grey_mapper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

namespace conversion {

namespace {

constexpr std::uint8_t white = 255;
constexpr ByteOrder native_order = std::endian::native == std::endian::little ? ByteOrder::little : ByteOrder::big;

// Samples decoded at a time: 8 KiB of doubles, which stay in the cache.
constexpr std::size_t piece_samples = 1024;

// Whether every value of `layout` has a place in the 64 Ki table.
bool fits_table(const Layout& layout)
{
    return layout.values != Values::real && layout.range.high - layout.range.low <= 65535;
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

// Calls visit(first, values, count) over the first `count` pixels of a row,
// their values decoded by the layout a piece at a time. A piece is decoded
// before it is visited, so visit may write over the bytes of the pixels it
// is given, and those before them.
template <typename Visit>
void each_value_piece(const Layout& layout, const std::uint8_t* row, std::size_t count, Visit visit)
{
    std::array<double, piece_samples> values;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (std::size_t first = 0; first < count; first += piece_samples) {
        const std::size_t n = std::min(piece_samples, count - first);
        layout.decode(row, first, n, values.data());
        visit(first, values.data(), n);
    }
}

// ---- Fast paths ----
// Each serves rows of bench/layouts that the two plain ways (the decoded
// values through the table or through grey_level) would leave slower than
// the plain C converter allows:
// - identity: gray at 0:255 copies its bytes: every 8-bit row of bench/run;
// - the table indexed by the word as stored, with no decoding: gray16le,
//   gray10le to gray14le, s16le, and their be rows;
// - the byte swap into the processor's order, one plain pass the compiler
//   runs over many bytes at once: the be rows of 16-bit words and grayf32be;
// - the extremes of stored words and floats, without decoding, for auto
//   levels: gray16le/be, s16le/be, grayf32le/be.
// Floats are mapped from their own bits, without the decoding to doubles,
// for grayf32le/be.

// 16-bit words whose value is the word's low bits, signed or not: the table
// can be indexed by the word as stored.
bool stored_words(const Layout& layout)
{
    return layout.group_bytes == 2 && layout.group_pixels == 1 && layout.values != Values::real;
}

bool floats(const Layout& layout)
{
    return layout.values == Values::real && layout.group_bytes == sizeof(float);
}

// Whether the samples of `layout` are words or floats the fast paths read,
// in the other byte order.
bool foreign_order(const Layout& layout)
{
    return layout.order && *layout.order != native_order && (stored_words(layout) || floats(layout));
}

// The bytes at `bytes` as an unsigned number in the processor's byte order,
// which each_native_piece puts every sample in first.
template <typename Word>
Word load(const std::uint8_t* bytes)
{
    Word value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Turns `count` words or floats at `samples` into the other byte order, in
// place. The compiler runs this plain swap over many bytes at once, as it
// cannot when each load in the mapping swaps its own.
void swap_bytes(std::uint8_t* samples, std::size_t count, std::size_t size)
{
    if (size == 4) {
        for (std::size_t i = 0; i < count; ++i, samples += 4) {
            std::swap(samples[0], samples[3]);
            std::swap(samples[1], samples[2]);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, samples += 2)
            std::swap(samples[0], samples[1]);
    }
}

// Puts the words and floats of an image in the processor's byte order, in
// place, once for every pass over them. Whether it did.
bool to_native_order(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                     std::size_t stride, const SampleFormat& format)
{
    if (!foreign_order(*format.layout))
        return false;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t*, std::size_t n) {
        swap_bytes(buffer + row * stride, n, format.layout->group_bytes);
    });
    return true;
}

// Calls visit(first, piece, count) over the first `count` samples of a row,
// in pieces whose samples are in the processor's byte order: the row itself
// when it is already (or `native`), else a swapped copy of up to 1024
// samples at a time, which stays in the cache. The row itself is never
// written, so that a caller may keep its samples.
template <typename Visit>
void each_native_piece(const Layout& layout, bool native, const std::uint8_t* row, std::size_t count, Visit visit)
{
    if (native || !foreign_order(layout)) {
        visit(0, row, count);
        return;
    }
    const std::size_t size = layout.group_bytes;
    alignas(4) std::array<std::uint8_t, piece_samples * 4> swapped;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (std::size_t first = 0; first < count; first += piece_samples) {
        const std::size_t n = std::min(piece_samples, count - first);
        std::memcpy(swapped.data(), row + size * first, size * n);
        swap_bytes(swapped.data(), n, size);
        visit(first, swapped.data(), n);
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

// The bits of a stored word that hold its value, and what flips its value
// into the table's index: the sign bit of a signed one, which moves it up
// by 32768.
std::uint16_t value_mask(const Layout& layout)
{
    return static_cast<std::uint16_t>((1U << static_cast<unsigned>(layout.bits)) - 1U);
}

std::uint16_t sign_flip(const Layout& layout)
{
    return layout.values == Values::signed_whole ? 0x8000 : 0;
}

// ---- The extremes of an image, for "auto" levels ----

// The lowest and highest finite value of an image, if it has any.
std::optional<Levels> value_extremes(const std::uint8_t* buffer, std::size_t bytes, std::size_t width,
                                     std::size_t height, std::size_t stride, const SampleFormat& format, bool native)
{
    const Layout& layout = *format.layout;
    if (floats(layout)) {
        std::int32_t low = std::numeric_limits<std::int32_t>::max();
        std::int32_t high = std::numeric_limits<std::int32_t>::min();
        each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
            each_native_piece(layout, native, row, n, [&](std::size_t, const std::uint8_t* piece, std::size_t count) {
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
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
        each_value_piece(layout, row, n, [&](std::size_t, const double* values, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                if (std::isfinite(values[i])) {
                    low = std::min(low, values[i]);
                    high = std::max(high, values[i]);
                }
            }
        });
    });
    if (low > high)
        return std::nullopt;
    return Levels{low, high};
}

// The lowest and highest table index of an image, if it has any sample.
std::optional<std::pair<std::int64_t, std::int64_t>> index_extremes(const std::uint8_t* buffer, std::size_t bytes,
                                                                    std::size_t width, std::size_t height,
                                                                    std::size_t stride, const SampleFormat& format,
                                                                    bool native)
{
    const Layout& layout = *format.layout;
    if (!stored_words(layout)) {
        const std::optional<Levels> values = value_extremes(buffer, bytes, width, height, stride, format, native);
        if (!values)
            return std::nullopt;
        return std::pair{static_cast<std::int64_t>(values->low - layout.range.low),
                         static_cast<std::int64_t>(values->high - layout.range.low)};
    }
    std::uint16_t low = std::numeric_limits<std::uint16_t>::max();
    std::uint16_t high = 0;
    bool any = false;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
        any = any || n > 0;
        each_native_piece(layout, native, row, n, [&](std::size_t, const std::uint8_t* piece, std::size_t count) {
            word_row_extremes(piece, count, value_mask(layout), sign_flip(layout), low, high);
        });
    });
    if (!any)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{low, high};
}

}  // namespace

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

void GreyMapper::use_table(TableKey key)
{
    if (table_key_ == key)
        return;
    table_.resize(std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1);
    const auto start = table_.begin();
    const std::int64_t table_end = std::ssize(table_);
    // Levels of the layout's own range keep every bound inside the table.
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

struct GreyMapper::Image {
    const std::uint8_t* buffer;
    std::size_t bytes;
    std::size_t width;
    std::size_t height;
    std::size_t stride;
    const SampleFormat& format;
    std::uint8_t* grey;
    // The words or floats of `buffer` are in the processor's order already,
    // whatever the layout's.
    bool native;

    // Calls map_row(out, in, pixels) with each row's whole pixels, then
    // fills the rest of the row, and the rows after the last, white.
    template <typename MapRow>
    void each_output_row(MapRow map_row) const
    {
        std::size_t rows_seen = 0;
        each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t* in, std::size_t n) {
            std::uint8_t* out = grey + row * width;
            map_row(out, in, n);
            std::fill(out + n, out + width, white);
            rows_seen = row + 1;
        });
        std::fill(grey + rows_seen * width, grey + height * width, white);
    }
};

void GreyMapper::to_grey(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                         std::size_t stride, const SampleFormat& format)
{
    // Samples that are not kept are put in the processor's order in place,
    // once for both passes over them.
    const bool native = to_native_order(buffer, bytes, width, height, stride, format);
    map({buffer, bytes, width, height, stride, format, buffer, native});
}

void GreyMapper::to_grey(const std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                         std::size_t stride, const SampleFormat& format, std::uint8_t* grey)
{
    map({buffer, bytes, width, height, stride, format, grey, false});
}

void GreyMapper::map(const Image& image)
{
    if (image.format.identity()) {
        used_levels_ = image.format.layout->range;
        image.each_output_row([](std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
            if (in != out)
                std::memmove(out, in, n);
        });
    } else if (fits_table(*image.format.layout)) {
        map_through_table(image);
    } else {
        map_by_formula(image);
    }
}

void GreyMapper::map_through_table(const Image& image)
{
    const SampleFormat& format = image.format;
    const Layout& layout = *format.layout;
    const auto lowest = static_cast<std::int64_t>(layout.range.low);
    TableKey key{0, 0, format.invert};
    if (format.levels) {
        key.low = static_cast<std::int64_t>(format.levels->low) - lowest;
        key.high = static_cast<std::int64_t>(format.levels->high) - lowest;
    } else if (const auto found = index_extremes(image.buffer, image.bytes, image.width, image.height, image.stride,
                                                 format, image.native)) {
        std::tie(key.low, key.high) = *found;
    }
    if (key.low >= key.high) {  // flat, or no samples
        key.low = 0;
        key.high = static_cast<std::int64_t>(layout.range.high) - lowest;
    }
    const bool stored = stored_words(layout);
    if (stored) {
        key.mask = value_mask(layout);
        key.flip = sign_flip(layout);
    }
    used_levels_ = {static_cast<double>(key.low + lowest), static_cast<double>(key.high + lowest)};
    use_table(key);
    const std::uint8_t* table = table_.data();
    image.each_output_row([&](std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
        if (stored) {
            each_native_piece(layout, image.native, in, n,
                              [&](std::size_t first, const std::uint8_t* piece, std::size_t count) {
                                  for (std::size_t i = 0; i < count; ++i)
                                      out[first + i] = table[load<std::uint16_t>(piece + 2 * i)];
                              });
            return;
        }
        each_value_piece(layout, in, n, [&](std::size_t first, const double* values, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                out[first + i] = table[static_cast<std::int64_t>(values[i]) - lowest];
        });
    });
}

void GreyMapper::map_by_formula(const Image& image)
{
    const SampleFormat& format = image.format;
    const Layout& layout = *format.layout;
    std::optional<Levels> levels = format.levels;
    if (!levels)
        levels = value_extremes(image.buffer, image.bytes, image.width, image.height, image.stride, format,
                                image.native);
    // A flat image has no range of its own to stretch.
    if (!levels || levels->low == levels->high)
        levels = format.full_range();
    const auto flip = static_cast<std::uint8_t>(format.invert ? white : 0);
    const Levels range = *levels;
    used_levels_ = range;
    image.each_output_row([&](std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
        if (floats(layout)) {
            each_native_piece(layout, image.native, in, n,
                              [&](std::size_t first, const std::uint8_t* piece, std::size_t count) {
                                  for (std::size_t i = 0; i < count; ++i)
                                      out[first + i] = static_cast<std::uint8_t>(
                                          grey_level(std::bit_cast<float>(load<std::uint32_t>(piece + 4 * i)), range) ^
                                          flip);
                              });
            return;
        }
        each_value_piece(layout, in, n, [&](std::size_t first, const double* values, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                out[first + i] = static_cast<std::uint8_t>(grey_level(values[i], range) ^ flip);
        });
    });
}

}  // namespace conversion
