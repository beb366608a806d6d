// SPDX-License-Identifier: MIT
// The probe on arbitrary bytes and lengths: it must not crash, must keep
// what is known, and every guess must fit the length it was given. The first
// bytes of an input say the length and the known parts; the rest is the
// window. See tests/fuzz/CMakeLists.txt for how it is built and replayed.

#include "conversion/probe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

constexpr std::size_t head_bytes = 16;

std::uint64_t little_endian(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8U | bytes[i];
    return value;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < head_bytes)
        return 0;
    const std::span<const std::uint8_t> window(data + head_bytes, size - head_bytes);
    // The length: the window's own, or up to 2^40 bytes more.
    const std::uint64_t length = window.size() + (little_endian(data, 8) & ((std::uint64_t{1} << 40U) - 1));
    const unsigned flags = data[8];
    conversion::ProbeKnown known;
    if ((flags & 1U) != 0)
        known.width = 1 + little_endian(data + 9, 2) % 40000;
    if ((flags & 2U) != 0)
        known.height = 1 + little_endian(data + 11, 2) % 40000;
    if ((flags & 4U) != 0)
        known.offset = little_endian(data + 13, 3);
    if ((flags & 8U) != 0) {
        // Any layout by name: the probe guesses nothing for those it does not read.
        const auto names = conversion::format_names();
        known.format = *conversion::format_named(names[(flags >> 4U) % names.size()]);
    } else if ((flags & 16U) != 0)
        known.bytes = 1 + static_cast<int>((flags >> 5U) % 2);

    const conversion::ByteRange range = conversion::probe_range(length, known);
    require(range.size <= conversion::probe_window_bytes && range.start + range.size <= length);
    // The file's first bytes, where a header ends: the same bytes, as many
    // as the probe asks for and the input holds. At most 2 MiB in all.
    const conversion::ByteRange head = conversion::probe_head_range(length, known);
    require(head.start == 0 && head.size <= conversion::probe_head_bytes && head.size <= length);
    require(head.size == 0 || range.start != 0);
    const conversion::ProbeResult result = conversion::probe(window.first(std::min(window.size(), range.size)),
                                                             length, known, window.first(std::min(window.size(), head.size)));

    require(result.guesses.size() <= 4);
    require(result.guesses.empty() || result.close < result.guesses.size());
    require(!result.sure || !result.guesses.empty());
    for (const conversion::ProbeGuess& guess : result.guesses) {
        require(guess.width >= 1 && guess.width <= 32768 && guess.height >= 1 && guess.height <= 32768);
        require(conversion::probe_reads(guess.format));
        const std::uint64_t row = guess.format.row_bytes(guess.width);
        require(guess.offset + (guess.height - 1) * row + row <= length);
        require(known.width == 0 || guess.width == known.width);
        require(known.height == 0 || guess.height == known.height);
        require(!known.offset || guess.offset == *known.offset);
        require(!known.format || guess.format == *known.format);
        require(!known.bytes || guess.format.row_bytes(1) == static_cast<std::size_t>(*known.bytes));
        // A stack's images all lie in the file.
        require(guess.images >= 1 && guess.offset + guess.images * guess.height * row <= length);
    }
    return 0;
}
