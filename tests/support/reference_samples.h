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
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { unsigned_word, signed_word, real, byte, raw10, raw12 };

struct Layout {
    Kind kind;
    int bits;  // of an unsigned value
    bool big_endian;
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
        return {Kind::signed_word, 16, big};
    if (name.starts_with("grayf32"))
        return {Kind::real, 32, big};
    return {Kind::unsigned_word, std::stoi(name.substr(4, 2)), big};  // grayNNle
}

inline std::size_t row_size(const Layout& layout, std::size_t width)
{
    switch (layout.kind) {
    case Kind::byte: return width;
    case Kind::raw10: return (width + 3) / 4 * 5;
    case Kind::raw12: return (width + 1) / 2 * 3;
    case Kind::real: return width * 4;
    default: return width * 2;
    }
}

// The unsigned number in `count` bytes at `at`, in the layout's byte order.
inline std::uint32_t number(const Bytes& file, std::size_t at, std::size_t count, bool big_endian)
{
    std::uint32_t value = 0;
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
        if (!has(row + 2 * x, 2))
            return std::nullopt;
        return number(file, row + 2 * x, 2, layout.big_endian) % (1U << layout.bits);
    case Kind::signed_word: {
        if (!has(row + 2 * x, 2))
            return std::nullopt;
        const std::uint32_t word = number(file, row + 2 * x, 2, layout.big_endian);
        return word >= 32768 ? static_cast<double>(word) - 65536 : word;
    }
    case Kind::real:
        if (!has(row + 4 * x, 4))
            return std::nullopt;
        return std::bit_cast<float>(number(file, row + 4 * x, 4, layout.big_endian));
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
        if (!(low < high)) {  // flat or empty: the layout's whole range
            low = layout.kind == Kind::signed_word ? -32768 : 0;
            high = layout.kind == Kind::signed_word ? 32767 : layout.kind == Kind::real ? 1 : (1U << layout.bits) - 1;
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


// Random bytes for an image of `layout`; floats are finite numbers around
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
    std::uniform_real_distribution<float> real(-0.75F, 1.75F);
    const std::array<float, 3> special{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};
    for (std::size_t at = 0, i = 0; at + 4 <= size; at += 4, ++i) {
        const float value = i % 11 == 5 ? special[i % 3] : real(random);
        auto bits = std::bit_cast<std::uint32_t>(value);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t shift = layout.big_endian ? 3 - k : k;
            bytes[at + k] = static_cast<std::uint8_t>(bits >> (8 * shift));
        }
    }
    return bytes;
}

}  // namespace test_support
