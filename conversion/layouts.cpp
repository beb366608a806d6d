// SPDX-License-Identifier: MIT
#include "layouts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <type_traits>

namespace conversion {

namespace {

using enum ByteOrder;

// The unsigned number in the `size` bytes at `at`, in byte order `order`.
template <std::size_t size, ByteOrder order>
std::uint64_t number(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = value << 8U | at[order == big ? i : size - 1 - i];
    return value;
}

// The unsigned type of `size` bytes.
template <std::size_t size>
using Word = std::conditional_t<size == 1, std::uint8_t,
                                std::conditional_t<size == 2, std::uint16_t,
                                                   std::conditional_t<size == 4, std::uint32_t, std::uint64_t>>>;

// Unsigned numbers in the low `bits` bits of words of `size` bytes.
template <std::size_t size, int bits, ByteOrder order>
void unsigned_values(const std::uint8_t* row, std::size_t first, std::size_t count, double* values)
{
    constexpr std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<double>(number<size, order>(row + size * (first + i)) & mask);
}

// Two's complement numbers in words of `size` bytes.
template <std::size_t size, ByteOrder order>
void signed_values(const std::uint8_t* row, std::size_t first, std::size_t count, double* values)
{
    using Signed = std::make_signed_t<Word<size>>;
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<Signed>(static_cast<Word<size>>(number<size, order>(row + size * (first + i))));
}

// IEEE 754 numbers of the size of `Real`.
template <typename Real, ByteOrder order>
void real_values(const std::uint8_t* row, std::size_t first, std::size_t count, double* values)
{
    constexpr std::size_t size = sizeof(Real);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::bit_cast<Real>(static_cast<Word<size>>(number<size, order>(row + size * (first + i))));
}

// MIPI CSI-2 packed groups: the `bits` - 8 high bits of each of the
// `pixels` values in a byte each, then the low bits of all in one byte,
// the first pixel's lowest.
template <std::size_t pixels, int bits>
void packed_values(const std::uint8_t* row, std::size_t first, std::size_t count, double* values)
{
    constexpr unsigned low_bits = bits - 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t x = first + i;
        const std::uint8_t* group = row + x / pixels * (pixels + 1);
        const unsigned k = x % pixels;
        values[i] = (unsigned{group[k]} << low_bits) | (group[pixels] >> (low_bits * k) & ((1U << low_bits) - 1));
    }
}

constexpr double largest_float = std::numeric_limits<float>::max();
constexpr double largest_double = std::numeric_limits<double>::max();

// Values of fewer than 16 bits show their true brightness at their whole
// range; wider ones and reals have no usual range of their own.
constexpr auto table = std::to_array<Layout>({
    {"gray", 1, 1, {}, Values::unsigned_whole, 8, {0, 255}, false, unsigned_values<1, 8, little>, true},
    {"gray16le", 2, 1, little, Values::unsigned_whole, 16, {0, 65535}, true, unsigned_values<2, 16, little>, true},
    {"gray16be", 2, 1, big, Values::unsigned_whole, 16, {0, 65535}, true, unsigned_values<2, 16, big>, true},
    {"gray10le", 2, 1, little, Values::unsigned_whole, 10, {0, 1023}, false, unsigned_values<2, 10, little>, true},
    {"gray10be", 2, 1, big, Values::unsigned_whole, 10, {0, 1023}, false, unsigned_values<2, 10, big>, true},
    {"gray12le", 2, 1, little, Values::unsigned_whole, 12, {0, 4095}, false, unsigned_values<2, 12, little>, true},
    {"gray12be", 2, 1, big, Values::unsigned_whole, 12, {0, 4095}, false, unsigned_values<2, 12, big>, true},
    {"gray14le", 2, 1, little, Values::unsigned_whole, 14, {0, 16383}, false, unsigned_values<2, 14, little>, true},
    {"gray14be", 2, 1, big, Values::unsigned_whole, 14, {0, 16383}, false, unsigned_values<2, 14, big>, true},
    {"s16le", 2, 1, little, Values::signed_whole, 16, {-32768, 32767}, true, signed_values<2, little>, true},
    {"s16be", 2, 1, big, Values::signed_whole, 16, {-32768, 32767}, true, signed_values<2, big>, true},
    {"gray32le", 4, 1, little, Values::unsigned_whole, 32, {0, 4294967295.0}, true, unsigned_values<4, 32, little>,
     false},
    {"gray32be", 4, 1, big, Values::unsigned_whole, 32, {0, 4294967295.0}, true, unsigned_values<4, 32, big>, false},
    {"s32le", 4, 1, little, Values::signed_whole, 32, {-2147483648.0, 2147483647}, true, signed_values<4, little>,
     false},
    {"s32be", 4, 1, big, Values::signed_whole, 32, {-2147483648.0, 2147483647}, true, signed_values<4, big>, false},
    {"grayf32le", 4, 1, little, Values::real, 32, {-largest_float, largest_float}, true, real_values<float, little>,
     true},
    {"grayf32be", 4, 1, big, Values::real, 32, {-largest_float, largest_float}, true, real_values<float, big>, true},
    {"grayf64le", 8, 1, little, Values::real, 64, {-largest_double, largest_double}, true, real_values<double, little>,
     false},
    {"grayf64be", 8, 1, big, Values::real, 64, {-largest_double, largest_double}, true, real_values<double, big>,
     false},
    {"y10p", 5, 4, {}, Values::unsigned_whole, 10, {0, 1023}, false, packed_values<4, 10>, false},
    {"y12p", 3, 2, {}, Values::unsigned_whole, 12, {0, 4095}, false, packed_values<2, 12>, false},
});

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
    format.layout->decode(row, x, 1, &value);
    return value;
}

}  // namespace conversion
