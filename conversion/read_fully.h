// SPDX-License-Identifier: MIT
#pragma once
// Reading a count of bytes whole, through reads the system may cut short,
// into a buffer that the kernel copies into at full speed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <sys/types.h>

namespace conversion {

// Reads from `fd` until `count` bytes are in or the file ends, retrying a
// read a signal interrupts: from its current position, or at `offset`
// (pread, the position left where it was) when there is one. The bytes
// read, or -1 with errno set.
ssize_t read_fully(int fd, std::uint8_t* into, std::size_t count, std::optional<std::uint64_t> offset = std::nullopt);

// On a cache line: the kernel copies a read into a buffer that starts just
// past one (as a large allocation does) some three times slower.
inline constexpr std::align_val_t read_buffer_alignment{64};
struct ReadBufferDelete {
    void operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, read_buffer_alignment); }
};
using ReadBuffer = std::unique_ptr<std::uint8_t[], ReadBufferDelete>;  // NOLINT(modernize-avoid-c-arrays)
// `size` bytes on a cache line, not zero-filled; empty without the memory.
inline ReadBuffer new_read_buffer(std::size_t size)
{
    return ReadBuffer(new (read_buffer_alignment, std::nothrow) std::uint8_t[size]);
}

}  // namespace conversion
