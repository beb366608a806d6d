// SPDX-License-Identifier: MIT
#pragma once
// How a raw file stores its grey samples (their layout, width and byte
// order), and how they become the 256 grey levels of the bitmap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

enum class ByteOrder { little, big };

// How one sample is stored.
enum class Encoding {
    byte,      // 8-bit unsigned
    word,      // unsigned, in the low `bits` bits of a 16-bit word (the others ignored)
    signed16,  // 16-bit two's complement
    float32,   // IEEE 754 single precision
    packed10,  // MIPI CSI-2 RAW10: 4 pixels in 5 bytes, the high bytes then the low 2 bits of each
    packed12,  // MIPI CSI-2 RAW12: 2 pixels in 3 bytes, the high bytes then the low 4 bits of each
};

// The sample values that become black (low) and white (high), low < high.
// Whole numbers for every encoding but float32.
struct Levels {
    double low = 0;
    double high = 255;

    friend bool operator==(const Levels&, const Levels&) = default;
};

inline constexpr std::uint32_t max_sample_8 = 255;
inline constexpr std::uint32_t max_sample_16 = 65535;

struct SampleFormat {
    Encoding encoding = Encoding::byte;
    int bits = 8;  // of a value: 8, 10, 12, 14 or 16; 16 for signed16, 32 for float32
    ByteOrder order = ByteOrder::little;  // of the bytes of a word or a float
    // Unset: each image's own lowest and highest value ("auto").
    std::optional<Levels> levels = Levels{};
    // White is zero: each grey g becomes 255 - g, after the levels.
    bool invert = false;

    // Bytes that a row of `width` pixels takes, packed groups rounded up.
    [[nodiscard]] std::size_t row_bytes(std::size_t width) const;
    // Whole pixels among the first `bytes` bytes of a row: a packed group
    // counts only when all its bytes are there.
    [[nodiscard]] std::size_t whole_pixels(std::size_t bytes) const;
    // The values the encoding can hold, which "auto" falls back to on a flat
    // image: 0:2^bits-1, -32768:32767 for signed16, and 0:1 for float32.
    [[nodiscard]] Levels full_range() const;
    // 8-bit samples taken as they are: no work per pixel at all.
    [[nodiscard]] bool identity() const
    {
        return encoding == Encoding::byte && levels == Levels{} && !invert;
    }

    friend bool operator==(const SampleFormat&, const SampleFormat&) = default;
};

// A layout by its name (gray, gray16le, gray10be, s16le, grayf32be, y10p,
// y12p...), with its default levels: 0:2^n-1 for n-bit values, auto for
// gray16, s16 and grayf32. Nothing for a name that is none of them.
std::optional<SampleFormat> format_named(std::string_view name);
// The name of `format`'s layout.
std::string_view format_name(const SampleFormat& format);
// Every name, in the order the help lists them.
std::span<const std::string_view> format_names();

// The levels `text` gives for samples of `format`: "auto" (nothing: each
// image's own lowest and highest value), or LOW:HIGH with LOW below HIGH,
// within the format's values: whole numbers, signed ones for s16, decimals
// for grayf32. An empty string when it gives them; else why not, as
// "expected LOW:HIGH, each from 0 to 65535, or 'auto'" (the format's own
// highest value), "LOW must be below HIGH", or levels_above_8_bits.
// `levels` is set only on success.
std::string parse_levels(std::string_view text, const SampleFormat& format, std::optional<Levels>& levels);
inline constexpr std::string_view levels_above_8_bits = "8-bit samples go up to 255";

// The grey of `value` under `levels`: 0 up to low (and for NaN), 255 from
// high on, and between them floor(((v - low) * 510 + d) / (2 * d)) with
// d = high - low, which is the straight line rounded half up.
std::uint8_t grey_level(double value, Levels levels);

// The sample of pixel `x` of a row of `format` whose bytes start at `row`:
// the whole number a value holds (its `bits` low bits for a word, signed for
// s16), or a float's value. The row must hold the pixel's bytes, its whole
// packed group for y10p and y12p.
double sample_value(const std::uint8_t* row, std::size_t x, const SampleFormat& format);

// Turns raw samples into grey levels, in place. Keeps the table of the last
// levels it used, so a batch at the same levels builds it once.
class GreyMapper {
public:
    // `buffer` holds `bytes` bytes read from the file: rows of `format`
    // starting `stride` bytes apart (stride >= format.row_bytes(width)). On
    // return its first width x height bytes are the grey levels, row after
    // row. The whole samples among the bytes are mapped; the pixels after
    // them are white (255), as a short file's missing pixels are, inverted
    // or not. "auto" levels come from the whole samples alone, finite ones
    // for floats.
    void to_grey(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                 std::size_t stride, const SampleFormat& format);
    // The same, the grey levels written to `grey` (width x height bytes,
    // apart from `buffer`), which keeps the samples.
    void to_grey(const std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                 std::size_t stride, const SampleFormat& format, std::uint8_t* grey);
    // The levels the last to_grey mapped with: the format's own, or those
    // "auto" found (the encoding's full range for a flat image).
    [[nodiscard]] const Levels& used_levels() const { return used_levels_; }

private:
    struct TableKey {
        std::int64_t low = 0;  // in table index space: the value, plus 32768 for signed16
        std::int64_t high = 0;
        bool invert = false;
        // A word as stored indexes the table: masked to its value bits, then
        // its sign bit flipped for signed16 (which adds the 32768).
        std::uint16_t mask = 0xFFFF;
        std::uint16_t flip = 0;
        friend bool operator==(const TableKey&, const TableKey&) = default;
    };
    void use_table(TableKey key);

    // The grey of every 16-bit value as read (a word as stored): 64 KiB,
    // made only once some samples need mapping, so plain 8-bit samples carry
    // none of it.
    std::vector<std::uint8_t> table_;
    std::optional<TableKey> table_key_;
    Levels used_levels_;
};

}  // namespace conversion
