// SPDX-License-Identifier: MIT
#pragma once
// Reading a count of bytes whole, through reads the system may cut short.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace conversion {

// Reads from `fd` until `count` bytes are in or the file ends, retrying a
// read a signal interrupts: from its current position, or at `offset`
// (pread, the position left where it was) when there is one. The bytes
// read, or -1 with errno set.
ssize_t read_fully(int fd, std::uint8_t* into, std::size_t count, std::optional<std::uint64_t> offset = std::nullopt);

}  // namespace conversion
