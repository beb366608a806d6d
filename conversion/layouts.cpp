// SPDX-License-Identifier: MIT
#include "layouts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace conversion {

namespace {

using enum ByteOrder;

// The unsigned type of `size` bytes.
template <std::size_t size>
using Word = std::conditional_t<size == 1, std::uint8_t,
                                std::conditional_t<size == 2, std::uint16_t,
                                                   std::conditional_t<size == 4, std::uint32_t, std::uint64_t>>>;

constexpr ByteOrder native_order = std::endian::native == std::endian::little ? little : big;

// The unsigned number in the `size` bytes at `at`, in byte order `order`:
// loaded whole, its bytes turned round when the order is not the
// processor's, which the compiler does in one instruction.
template <std::size_t size, ByteOrder order>
Word<size> number(const std::uint8_t* at)
{
    Word<size> value = 0;
    std::memcpy(&value, at, size);
    if constexpr (order != native_order) {
        Word<size> turned = 0;
        for (std::size_t i = 0; i < size; ++i)
            turned = static_cast<Word<size>>(turned << 8U | (value >> (8 * i) & 0xFFU));
        value = turned;
    }
    return value;
}

// Each kind of sample gives the size and order of its groups, the kind,
// bits and range of its values, and the value of pixel k of a group (with
// its lowest value, when its values fit the 64 Ki table).

// Unsigned numbers in the low `bits` bits of words of `size` bytes.
template <std::size_t size, int value_bits, ByteOrder byte_order>
struct Unsigned {
    static constexpr std::size_t group_bytes = size;
    static constexpr std::size_t group_pixels = 1;
    static constexpr std::optional<ByteOrder> order = size > 1 ? std::optional(byte_order) : std::nullopt;
    static constexpr Values values = Values::unsigned_whole;
    static constexpr int bits = value_bits;
    static constexpr Levels range{0, static_cast<double>((std::uint64_t{1} << bits) - 1)};
    static constexpr bool fits_table = bits <= 16;
    static constexpr std::int64_t lowest = 0;
    static Word<size> value(const std::uint8_t* group, std::size_t /*k*/)
    {
        return static_cast<Word<size>>(number<size, byte_order>(group) & ((std::uint64_t{1} << bits) - 1));
    }
};

// Two's complement numbers in words of `size` bytes.
template <std::size_t size, ByteOrder byte_order>
struct Signed {
    using Number = std::make_signed_t<Word<size>>;
    static constexpr std::size_t group_bytes = size;
    static constexpr std::size_t group_pixels = 1;
    static constexpr std::optional<ByteOrder> order = byte_order;
    static constexpr Values values = Values::signed_whole;
    static constexpr int bits = 8 * size;
    static constexpr Levels range{std::numeric_limits<Number>::min(), std::numeric_limits<Number>::max()};
    static constexpr bool fits_table = size <= 2;
    static constexpr std::int64_t lowest = std::numeric_limits<Number>::min();
    static Number value(const std::uint8_t* group, std::size_t /*k*/)
    {
        return static_cast<Number>(number<size, byte_order>(group));
    }
};

// IEEE 754 numbers of the size of `Real`.
template <typename Real, ByteOrder byte_order>
struct Floating {
    static constexpr std::size_t group_bytes = sizeof(Real);
    static constexpr std::size_t group_pixels = 1;
    static constexpr std::optional<ByteOrder> order = byte_order;
    static constexpr Values values = Values::real;
    static constexpr int bits = 8 * sizeof(Real);
    static constexpr Levels range{-std::numeric_limits<Real>::max(), std::numeric_limits<Real>::max()};
    static constexpr bool fits_table = false;
    static constexpr std::int64_t lowest = 0;
    static Real value(const std::uint8_t* group, std::size_t /*k*/)
    {
        return std::bit_cast<Real>(number<sizeof(Real), byte_order>(group));
    }
};

// MIPI CSI-2 packed groups: the `bits` - 8 high bits of each of the
// `pixels` values in a byte each, then the low bits of all in one byte,
// the first pixel's lowest.
template <std::size_t pixels, int value_bits>
struct Packed {
    static constexpr std::size_t group_bytes = pixels + 1;
    static constexpr std::size_t group_pixels = pixels;
    static constexpr std::optional<ByteOrder> order{};
    static constexpr Values values = Values::unsigned_whole;
    static constexpr int bits = value_bits;
    static constexpr Levels range{0, (1U << bits) - 1};
    static constexpr bool fits_table = true;
    static constexpr std::int64_t lowest = 0;
    static unsigned value(const std::uint8_t* group, std::size_t k)
    {
        constexpr unsigned low_bits = bits - 8;
        return (unsigned{group[k]} << low_bits) | (group[pixels] >> (low_bits * k) & ((1U << low_bits) - 1));
    }
};

// Calls visit(i, value) for the pixels first + i of a row, i from 0 to
// count - 1, a whole group at a time where it can. Pixel i is read before
// visit(i) runs, so visit may write over the bytes before pixel i + 1.
template <typename Kind, typename Visit>
void each_value(const std::uint8_t* row, std::size_t first, std::size_t count, Visit visit)
{
    constexpr std::size_t pixels = Kind::group_pixels;
    const auto group = [row](std::size_t x) { return row + x / pixels * Kind::group_bytes; };
    const std::size_t end = first + count;
    std::size_t x = first;
    for (; x < end && x % pixels != 0; ++x)
        visit(x - first, Kind::value(group(x), x % pixels));
    for (; x + pixels <= end; x += pixels) {
        const std::uint8_t* at = group(x);
        for (std::size_t k = 0; k < pixels; ++k)
            visit(x + k - first, Kind::value(at, k));
    }
    for (; x < end; ++x)
        visit(x - first, Kind::value(group(x), x % pixels));
}

template <typename Kind>
std::uint16_t index_of(auto value)
{
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(value) - Kind::lowest);
}

template <typename Kind>
void values_of(const std::uint8_t* row, std::size_t first, std::size_t count, double* values)
{
    each_value<Kind>(row, first, count, [values](std::size_t i, auto value) { values[i] = static_cast<double>(value); });
}

template <typename Kind>
void extremes_of(const std::uint8_t* row, std::size_t count, std::uint16_t& low, std::uint16_t& high)
{
    // With its top bit flipped, an index keeps its order as a signed number:
    // x86-64's baseline vector instructions have a signed 16-bit minimum and
    // maximum, and no unsigned ones.
    constexpr std::uint16_t top = 0x8000;
    const auto key = [](std::uint16_t index) { return static_cast<std::int16_t>(index ^ top); };
    std::int16_t row_low = key(low);
    std::int16_t row_high = key(high);
    each_value<Kind>(row, 0, count, [&](std::size_t, auto value) {
        row_low = std::min(row_low, key(index_of<Kind>(value)));
        row_high = std::max(row_high, key(index_of<Kind>(value)));
    });
    low = static_cast<std::uint16_t>(static_cast<std::uint16_t>(row_low) ^ top);
    high = static_cast<std::uint16_t>(static_cast<std::uint16_t>(row_high) ^ top);
}

template <typename Kind>
void greys_of(const std::uint8_t* row, std::size_t count, const std::uint8_t* table, std::uint8_t* greys)
{
    each_value<Kind>(row, 0, count,
                     [table, greys](std::size_t i, auto value) { greys[i] = table[index_of<Kind>(value)]; });
}

template <typename Kind>
constexpr Decoder decoder{values_of<Kind>, Kind::fits_table ? extremes_of<Kind> : nullptr,
                          Kind::fits_table ? greys_of<Kind> : nullptr};

// The entry of the layout `name` whose samples are of `Kind`.
template <typename Kind>
constexpr Layout entry(std::string_view name, bool auto_levels, bool probed)
{
    return {name, Kind::group_bytes, Kind::group_pixels, Kind::order, Kind::values, Kind::bits, Kind::range,
            auto_levels, decoder<Kind>, probed};
}

// Default levels: each image's own, or the layout's whole range.
constexpr bool automatic = true;
constexpr bool whole_range = false;
// Whether the probe guesses the layout.
constexpr bool guessed = true;
constexpr bool named_only = false;

// Values of fewer than 16 bits show their true brightness at their whole
// range; wider ones and reals have no usual range of their own.
constexpr auto table = std::to_array<Layout>({
    entry<Unsigned<1, 8, little>>("gray", whole_range, guessed),
    entry<Unsigned<2, 16, little>>("gray16le", automatic, guessed),
    entry<Unsigned<2, 16, big>>("gray16be", automatic, guessed),
    entry<Unsigned<2, 10, little>>("gray10le", whole_range, guessed),
    entry<Unsigned<2, 10, big>>("gray10be", whole_range, guessed),
    entry<Unsigned<2, 12, little>>("gray12le", whole_range, guessed),
    entry<Unsigned<2, 12, big>>("gray12be", whole_range, guessed),
    entry<Unsigned<2, 14, little>>("gray14le", whole_range, guessed),
    entry<Unsigned<2, 14, big>>("gray14be", whole_range, guessed),
    entry<Signed<2, little>>("s16le", automatic, guessed),
    entry<Signed<2, big>>("s16be", automatic, guessed),
    entry<Unsigned<4, 32, little>>("gray32le", automatic, named_only),
    entry<Unsigned<4, 32, big>>("gray32be", automatic, named_only),
    entry<Signed<4, little>>("s32le", automatic, named_only),
    entry<Signed<4, big>>("s32be", automatic, named_only),
    entry<Floating<float, little>>("grayf32le", automatic, guessed),
    entry<Floating<float, big>>("grayf32be", automatic, guessed),
    entry<Floating<double, little>>("grayf64le", automatic, named_only),
    entry<Floating<double, big>>("grayf64be", automatic, named_only),
    entry<Packed<4, 10>>("y10p", whole_range, guessed),
    entry<Packed<2, 12>>("y12p", whole_range, guessed),
});

// A SampleFormat is gray unless told otherwise.
static_assert(table.front().name == "gray");

using Names = std::array<std::string_view, table.size()>;

constexpr Names make_names()
{
    Names all{};
    std::transform(table.begin(), table.end(), all.begin(), [](const Layout& layout) { return layout.name; });
    return all;
}

constexpr Names names = make_names();

}  // namespace

std::span<const Layout> layouts()
{
    return table;
}

std::optional<SampleFormat> format_named(std::string_view name)
{
    const auto* found = std::find_if(table.begin(), table.end(), [name](const Layout& l) { return l.name == name; });
    if (found == table.end())
        return std::nullopt;
    SampleFormat format;
    format.layout = found;
    format.levels = found->auto_levels ? std::nullopt : std::optional<Levels>(found->range);
    return format;
}

std::string_view format_name(const SampleFormat& format)
{
    return format.layout->name;
}

std::span<const std::string_view> format_names()
{
    return names;
}

double sample_value(const std::uint8_t* row, std::size_t x, const SampleFormat& format)
{
    double value = 0;
    format.layout->decode.values(row, x, 1, &value);
    return value;
}

}  // namespace conversion
