// SPDX-License-Identifier: MIT
#include "read_fully.h"

#include <cerrno>
#include <unistd.h>

namespace conversion {

// Adds up partial reads, so a result below `count` means the file ended, which read_in_chunks and
// skip rely on to stop.
ssize_t read_fully(int fd, std::uint8_t* into, std::size_t count, std::optional<std::uint64_t> offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            offset ? TEMP_FAILURE_RETRY(pread(fd, into + done, count - done, static_cast<off_t>(*offset + done)))
                   : TEMP_FAILURE_RETRY(::read(fd, into + done, count - done));
        // The count of bytes already in is lost, though without `offset` the position has moved
        // past them.
        if (got < 0)
            return -1;
        // Without this, a file shorter than `count` would loop forever.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace conversion
