// SPDX-License-Identifier: MIT
#pragma once
// The size of a raw image told by its file: by the "WxH" people put in the
// names of such files (scan_640x480.raw), or else by a length that only a
// square image fits.

#include "layouts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace conversion {

struct ImageSize {
    std::size_t width = 0;
    std::size_t height = 0;

    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The last "WxH" (digits, 'x' or 'X', digits) in the last component of
// `path` that has the start or the end of that component, or a character
// that is neither a letter nor a digit, on each side: "cam-1920X1080-v2.raw"
// gives 1920 x 1080, "scan640x480.raw" nothing. Letters and digits are those
// of Unicode, for names in UTF-8; a byte that is not UTF-8 counts as a
// letter. Nothing either when W or H of that last one is not 1 to max_side.
std::optional<ImageSize> size_from_name(std::string_view path);

// N x N when the `length` bytes of a file after `offset` are exactly N rows
// of N pixels of `format`, N from 1 to max_side; else nothing.
std::optional<ImageSize> square_size(std::uint64_t length, std::uint64_t offset, const SampleFormat& format);

}  // namespace conversion
