// SPDX-License-Identifier: MIT
#pragma once
// The values of the options that say how a raw file holds its image: its
// size, the depth and byte order of its samples, and their levels. Each
// reader returns an empty string when the value is good, and otherwise the
// usage error, naming the option, without the program's name.

#include "conversion/raw_reader.h"
#include "conversion/samples.h"

#include <cstdint>

#include <string>
#include <string_view>

namespace cli {

// A whole decimal number from `low` to `high`, digits only (no sign, no
// space).
bool whole_number(std::string_view text, std::uint64_t low, std::uint64_t high, std::uint64_t& value);

// What --depth, --endian and --levels said, in whatever order they came.
struct SampleOptions {
    enum class LevelsGiven { no, automatic, fixed };

    int depth = 8;
    conversion::ByteOrder order = conversion::ByteOrder::little;
    LevelsGiven levels_given = LevelsGiven::no;
    conversion::Levels levels;  // when fixed
};

// "8" or "16".
std::string read_depth(std::string_view value, SampleOptions& options);
// "little" or "big".
std::string read_byte_order(std::string_view value, SampleOptions& options);
// "LOW:HIGH", whole numbers from 0 to 65535 with LOW below HIGH, or "auto".
std::string read_levels(std::string_view value, SampleOptions& options);
// The format the options come to once all are read: without --levels, auto
// for 16-bit samples and 0:255 for 8-bit ones. Levels beyond the depth (above
// 255 for 8-bit samples) are an error.
std::string settle_sample_format(const SampleOptions& options, conversion::SampleFormat& format);

// "WxH", each from 1 to max_side, or "auto": each file's size from its name
// or its length (width and height 0). `option` is the option as the user
// wrote it (-s or --size).
std::string read_size(std::string_view value, std::string_view option, conversion::Geometry& geometry);

}  // namespace cli
