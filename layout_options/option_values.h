// SPDX-License-Identifier: MIT
#pragma once
// The values of the options that say how a raw file holds its image: its
// size, the layout of its samples and their levels, where its rows and
// images lie. Each reader returns an empty string when the value is good,
// and otherwise the usage error, naming the option and the value, without
// the program's name. raw2bmp and the window read them alike.

#include "conversion/geometry.h"
#include "conversion/layouts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace layout_options {

// A whole decimal number from `low` to `high`, digits only (no sign, no
// space).
bool whole_number(std::string_view text, std::uint64_t low, std::uint64_t high, std::uint64_t& value);

// What --format, --depth, --endian, --levels and --invert said, in whatever
// order they came; the last of each counts.
struct SampleOptions {
    std::optional<std::string_view> format;  // a valid name
    std::optional<int> depth;
    std::optional<conversion::ByteOrder> order;
    std::optional<std::string> levels;  // as given: read once the format is known
    bool invert = false;
};

// One of conversion::format_names(), or "auto": each file's format from its
// pixels, when the probe is sure of it.
std::string read_format(std::string_view value, SampleOptions& options);
// "8" or "16".
std::string read_depth(std::string_view value, SampleOptions& options);
// "little" or "big".
std::string read_byte_order(std::string_view value, SampleOptions& options);
// Kept as given: what it may be depends on the format.
void read_levels(std::string_view value, SampleOptions& options);
// The format the options come to once all are read. --depth and --endian are
// short forms: 8 is gray, 16 gray16le or gray16be. One that contradicts
// --format, and --endian with samples that have no byte order, are errors.
// --levels is "auto" or LOW:HIGH with LOW below HIGH, within the format's
// values (whole numbers, signed ones for s16, decimals for grayf32); without
// it, the format's own default. --format=auto sets `from_file` and takes
// neither --depth, --endian nor LOW:HIGH, whose meaning would depend on
// the format each file turns out to have.
std::string resolve_sample_format(const SampleOptions& options, conversion::SampleFormat& format, bool& from_file);

// "WxH", each from 1 to max_side, or "auto": each file's size from its name
// or its length (width and height 0). `option` is the option as the user
// wrote it (-s or --size).
std::string read_size(std::string_view value, std::string_view option, conversion::Geometry& geometry);

// A whole number of bytes to skip, up to INT64_MAX, or, when it
// `takes_auto`, "auto": the header the probe finds in each file
// (offset_from_file). `option` is the option as the user wrote it.
std::string read_offset(std::string_view value, std::string_view option, conversion::Geometry& geometry,
                        bool takes_auto = false);

// The largest --stride, in bytes.
inline constexpr std::uint64_t max_stride = std::uint64_t{1} << 30;
// A whole number of bytes, from 1 to max_stride. That it holds a row is
// checked once the size is known.
std::string read_stride(std::string_view value, conversion::Geometry& geometry);

// Which images of a file --frame asks for.
struct Frames {
    bool all = false;
    std::uint64_t number = 0;  // 0: not given
};
// The largest N of --frame=N.
inline constexpr std::uint64_t max_frame = std::uint64_t{1} << 31;
// A number from 1 to max_frame, or "all".
std::string read_frame(std::string_view value, Frames& frames);

// The bytes between one image and the next: a whole number up to
// INT64_MAX, as the offset.
std::string read_frame_gap(std::string_view value, conversion::Geometry& geometry);

// The stride against the row of a size given on the command line (a size
// each file tells is checked as it is read), as a usage error of --stride.
std::string check_stride(const conversion::Geometry& geometry);

// "The stride of 9 bytes is less than the 10 bytes of a row.": a message
// as a field of a dialog shows it.
std::string as_sentence(std::string text);

// The import dialog's fields, read with the bounds of the options above and
// their texts ("Invalid offset '12x': expected a whole number of bytes from
// 0 to 9223372036854775807."): each returns the problem as a sentence, or
// empty and the value.
// The width or the height (`what`), from 1 to max_side.
std::string read_side_field(std::string_view what, std::string_view text, std::size_t& side);
// Up to INT64_MAX.
std::string read_offset_field(std::string_view text, std::uint64_t& offset);
// From 1 to max_stride, or empty: the row's own bytes (0). A stride is
// checked against the row of `geometry` once its width is known.
std::string read_stride_field(std::string_view text, conversion::Geometry& geometry);
// Up to INT64_MAX, as the offset.
std::string read_frame_gap_field(std::string_view text, std::uint64_t& gap);
// From 1 to max_frame.
std::string read_frame_field(std::string_view text, std::uint64_t& frame);
// "auto" (none) or LOW:HIGH within the values of `format`.
std::string read_levels_field(std::string_view text, const conversion::SampleFormat& format,
                              std::optional<conversion::Levels>& levels);

}  // namespace layout_options
