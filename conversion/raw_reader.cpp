// SPDX-License-Identifier: MIT
#include "raw_reader.h"

#include "size_from_name.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace conversion {

namespace {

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

ReadResult failure(int error)
{
    ReadResult result;
    result.kind = ReadResult::Kind::error;
    result.error = error;
    return result;
}

// The size of a file whose geometry leaves it to the file: by its name, or
// else by its length, which only a regular file tells.
std::optional<ImageSize> file_image_size(std::string_view name, bool regular, std::uint64_t length,
                                         const Geometry& geometry)
{
    if (std::optional<ImageSize> size = size_from_name(name))
        return size;
    if (!regular)
        return std::nullopt;
    return square_size(length, geometry.offset, geometry.samples.bytes_per_sample());
}

}  // namespace

std::string size_warning(const ReadResult& result, const Geometry& geometry)
{
    const std::size_t bytes = result.width * result.height * geometry.samples.bytes_per_sample();
    const std::string expected = std::to_string(geometry.offset + bytes);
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

std::string failure_reason(const ReadResult& result)
{
    if (result.kind == ReadResult::Kind::unknown_size)
        return std::string(unknown_size_reason);
    return std::generic_category().message(result.error);
}

ssize_t RawReader::read_bytes(int fd, bool regular, const Geometry& geometry, std::size_t count,
                              std::uint64_t& skipped)
{
    if (buffer_size_ < count + 1) {
        buffer_.reset(new std::uint8_t[count + 1]);  // no zero fill: every byte is read or padded
        buffer_size_ = count + 1;
    }
    skipped = 0;
    if (geometry.offset > 0 && regular && lseek(fd, static_cast<off_t>(geometry.offset), SEEK_SET) >= 0)
        skipped = geometry.offset;
    while (skipped < geometry.offset) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(geometry.offset - skipped, count + 1));
        const ssize_t got = read_fully(fd, buffer_.get(), chunk);
        if (got < 0)
            return -1;
        skipped += static_cast<std::uint64_t>(got);
        if (static_cast<std::size_t>(got) < chunk)
            break;
    }
    return read_fully(fd, buffer_.get(), count + 1);
}

ReadResult RawReader::read(int fd, const Geometry& geometry, std::string_view name)
{
    ReadResult result;
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return failure(errno);
    result.source = {status.st_dev, status.st_ino};
    const bool regular = S_ISREG(status.st_mode);
    const auto file_size = static_cast<std::uint64_t>(status.st_size);

    Geometry sized = geometry;
    if (geometry.size_from_file()) {
        const std::optional<ImageSize> size = file_image_size(name, regular, file_size, geometry);
        if (!size) {
            result.kind = ReadResult::Kind::unknown_size;
            return result;
        }
        sized.width = size->width;
        sized.height = size->height;
    }
    result.width = sized.width;
    result.height = sized.height;

    const std::size_t count = sized.bytes();
    std::uint64_t skipped = 0;
    const ssize_t got = read_bytes(fd, regular, sized, count, skipped);
    if (got < 0)
        return failure(errno);
    const auto taken = static_cast<std::size_t>(got);
    if (taken > count) {
        result.kind = ReadResult::Kind::long_file;
        // The size the system gives is worth quoting only when it covers what was read.
        result.size = regular && file_size > sized.offset + count ? file_size : 0;
    } else if (taken < count) {
        result.kind = ReadResult::Kind::short_file;
        // A seek past the end skips nothing that was there.
        if (taken == 0 && regular && skipped > 0)
            skipped = std::min(skipped, file_size);
        result.seen = skipped + taken;
    }
    mapper_.to_grey(buffer_.get(), std::min(taken, count), sized.size(), sized.samples);
    return result;
}

ReadResult RawReader::read_file(const char* path, const Geometry& geometry)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    const ReadResult result = read(fd, geometry, path);
    close(fd);
    return result;
}

}  // namespace conversion
