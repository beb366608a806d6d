// SPDX-License-Identifier: MIT
#include "samples.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace conversion {

namespace {

constexpr std::uint8_t white = 255;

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
// 16-bit image; `count` is at least 1. A plain loop the compiler vectorises.
template <ByteOrder order>
Levels extremes16(const std::uint8_t* samples, std::size_t count)
{
    std::uint16_t low = std::numeric_limits<std::uint16_t>::max();
    std::uint16_t high = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t value = sample16<order>(samples + 2 * i);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return {low, high};
}

// Sample i of the buffer becomes its byte i. Byte i is written only after
// bytes 2i and 2i + 1 were read, so one buffer serves as both.
template <ByteOrder order>
void map16(std::uint8_t* buffer, std::size_t count, const std::uint8_t* table)
{
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = table[sample16<order>(buffer + 2 * i)];
}

Levels extremes(const std::uint8_t* samples, std::size_t count, ByteOrder order)
{
    return order == ByteOrder::little ? extremes16<ByteOrder::little>(samples, count)
                                      : extremes16<ByteOrder::big>(samples, count);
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

}  // namespace conversion
