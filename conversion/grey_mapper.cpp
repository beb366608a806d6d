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
// The widest sample: a double.
constexpr std::size_t widest = 8;

// Whether every value of `layout` has a place in the 64 Ki table, which
// maps it; grey_level maps the others.
bool fits_table(const Layout& layout)
{
    return layout.decode.greys != nullptr;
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

// ---- Fast paths ----
// Two, measured against the plain C converter of bench/layouts:
// - gray at 0:255 copies its bytes: every 8-bit row of bench/run;
// - samples that grey_level maps, in the other byte order, are first turned
//   round in one plain pass, which the compiler runs over many bytes at
//   once, then decoded as the same layout in the processor's order: the
//   rows grayf32be, gray32be, s32be and grayf64be, which take about 1.6
//   times as long to map without it. The table's loops read one entry a
//   sample, so turning a word's bytes there costs nothing that shows.
// The 16-bit words had their own (the table indexed by the word as stored,
// their byte swap and their extremes), and floats theirs (extremes and
// mapping from their bits): the decoders are as fast now, so they went.

// The same layout as `layout`, in the processor's byte order, when it is
// one that grey_level maps and is stored in the other; else none.
const Layout* native_twin(const Layout& layout)
{
    if (fits_table(layout) || !layout.order || *layout.order == native_order)
        return nullptr;
    const auto all = layouts();
    const auto twin = std::find_if(all.begin(), all.end(), [&layout](const Layout& other) {
        return other.order == native_order && other.group_bytes == layout.group_bytes &&
               other.group_pixels == layout.group_pixels && other.values == layout.values && other.bits == layout.bits;
    });
    return twin != all.end() ? &*twin : nullptr;
}

// Turns each of the `count` samples of `size` bytes at `samples` round, in
// place: a loop of its own for each size, which the compiler can run over
// many samples at once.
template <std::size_t size>
void turn(std::uint8_t* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, samples += size)
        std::reverse(samples, samples + size);
}

void turn_bytes(std::uint8_t* samples, std::size_t count, std::size_t size)
{
    if (size == 8)
        turn<8>(samples, count);
    else if (size == 4)
        turn<4>(samples, count);
    else
        turn<2>(samples, count);
}

// Puts the samples of an image in the processor's byte order, in place, once
// for every pass over them, when it has a native twin. Whether it did.
bool to_native_order(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                     std::size_t stride, const SampleFormat& format)
{
    if (native_twin(*format.layout) == nullptr)
        return false;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t row, const std::uint8_t*, std::size_t n) {
        turn_bytes(buffer + row * stride, n, format.layout->group_bytes);
    });
    return true;
}

// Calls visit(first, values, count) over the first `count` pixels of a row,
// their values decoded a piece at a time. A piece is decoded before it is
// visited, so visit may write over the bytes of the pixels it is given, and
// those before them. Samples in the other byte order are read as their
// native twin, from the row itself when `native` says to_native_order has
// turned them, else from a turned copy of the piece; the row itself is
// never written, so that a caller may keep its samples.
template <typename Visit>
void each_value_piece(const Layout& layout, bool native, const std::uint8_t* row, std::size_t count, Visit visit)
{
    const Layout* twin = native_twin(layout);
    const std::size_t size = layout.group_bytes;
    std::array<double, piece_samples> values;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (std::size_t first = 0; first < count; first += piece_samples) {
        const std::size_t n = std::min(piece_samples, count - first);
        if (twin == nullptr) {
            layout.decode.values(row, first, n, values.data());
        } else if (native) {
            twin->decode.values(row, first, n, values.data());
        } else {
            alignas(widest) std::array<std::uint8_t, piece_samples * widest> turned;  // NOLINT(cppcoreguidelines-pro-type-member-init)
            std::memcpy(turned.data(), row + size * first, size * n);
            turn_bytes(turned.data(), n, size);
            twin->decode.values(turned.data(), 0, n, values.data());
        }
        visit(first, values.data(), n);
    }
}

// ---- The extremes of an image, for "auto" levels ----

// The lowest and highest finite value of an image, if it has any.
std::optional<Levels> value_extremes(const std::uint8_t* buffer, std::size_t bytes, std::size_t width,
                                     std::size_t height, std::size_t stride, const SampleFormat& format, bool native)
{
    const Layout& layout = *format.layout;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
        each_value_piece(layout, native, row, n, [&low, &high](std::size_t, const double* values, std::size_t count) {
            // A plain loop with no branch, which the compiler runs over many
            // values at once; a NaN or an infinity counts as neither.
            double piece_low = low;
            double piece_high = high;
            for (std::size_t i = 0; i < count; ++i) {
                const bool finite = std::abs(values[i]) <= std::numeric_limits<double>::max();
                piece_low = std::min(piece_low, finite ? values[i] : piece_low);
                piece_high = std::max(piece_high, finite ? values[i] : piece_high);
            }
            low = piece_low;
            high = piece_high;
        });
    });
    if (low > high)
        return std::nullopt;
    return Levels{low, high};
}

// The lowest and highest table index of an image, if it has any sample.
std::optional<std::pair<std::int64_t, std::int64_t>> index_extremes(const std::uint8_t* buffer, std::size_t bytes,
                                                                    std::size_t width, std::size_t height,
                                                                    std::size_t stride, const SampleFormat& format)
{
    const Layout& layout = *format.layout;
    std::uint16_t low = std::numeric_limits<std::uint16_t>::max();
    std::uint16_t high = 0;
    bool any = false;
    each_row(buffer, bytes, width, height, stride, format, [&](std::size_t, const std::uint8_t* row, std::size_t n) {
        any = any || n > 0;
        layout.decode.extremes(row, n, low, high);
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
    // The samples of `buffer` are in the processor's order already, whatever
    // the layout's.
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
    } else if (const auto found =
                   index_extremes(image.buffer, image.bytes, image.width, image.height, image.stride, format)) {
        std::tie(key.low, key.high) = *found;
    }
    if (key.low >= key.high) {  // flat, or no samples
        key.low = 0;
        key.high = static_cast<std::int64_t>(layout.range.high) - lowest;
    }
    used_levels_ = {static_cast<double>(key.low + lowest), static_cast<double>(key.high + lowest)};
    use_table(key);
    const std::uint8_t* const table = table_.data();
    image.each_output_row([&layout, table](std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
        layout.decode.greys(in, n, table, out);
    });
}

void GreyMapper::map_by_formula(const Image& image)
{
    const SampleFormat& format = image.format;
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
        // The loop takes its values by copy: a byte written through `out`
        // could be one of theirs, so one read through a reference would be
        // read again after every pixel.
        each_value_piece(*format.layout, image.native, in, n,
                         [out, range, flip](std::size_t first, const double* values, std::size_t count) {
                             for (std::size_t i = 0; i < count; ++i)
                                 out[first + i] = static_cast<std::uint8_t>(grey_level(values[i], range) ^ flip);
                         });
    });
}

}  // namespace conversion
