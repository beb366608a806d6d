// SPDX-License-Identifier: MIT
#pragma once
// The tests' own decoder of raw samples: each layout as its definition
// reads, the grey levels it gives, and random files of each layout. It
// shares no code with the converter, so that a fault there cannot hide by
// being copied into what it is compared with.

#include "tests/support/reference_bmp.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { unsigned_word, signed_word, real, byte, raw10, raw12 };

struct Layout {
    Kind kind;
    int bits;  // of a value
    bool big_endian;
    std::size_t bytes = 1;  // of a word or a real
};

inline Layout layout_of(const std::string& name)
{
    if (name == "gray")
        return {Kind::byte, 8, false};
    if (name == "y10p")
        return {Kind::raw10, 10, false};
    if (name == "y12p")
        return {Kind::raw12, 12, false};
    const bool big = name.ends_with("be");
    if (name.starts_with("s16"))
        return {Kind::signed_word, 16, big, 2};
    if (name.starts_with("s32"))
        return {Kind::signed_word, 32, big, 4};
    if (name.starts_with("grayf32"))
        return {Kind::real, 32, big, 4};
    if (name.starts_with("grayf64"))
        return {Kind::real, 64, big, 8};
    if (name.starts_with("gray32"))
        return {Kind::unsigned_word, 32, big, 4};
    for (const int bits : {10, 12, 14, 16})  // grayNNle: NN bits of a 16-bit word
        if (name == "gray" + std::to_string(bits) + (big ? "be" : "le"))
            return {Kind::unsigned_word, bits, big, 2};
    throw std::invalid_argument("the tests' decoder knows no layout " + name);
}

inline std::size_t row_size(const Layout& layout, std::size_t width)
{
    switch (layout.kind) {
    case Kind::byte: return width;
    case Kind::raw10: return (width + 3) / 4 * 5;
    case Kind::raw12: return (width + 1) / 2 * 3;
    default: return width * layout.bytes;
    }
}

// The unsigned number in `count` bytes at `at`, in the layout's byte order.
inline std::uint64_t number(const Bytes& file, std::size_t at, std::size_t count, bool big_endian)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t byte = big_endian ? at + i : at + count - 1 - i;
        value = value << 8U | file[byte];
    }
    return value;
}

// The sample of pixel x of the row at `row`, if all its bytes are in the file.
inline std::optional<double> sample(const Bytes& file, const Layout& layout, std::size_t row, std::size_t x)
{
    const auto has = [&file](std::size_t from, std::size_t count) { return from + count <= file.size(); };
    switch (layout.kind) {
    case Kind::byte:
        return has(row + x, 1) ? std::optional<double>(file[row + x]) : std::nullopt;
    case Kind::unsigned_word:
        if (!has(row + layout.bytes * x, layout.bytes))
            return std::nullopt;
        return static_cast<double>(number(file, row + layout.bytes * x, layout.bytes, layout.big_endian) %
                                   (std::uint64_t{1} << layout.bits));
    case Kind::signed_word: {
        if (!has(row + layout.bytes * x, layout.bytes))
            return std::nullopt;
        // Two's complement: the top bit counts -2^(bits - 1).
        const std::uint64_t word = number(file, row + layout.bytes * x, layout.bytes, layout.big_endian);
        const double whole = std::ldexp(1.0, layout.bits);
        return word >= (std::uint64_t{1} << (layout.bits - 1)) ? static_cast<double>(word) - whole
                                                                : static_cast<double>(word);
    }
    case Kind::real: {
        if (!has(row + layout.bytes * x, layout.bytes))
            return std::nullopt;
        const std::uint64_t bits = number(file, row + layout.bytes * x, layout.bytes, layout.big_endian);
        if (layout.bytes == 4)
            return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        return std::bit_cast<double>(bits);
    }
    case Kind::raw10: {
        const std::size_t group = row + x / 4 * 5;
        if (!has(group, 5))
            return std::nullopt;
        return file[group + x % 4] * 4 + (file[group + 4] >> (2 * (x % 4)) & 3U);
    }
    case Kind::raw12: {
        const std::size_t group = row + x / 2 * 3;
        if (!has(group, 3))
            return std::nullopt;
        return file[group + x % 2] * 16 + (file[group + 2] >> (4 * (x % 2)) & 15U);
    }
    }
    return std::nullopt;
}

struct Picture {
    std::size_t width;
    std::size_t height;
    Bytes greys;  // top row first
};

struct Request {
    std::string format;
    std::optional<std::pair<double, double>> levels;  // unset: auto
    bool invert = false;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t offset = 0;
    std::size_t stride = 0;  // 0: the row's own bytes
    std::size_t image = 1;
    std::size_t frame_gap = 0;  // bytes between one image and the next
};

// The grey of `value` from LOW:HIGH: black up to LOW, white from HIGH, and
// the straight line rounded half up between, worked out in long double.
inline int reference_grey(double value, double low, double high)
{
    if (std::isnan(value) || value <= low)
        return 0;
    if (value >= high)
        return 255;
    const long double span = static_cast<long double>(high) - low;
    return static_cast<int>(std::floor(((value - static_cast<long double>(low)) * 510 + span) / (2 * span)));
}

inline Picture decode(const Bytes& file, const Request& request)
{
    const Layout layout = layout_of(request.format);
    const std::size_t stride = request.stride != 0 ? request.stride : row_size(layout, request.width);
    const std::size_t start =
        request.offset + (request.image - 1) * (request.height * stride + request.frame_gap);
    std::vector<std::optional<double>> values;
    for (std::size_t y = 0; y < request.height; ++y)
        for (std::size_t x = 0; x < request.width; ++x)
            values.push_back(sample(file, layout, start + y * stride, x));

    double low = 0;
    double high = 0;
    if (request.levels) {
        std::tie(low, high) = *request.levels;
    } else {
        low = std::numeric_limits<double>::infinity();
        high = -low;
        for (const auto& value : values)
            if (value && std::isfinite(*value)) {
                low = std::min(low, *value);
                high = std::max(high, *value);
            }
        if (!(low < high)) {  // flat or empty: the layout's whole range, 0:1 for reals
            const double codes = std::ldexp(1.0, layout.bits);
            low = layout.kind == Kind::signed_word ? -codes / 2 : 0;
            high = layout.kind == Kind::signed_word ? codes / 2 - 1 : layout.kind == Kind::real ? 1 : codes - 1;
        }
    }
    Picture picture{request.width, request.height, {}};
    for (const auto& value : values) {
        int grey = 255;  // a missing pixel stays white, inverted or not
        if (value) {
            grey = reference_grey(*value, low, high);
            grey = request.invert ? 255 - grey : grey;
        }
        picture.greys.push_back(static_cast<std::uint8_t>(grey));
    }
    return picture;
}

// The expected bitmap, from the tests' own writer.
inline Bytes bitmap(const Picture& picture)
{
    return test_support::reference_bmp(picture.greys, picture.width, picture.height);
}


// Random bytes for an image of `layout`; reals are finite numbers around
// 0:1, with a NaN and both infinities among them, as instruments write them.
inline Bytes random_file(const std::string& format, std::size_t size, std::mt19937& random)
{
    Bytes bytes(size);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(byte(random));
    const Layout layout = layout_of(format);
    if (layout.kind != Kind::real)
        return bytes;
    // The value's bits into the file, in the layout's byte order.
    const auto put = [&bytes, &layout](std::size_t at, std::uint64_t bits) {
        for (std::size_t k = 0; k < layout.bytes; ++k) {
            const std::size_t shift = layout.big_endian ? layout.bytes - 1 - k : k;
            bytes[at + k] = static_cast<std::uint8_t>(bits >> (8 * shift));
        }
    };
    if (layout.bytes == 4) {
        std::uniform_real_distribution<float> real(-0.75F, 1.75F);
        const std::array<float, 3> special{std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()};
        for (std::size_t at = 0, i = 0; at + 4 <= size; at += 4, ++i)
            put(at, std::bit_cast<std::uint32_t>(i % 11 == 5 ? special[i % 3] : real(random)));
        return bytes;
    }
    std::uniform_real_distribution<double> real(-0.75, 1.75);
    const std::array<double, 3> special{std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity()};
    for (std::size_t at = 0, i = 0; at + 8 <= size; at += 8, ++i)
        put(at, std::bit_cast<std::uint64_t>(i % 11 == 5 ? special[i % 3] : real(random)));
    return bytes;
}

}  // namespace test_support
