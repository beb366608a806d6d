// SPDX-License-Identifier: MIT
#pragma once
// Every layout a raw file's grey samples may have, one descriptor each: its
// name, how its bytes hold its values, their range and its default levels.
// Everything else asks these; no other code knows a layout by itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace conversion {

enum class ByteOrder { little, big };

// The sample values that become black (low) and white (high), low < high.
// Whole numbers for every layout but the real ones.
struct Levels {
    double low = 0;
    double high = 255;

    friend bool operator==(const Levels&, const Levels&) = default;
};

// What a layout's values are.
enum class Values { unsigned_whole, signed_whole, real };

// How the pixels of a row whose bytes start at `row` decode: each pixel's
// whole group must be there.
struct Decoder {
    // The values of pixels first to first + count - 1.
    void (*values)(const std::uint8_t* row, std::size_t first, std::size_t count, double* values);
    // For a layout whose values fit a table of 64 Ki, with each value at its
    // index, the value less the layout's lowest (none for the others): the
    // lowest and highest index of the first `count` pixels and those
    // already in `low` and `high`,
    void (*extremes)(const std::uint8_t* row, std::size_t count, std::uint16_t& low, std::uint16_t& high);
    // and `table`'s entry for each of them, written to `greys`, which may
    // start at `row`.
    void (*greys)(const std::uint8_t* row, std::size_t count, const std::uint8_t* table, std::uint8_t* greys);
};

struct Layout {
    std::string_view name;  // as --format takes it
    // A group: the fewest bytes that hold whole pixels, and those pixels.
    std::size_t group_bytes;
    std::size_t group_pixels;
    // Of a sample's bytes; none for single bytes and for packed groups.
    std::optional<ByteOrder> order;
    Values values;
    // That hold a value: the low ones of its word, the others ignored.
    int bits;
    // Every value it can hold; for reals, every finite one.
    Levels range;
    // Levels by default: each image's own lowest and highest ("auto"),
    // else the whole range.
    bool auto_levels;
    Decoder decode;
    // Whether the probe can tell it from the pixels alone.
    bool probed;
};

// Every layout, in the order the help lists them.
std::span<const Layout> layouts();

// How a file holds its samples: its layout, and how they become greys.
struct SampleFormat {
    const Layout* layout = &layouts().front();  // gray
    // Unset: each image's own lowest and highest value ("auto").
    std::optional<Levels> levels = Levels{};
    // White is zero: each grey g becomes 255 - g, after the levels.
    bool invert = false;

    // Bytes that a row of `width` pixels takes, packed groups rounded up.
    [[nodiscard]] std::size_t row_bytes(std::size_t width) const
    {
        return (width + layout->group_pixels - 1) / layout->group_pixels * layout->group_bytes;
    }
    // Whole pixels among the first `bytes` bytes of a row: a packed group
    // counts only when all its bytes are there.
    [[nodiscard]] std::size_t whole_pixels(std::size_t bytes) const
    {
        return bytes / layout->group_bytes * layout->group_pixels;
    }
    // What "auto" falls back to on a flat image: the whole range of whole
    // numbers, and 0:1 for reals.
    [[nodiscard]] Levels full_range() const
    {
        return layout->values == Values::real ? Levels{0, 1} : layout->range;
    }
    // 8-bit samples taken as they are: no work per pixel at all.
    [[nodiscard]] bool identity() const
    {
        return layout->group_bytes == 1 && layout->group_pixels == 1 && levels == layout->range && !invert;
    }

    friend bool operator==(const SampleFormat&, const SampleFormat&) = default;
};

// A layout by its name (gray, gray16le, gray10be, s16le, grayf32be, y10p,
// y12p...), with its default levels. Nothing for a name that is none.
std::optional<SampleFormat> format_named(std::string_view name);
// The name of `format`'s layout.
std::string_view format_name(const SampleFormat& format);
// Every name, in the order the help lists them.
std::span<const std::string_view> format_names();

// The sample of pixel `x` of a row of `format` whose bytes start at `row`:
// the whole number a value holds (its `bits` low bits, signed for signed
// layouts), or a real's value. The row must hold the pixel's whole group.
double sample_value(const std::uint8_t* row, std::size_t x, const SampleFormat& format);

}  // namespace conversion
