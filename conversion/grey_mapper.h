// SPDX-License-Identifier: MIT
#pragma once
// How raw samples become the 256 grey levels of the bitmap.

#include "layouts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace conversion {

// The grey of `value` under `levels`: 0 up to low (and for NaN), 255 from
// high on, and between them floor(((v - low) * 510 + d) / (2 * d)) with
// d = high - low, which is the straight line rounded half up.
std::uint8_t grey_level(double value, Levels levels);

// Turns raw samples into grey levels, in place. Whole numbers of up to 16
// bits go through a table of every value's grey; the others through
// grey_level. Keeps the table of the last levels it used, so a batch at the
// same levels builds it once.
class GreyMapper {
public:
    // `buffer` holds `bytes` bytes read from the file: rows of `format`
    // starting `stride` bytes apart (stride >= format.row_bytes(width)). On
    // return its first width x height bytes are the grey levels, row after
    // row. The whole samples among the bytes are mapped; the pixels after
    // them are white (255), as a short file's missing pixels are, inverted
    // or not. "auto" levels come from the whole samples alone, finite ones
    // for reals.
    void to_grey(std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                 std::size_t stride, const SampleFormat& format);
    // The same, the grey levels written to `grey` (width x height bytes,
    // apart from `buffer`), which keeps the samples.
    void to_grey(const std::uint8_t* buffer, std::size_t bytes, std::size_t width, std::size_t height,
                 std::size_t stride, const SampleFormat& format, std::uint8_t* grey);
    // The levels the last to_grey mapped with: the format's own, or those
    // "auto" found (the layout's full range for a flat image).
    [[nodiscard]] const Levels& used_levels() const { return used_levels_; }

private:
    struct TableKey {
        std::int64_t low = 0;  // in table index space: the value less the layout's lowest
        std::int64_t high = 0;
        bool invert = false;
        friend bool operator==(const TableKey&, const TableKey&) = default;
    };
    void use_table(TableKey key);
    struct Image;  // the arguments of to_grey
    void map(const Image& image);
    void map_through_table(const Image& image);
    void map_by_formula(const Image& image);

    // The grey of every 16-bit index: 64 KiB, made only once some samples
    // need mapping, so plain 8-bit samples carry none of it.
    std::vector<std::uint8_t> table_;
    std::optional<TableKey> table_key_;
    Levels used_levels_;
};

}  // namespace conversion
