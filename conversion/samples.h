// SPDX-License-Identifier: MIT
#pragma once
// How a raw file stores its grey samples (8 or 16 bits, which byte first),
// and how they become the 256 grey levels of the bitmap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace conversion {

enum class ByteOrder { little, big };

// The sample values that become black (low) and white (high).
struct Levels {
    std::uint32_t low = 0;
    std::uint32_t high = 255;

    friend bool operator==(const Levels&, const Levels&) = default;
};

inline constexpr std::uint32_t max_sample_8 = 255;
inline constexpr std::uint32_t max_sample_16 = 65535;

struct SampleFormat {
    int depth = 8;  // bits a sample: 8 or 16
    ByteOrder order = ByteOrder::little;  // of the two bytes of a 16-bit sample
    // Unset: each image's own lowest and highest value ("auto"). The default
    // is auto for 16-bit samples and 0:255, which changes nothing, for 8-bit.
    std::optional<Levels> levels = Levels{};

    [[nodiscard]] std::size_t bytes_per_sample() const { return depth == 16 ? 2 : 1; }
    [[nodiscard]] std::uint32_t max_value() const { return depth == 16 ? max_sample_16 : max_sample_8; }
    // 8-bit samples taken as they are: no work per pixel at all.
    [[nodiscard]] bool identity() const { return depth == 8 && levels == Levels{}; }
};

// The grey of sample `value` under `levels` (low < high): 0 up to low, 255
// from high on, and between them floor(((v - low) * 510 + d) / (2 * d)) with
// d = high - low, which is the straight line rounded half up.
std::uint8_t grey_level(std::uint32_t value, Levels levels);

// The levels "auto" takes for `count` samples of `format` at `samples`: their
// lowest and highest value, or the whole range of the depth (0:255 or
// 0:65535) when they are all alike or there are none.
Levels auto_levels(const std::uint8_t* samples, std::size_t count, const SampleFormat& format);

// Turns raw samples into grey levels, in place. Keeps the table of the last
// levels it used, so a batch at the same levels builds it once.
class GreyMapper {
public:
    // `buffer` holds `bytes` bytes read from the file; on return its first
    // `pixels` bytes are the grey levels. The whole samples among the bytes
    // are mapped; the pixels after them, an odd last byte's included, are
    // white (255), as a short file's missing pixels are.
    void to_grey(std::uint8_t* buffer, std::size_t bytes, std::size_t pixels, const SampleFormat& format);

private:
    void use_levels(Levels levels);

    // The grey of every 16-bit value: 64 KiB, made only once some samples
    // need mapping, so the plain 8-bit road carries none of it.
    std::vector<std::uint8_t> table_;
    std::optional<Levels> table_levels_;
};

}  // namespace conversion
