// SPDX-License-Identifier: MIT
#include "samples.h"

#include "testing.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace conversion {

namespace {

constexpr std::uint8_t white = 255;

// The testing seam: the code for the base instruction set only.
std::atomic<bool> plain_code{false};

// The 16-bit sample at `bytes`, stored in `order`.
template <ByteOrder order>
std::uint16_t sample16(const std::uint8_t* bytes)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    constexpr bool native = (order == ByteOrder::little) == (std::endian::native == std::endian::little);
    if constexpr (!native)
        value = static_cast<std::uint16_t>(value << 8U | value >> 8U);
    return value;
}

// The lowest and highest of `count` samples; `count` is at least 1.
Levels extremes8(const std::uint8_t* samples, std::size_t count)
{
    const auto [low, high] = std::minmax_element(samples, samples + count);
    return {*low, *high};
}

// The lowest and highest of `count` samples, which "auto" reads before every
// 16-bit image. Blocks of a fixed length, each reduced on its own, let the
// compiler use vector instructions. The base instruction set compares only
// signed 16-bit lanes, so there the values go signed (the sign bit flipped
// keeps their order); AVX2 compares unsigned ones as they are.
template <ByteOrder order, typename Lane>
[[gnu::always_inline]] inline Levels extremes16(const std::uint8_t* samples, std::size_t count)
{
    constexpr std::size_t block = 64;
    constexpr std::uint16_t flip = std::is_signed_v<Lane> ? 0x8000 : 0;
    const auto lane = [samples](std::size_t i) { return static_cast<Lane>(sample16<order>(samples + 2 * i) ^ flip); };
    Lane low = std::numeric_limits<Lane>::max();
    Lane high = std::numeric_limits<Lane>::min();
    std::size_t i = 0;
    for (; i + block <= count; i += block) {
        Lane block_low = std::numeric_limits<Lane>::max();
        Lane block_high = std::numeric_limits<Lane>::min();
        for (std::size_t j = i; j < i + block; ++j) {
            block_low = std::min(block_low, lane(j));
            block_high = std::max(block_high, lane(j));
        }
        low = std::min(low, block_low);
        high = std::max(high, block_high);
    }
    for (; i < count; ++i) {
        low = std::min(low, lane(i));
        high = std::max(high, lane(i));
    }
    const auto value = [](Lane in) -> std::uint32_t { return static_cast<std::uint16_t>(in) ^ flip; };
    return {value(low), value(high)};
}

// Sample i of the buffer becomes its byte i. Byte i is written only after
// bytes 2i and 2i + 1 were read, so one buffer serves as both.
template <ByteOrder order>
void map16(std::uint8_t* buffer, std::size_t count, const std::uint8_t* table)
{
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = table[sample16<order>(buffer + 2 * i)];
}

// The same by arithmetic, for vector units wide enough to beat the table's
// one lookup a pixel. In single precision, q = (int)(x * 255 / span + 0.5)
// is the grey or one off it; x * 255 and span * q stay below 2^24, so their
// difference w is exact, and the grey is q, less one when w < -span / 2,
// plus one when w >= span / 2 (from 510x + span >= 2 span k).
template <ByteOrder order>
[[gnu::always_inline]] inline void compute16(std::uint8_t* buffer, std::size_t count, Levels levels)
{
    constexpr std::size_t block = 64;
    const auto span = static_cast<float>(levels.high - levels.low);
    const float scale = 255.0F / span;
    const float half = span / 2;
    for (std::size_t at = 0; at < count; at += block) {
        const std::size_t n = std::min(block, count - at);
        std::array<std::uint16_t, block> in{};
        std::array<std::uint8_t, block> out{};
        if (n == block) {  // a count the compiler knows: vector loads
            for (std::size_t i = 0; i < block; ++i)
                in[i] = sample16<order>(buffer + 2 * (at + i));
        } else {
            for (std::size_t i = 0; i < n; ++i)
                in[i] = sample16<order>(buffer + 2 * (at + i));
        }
        for (std::size_t i = 0; i < block; ++i) {
            const std::uint32_t clamped = std::min(std::max(std::uint32_t{in[i]}, levels.low), levels.high);
            const auto x = static_cast<float>(static_cast<std::int32_t>(clamped - levels.low));
            const float estimate = x * scale + 0.5F;  // truncated: exact or one off, which w mends
            const auto q = static_cast<std::int32_t>(estimate);
            const float w = x * 255.0F - span * static_cast<float>(q);
            out[i] = static_cast<std::uint8_t>(q - static_cast<std::int32_t>(w < -half) +
                                               static_cast<std::int32_t>(w >= half));
        }
        std::memcpy(buffer + at, out.data(), n == block ? block : n);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Where the processor has them, wider vector instructions, chosen when the
// program runs; the code is the same.
[[gnu::target("avx2")]] Levels extremes16_avx2(const std::uint8_t* samples, std::size_t count, ByteOrder order)
{
    return order == ByteOrder::little ? extremes16<ByteOrder::little, std::uint16_t>(samples, count)
                                      : extremes16<ByteOrder::big, std::uint16_t>(samples, count);
}

[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq")]] void compute16_avx512(std::uint8_t* buffer, std::size_t count,
                                                                            Levels levels, ByteOrder order)
{
    if (order == ByteOrder::little)
        compute16<ByteOrder::little>(buffer, count, levels);
    else
        compute16<ByteOrder::big>(buffer, count, levels);
}

bool has_avx2()
{
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes && !plain_code;
}

bool has_avx512()
{
    static const bool yes = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                            __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512dq") != 0;
    return yes && !plain_code;
}
#else
bool has_avx2()
{
    return false;
}

bool has_avx512()
{
    return false;
}
#endif

Levels extremes(const std::uint8_t* samples, std::size_t count, ByteOrder order)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (has_avx2())
        return extremes16_avx2(samples, count, order);
#endif
    return order == ByteOrder::little ? extremes16<ByteOrder::little, std::int16_t>(samples, count)
                                      : extremes16<ByteOrder::big, std::int16_t>(samples, count);
}

void map8(std::uint8_t* buffer, std::size_t count, const std::uint8_t* table)
{
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = table[buffer[i]];
}

}  // namespace

std::uint8_t grey_level(std::uint32_t value, Levels levels)
{
    if (value <= levels.low)
        return 0;
    if (value >= levels.high)
        return white;
    const std::uint32_t span = levels.high - levels.low;
    return static_cast<std::uint8_t>(((value - levels.low) * 510 + span) / (2 * span));
}

Levels auto_levels(const std::uint8_t* samples, std::size_t count, const SampleFormat& format)
{
    Levels found{0, 0};
    if (count > 0 && format.depth == 8)
        found = extremes8(samples, count);
    else if (count > 0)
        found = extremes(samples, count, format.order);
    // A flat image has no range of its own to stretch.
    if (found.low == found.high)
        return {0, format.max_value()};
    return found;
}

void GreyMapper::use_levels(Levels levels)
{
    if (table_levels_ == levels)
        return;
    table_.resize(std::size_t{max_sample_16} + 1);
    const auto start = table_.begin();
    const std::uint32_t span = levels.high - levels.low;
    std::fill(start, start + levels.low, 0);
    // Grey k begins at the first x = v - low where (510x + span) / (2 span)
    // reaches k, which is x = ceil(span (2k - 1) / 510): one run per grey,
    // with no division per value.
    std::uint32_t from = levels.low;
    for (std::uint32_t grey = 0; grey < white; ++grey) {
        const std::uint32_t next = levels.low + (span * (2 * (grey + 1) - 1) + 509) / 510;
        std::fill(start + from, start + next, static_cast<std::uint8_t>(grey));
        from = next;
    }
    std::fill(start + from, table_.end(), white);
    table_levels_ = levels;
}

void GreyMapper::to_grey(std::uint8_t* buffer, std::size_t bytes, std::size_t pixels, const SampleFormat& format)
{
    const std::size_t samples = std::min(bytes / format.bytes_per_sample(), pixels);
    if (!format.identity()) {
        const Levels levels = format.levels ? *format.levels : auto_levels(buffer, samples, format);
#if defined(__x86_64__) && defined(__GNUC__)
        if (format.depth == 16 && has_avx512()) {
            compute16_avx512(buffer, samples, levels, format.order);
            std::fill(buffer + samples, buffer + pixels, white);
            return;
        }
#endif
        use_levels(levels);
        if (format.depth == 8)
            map8(buffer, samples, table_.data());
        else if (format.order == ByteOrder::little)
            map16<ByteOrder::little>(buffer, samples, table_.data());
        else
            map16<ByteOrder::big>(buffer, samples, table_.data());
    }
    std::fill(buffer + samples, buffer + pixels, white);
}

void testing::use_plain_code(bool plain)
{
    plain_code = plain;
}

}  // namespace conversion
