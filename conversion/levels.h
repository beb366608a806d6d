// SPDX-License-Identifier: MIT
#pragma once
// The levels a user gives for a layout's samples, read and written as text.

#include "layouts.h"

#include <optional>
#include <string>
#include <string_view>

namespace conversion {

// The levels `text` gives for samples of `format`: "auto" (nothing: each
// image's own lowest and highest value), or LOW:HIGH with LOW below HIGH,
// within the layout's range: whole numbers, signed ones for signed layouts,
// decimals for reals. An empty string when it gives them; else why not, as
// "expected LOW:HIGH, each from 0 to 65535, or 'auto'" (the layout's own
// range), "LOW must be below HIGH", or levels_above_8_bits. `levels` is set
// only on success.
std::string parse_levels(std::string_view text, const SampleFormat& format, std::optional<Levels>& levels);
inline constexpr std::string_view levels_above_8_bits = "8-bit samples go up to 255";

// A level as the layout's samples hold it: a whole number, or the shortest
// decimal that reads back as the same real of the layout's size.
std::string level_text(double value, const Layout& layout);

}  // namespace conversion
