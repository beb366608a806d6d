// SPDX-License-Identifier: MIT
#include "raw_reader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace conversion {

namespace {

constexpr std::uint8_t white = 255;

// Reads until `count` bytes are in or the file ends; the bytes read, or -1.
ssize_t read_fully(int fd, std::uint8_t* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Skips `offset` bytes of header: a seek where the file allows it, else
// reads into `scratch`. Counts in `skipped` what was there to skip; false
// on a read error, with errno set.
bool skip_header(int fd, bool regular, std::uint64_t offset, std::span<std::uint8_t> scratch, std::uint64_t& skipped)
{
    if (regular && lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) {
        skipped = offset;
        return true;
    }
    while (skipped < offset) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(offset - skipped, scratch.size()));
        const ssize_t got = read_fully(fd, scratch.data(), chunk);
        if (got < 0)
            return false;
        skipped += static_cast<std::uint64_t>(got);
        if (static_cast<std::size_t>(got) < chunk)
            break;
    }
    return true;
}

ReadResult failure(int error)
{
    ReadResult result;
    result.kind = ReadResult::Kind::error;
    result.error = error;
    return result;
}

}  // namespace

std::string size_warning(const ReadResult& result, const Geometry& geometry)
{
    const std::string expected = std::to_string(geometry.offset + geometry.size());
    if (result.kind == ReadResult::Kind::short_file)
        return "file is " + std::to_string(result.seen) + " bytes, not " + expected +
               "; the rest is padded with white";
    if (result.kind != ReadResult::Kind::long_file)
        return {};
    const std::string ignored = "; the bytes past " + expected + " are ignored";
    if (result.size == 0)
        return "file is longer than " + expected + " bytes" + ignored;
    return "file is " + std::to_string(result.size) + " bytes, not " + expected + ignored;
}

ReadResult RawReader::read(int fd, const Geometry& geometry)
{
    ReadResult result;
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return failure(errno);
    result.source = {status.st_dev, status.st_ino};
    const bool regular = S_ISREG(status.st_mode);
    const std::size_t count = geometry.size();
    const auto file_size = static_cast<std::uint64_t>(status.st_size);

    // One byte more than the image, to learn whether the file goes on.
    if (buffer_size_ < count + 1) {
        buffer_.reset(new std::uint8_t[count + 1]);  // no zero fill: every byte is read or padded
        buffer_size_ = count + 1;
    }
    std::uint64_t skipped = 0;
    if (geometry.offset > 0 && !skip_header(fd, regular, geometry.offset, {buffer_.get(), count + 1}, skipped))
        return failure(errno);
    const ssize_t got = read_fully(fd, buffer_.get(), count + 1);
    if (got < 0)
        return failure(errno);
    const auto taken = static_cast<std::size_t>(got);
    if (taken > count) {
        result.kind = ReadResult::Kind::long_file;
        // The size the system gives is worth quoting only when it covers what was read.
        result.size = regular && file_size > geometry.offset + count ? file_size : 0;
    } else if (taken < count) {
        std::fill(buffer_.get() + taken, buffer_.get() + count, white);
        result.kind = ReadResult::Kind::short_file;
        // A seek past the end skips nothing that was there.
        if (taken == 0 && regular && skipped > 0)
            skipped = std::min(skipped, file_size);
        result.seen = skipped + taken;
    }
    return result;
}

ReadResult RawReader::read_file(const char* path, const Geometry& geometry)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    const ReadResult result = read(fd, geometry);
    close(fd);
    return result;
}

}  // namespace conversion
