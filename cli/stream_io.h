// SPDX-License-Identifier: MIT
#pragma once
// Whole reads and writes on raw2bmp's descriptors: a stream read whole, as
// "-" is to be probed, and text written whole, as every message is.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cli {

// Writes all of `text` to `fd`; 0 or the errno value of the failure.
int say(int fd, std::string_view text);

// Reads all of the stream `fd` into `bytes`; false with errno set when that
// fails, or (EFBIG) when it holds more than `most` bytes.
bool read_stream(int fd, std::vector<std::uint8_t>& bytes, std::size_t most);

}  // namespace cli
