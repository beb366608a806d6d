// SPDX-License-Identifier: MIT
#include "stream_io.h"

#include "conversion/safe_write.h"

#include <algorithm>
#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

namespace cli {

// Moves whole buffers through descriptors: text goes out as one piece through write_all, and a
// stream comes in by 64 KiB chunks appended to the caller's vector until end of file.
int say(int fd, std::string_view text)
{
    const iovec piece{const_cast<char*>(text.data()), text.size()};
    return conversion::write_all(fd, {&piece, 1});
}

bool read_stream(int fd, std::vector<std::uint8_t>& bytes, std::size_t most)
{
    constexpr std::size_t chunk = std::size_t{1} << 16U;
    for (;;) {
        // Tested before each read, so exactly `most` bytes still pass.
        if (bytes.size() > most) {
            errno = EFBIG;
            return false;
        }
        const std::size_t had = bytes.size();
        bytes.resize(had + chunk);
        const ssize_t got = TEMP_FAILURE_RETRY(::read(fd, bytes.data() + had, chunk));
        // A failed read counts as 0 bytes here.
        bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got == 0)
            return true;
        if (got < 0)
            return false;
    }
}

}  // namespace cli
