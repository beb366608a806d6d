// SPDX-License-Identifier: MIT
#include "raw_reader.h"

#include "geometry_from_file.h"
#include "probe.h"
#include "read_fully.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace conversion {

namespace {

// read_fully, in chunks when there is a `progress` to tell after each; -1
// with ECANCELED when it says stop.
ssize_t read_in_chunks(int fd, std::uint8_t* into, std::size_t count, const ReadProgress& progress)
{
    if (!progress)
        return read_fully(fd, into, count);
    // Large enough for the system's read-ahead, small enough to answer a
    // cancel at once.
    constexpr std::size_t chunk = std::size_t{4} << 20U;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t wanted = std::min(chunk, count - done);
        const ssize_t got = read_fully(fd, into + done, wanted);
        if (got < 0)
            return -1;
        done += static_cast<std::size_t>(got);
        if (!progress(done, count)) {
            errno = ECANCELED;
            return -1;
        }
        if (static_cast<std::size_t>(got) < wanted)
            break;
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

// Whether the size the system gives a file tells its bytes. A regular file
// of /proc says 0 and holds bytes all the same: those are read.
bool size_tells(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_size > 0;
}

// Skips `offset` bytes from the current position of `fd`: a seek where the
// file's size tells its bytes, read and dropped elsewhere. An offset past
// the end of a regular file stops at its end, the same way on every file
// system (a seek that far is refused by some). The bytes skipped, or -1.
std::int64_t skip(int fd, const struct stat& status, std::uint64_t offset, std::uint8_t* scratch, std::size_t size)
{
    if (offset == 0)
        return 0;
    if (size_tells(status)) {
        const off_t here = lseek(fd, 0, SEEK_CUR);
        if (here >= 0) {
            const auto left = static_cast<std::uint64_t>(std::max<off_t>(status.st_size - here, 0));
            const std::uint64_t step = std::min(offset, left);
            return lseek(fd, static_cast<off_t>(step), SEEK_CUR) < 0 ? -1 : static_cast<std::int64_t>(step);
        }
    }
    std::uint64_t skipped = 0;
    while (skipped < offset) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(offset - skipped, size));
        const ssize_t got = read_fully(fd, scratch, chunk);
        if (got < 0)
            return -1;
        skipped += static_cast<std::uint64_t>(got);
        if (static_cast<std::size_t>(got) < chunk)
            break;
    }
    return static_cast<std::int64_t>(skipped);
}

ReadResult failure(ReadResult result, ReadResult::Kind kind)
{
    result.kind = kind;
    return result;
}

// Rows far apart (a stride of more than two rows) are read one at a time
// and held side by side: a stride of a gigabyte on a small file needs no
// gigabyte. Rows closer than that are read in one go, the bytes between
// with them.
bool read_in_one_go(const Geometry& sized)
{
    return sized.stride <= 2 * sized.row_bytes();
}

// What is read through and dropped between two rows held side by side
// goes through this much of the buffer at a time.
constexpr std::size_t gap_scratch = std::size_t{64} << 10;

}  // namespace

std::size_t buffer_size(const ImageSize& size, const Geometry& geometry)
{
    // One byte more than the image, to learn whether the file goes on.
    Geometry sized = geometry;
    sized.width = size.width;
    sized.height = size.height;
    // Of the formats the probe may tell, the one of most bytes a pixel.
    if (geometry.samples_from_file)
        sized.samples = *format_named("gray16le");
    if (read_in_one_go(sized))
        return sized.bytes() + 1;
    return sized.height * sized.row_bytes() + std::min(sized.stride - sized.row_bytes(), gap_scratch);
}

bool RawReader::reserve(std::size_t size)
{
    if (buffer_size_ >= size)
        return true;
    buffer_.reset();
    buffer_size_ = 0;
    // No zero fill: every byte is read or padded before it is used.
    buffer_ = new_read_buffer(size);
    if (!buffer_)
        return false;
    buffer_size_ = size;
    return true;
}

bool RawReader::to_grey(const Geometry& sized)
{
    // Samples kept stay in the buffer, their grey levels going to one of their own.
    if (!keep_samples || sized.samples.identity()) {
        mapper_.to_grey(buffer_.get(), image_bytes_, sized.width, sized.height, row_step_, sized.samples);
        return true;
    }
    grey_.reset(new (std::nothrow) std::uint8_t[sized.size()]);
    if (!grey_)
        return false;
    mapper_.to_grey(buffer_.get(), image_bytes_, sized.width, sized.height, row_step_, sized.samples, grey_.get());
    samples_ = {buffer_.get(), image_bytes_};
    return true;
}

ReadResult RawReader::read(int fd, const Geometry& geometry, std::string_view name, const ReadProgress& progress)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return failure(errno);
    File file;
    file.source = {status.st_dev, status.st_ino};
    // The file's size means something only from its start, and only when
    // it is not the 0 that /proc gives.
    file.from_start = size_tells(status) && lseek(fd, 0, SEEK_CUR) == 0;
    file.size = static_cast<std::uint64_t>(status.st_size);
    // The probe reads into the buffer the image goes to next, which is
    // kept from one file to the next as well.
    file.probe = [this, fd, &file](const ProbeKnown& known, ProbeResult& result) {
        if (!reserve(probe_file_bytes(file.size, known))) {
            file.probe_without_memory = true;
            return false;
        }
        int ignored = 0;
        return probe_file(fd, file.size, known, {buffer_.get(), buffer_size_}, result, ignored);
    };
    file.skip = [fd, &status](std::uint64_t count, std::uint8_t* scratch, std::size_t scratch_size) {
        return skip(fd, status, count, scratch, scratch_size);
    };
    file.read = [fd, &progress](std::uint8_t* into, std::size_t count) {
        return read_in_chunks(fd, into, count, progress);
    };
    return read_from(file, geometry, name);
}

ReadResult RawReader::read(std::span<const std::uint8_t> bytes, const Geometry& geometry, std::string_view name)
{
    File file;
    file.from_start = true;
    file.size = bytes.size();
    file.probe = [bytes](const ProbeKnown& known, ProbeResult& result) {
        result = probe_bytes(bytes, known);
        return true;
    };
    std::size_t position = 0;
    file.skip = [bytes, &position](std::uint64_t count, std::uint8_t* /*scratch*/, std::size_t /*scratch_size*/) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size() - position));
        position += step;
        return static_cast<std::int64_t>(step);
    };
    file.read = [bytes, &position](std::uint8_t* into, std::size_t count) {
        const std::size_t taken = std::min(count, bytes.size() - position);
        if (taken != 0)
            std::memcpy(into, bytes.data() + position, taken);
        position += taken;
        return static_cast<ssize_t>(taken);
    };
    return read_from(file, geometry, name);
}

bool RawReader::read_image(const File& file, const Geometry& sized, bool detect_longer_file, Span& taken)
{
    const std::size_t count = sized.bytes();
    if (read_in_one_go(sized)) {
        row_step_ = sized.row_step();
        const ssize_t got = file.read(buffer_.get(), detect_longer_file ? count + 1 : count);
        if (got < 0)
            return false;
        const auto in = static_cast<std::size_t>(got);
        taken.bytes = std::min(in, count);
        taken.more = in > count;
        image_bytes_ = taken.bytes;
        return true;
    }
    const std::size_t row = sized.row_bytes();
    const std::size_t gap = sized.stride - row;
    row_step_ = row;
    std::uint8_t* scratch = buffer_.get() + sized.height * row;
    const std::size_t scratch_size = buffer_size_ - sized.height * row;
    for (std::size_t r = 0; r < sized.height; ++r) {
        if (r > 0) {
            const std::int64_t skipped = file.skip(gap, scratch, scratch_size);
            if (skipped < 0)
                return false;
            taken.bytes += static_cast<std::size_t>(skipped);
            if (static_cast<std::size_t>(skipped) < gap)
                return true;
        }
        const ssize_t got = file.read(buffer_.get() + r * row, row);
        if (got < 0)
            return false;
        taken.bytes += static_cast<std::size_t>(got);
        image_bytes_ += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < row)
            return true;
    }
    if (detect_longer_file) {
        const ssize_t got = file.read(scratch, 1);
        if (got < 0)
            return false;
        taken.more = got > 0;
    }
    return true;
}

ReadResult RawReader::read_from(const File& file, const Geometry& geometry, std::string_view name)
{
    grey_.reset();
    samples_ = {};
    image_bytes_ = 0;
    ReadResult result;
    result.source = file.source;
    const bool from_start = file.from_start;
    const std::uint64_t file_size = file.size;

    Geometry sized = geometry;
    const std::optional<ReadResult::Kind> unknown =
        size_and_format_from_file(file.probe, name, from_start, file_size, sized, result.candidates);
    if (file.probe_without_memory)
        return failure(ENOMEM);
    if (unknown)
        return failure(result, *unknown);
    result.width = sized.width;
    result.height = sized.height;
    if (sized.stride != 0 && sized.stride < sized.row_bytes()) {
        result.stride = sized.stride;
        result.row = sized.row_bytes();
        return failure(result, ReadResult::Kind::stride_too_small);
    }
    const std::uint64_t number = std::max<std::uint64_t>(geometry.frame, 1);
    const std::uint64_t start = sized.image_start(number);
    const std::size_t count = sized.bytes();
    // With a frame named, the bytes after it are other images, not a longer file.
    const bool detect_longer_file = geometry.frame == 0;

    result.samples = sized.samples;
    if (!reserve(buffer_size(ImageSize{sized.width, sized.height}, sized)))
        return failure(ENOMEM);
    const std::int64_t skipped = file.skip(start, buffer_.get(), buffer_size_);
    if (skipped < 0)
        return failure(errno);
    // A regular file read from its start whose size is just right needs no
    // byte read past the image.
    const bool exact = from_start && file_size == start + count;
    Span taken{};
    if (static_cast<std::uint64_t>(skipped) == start && !read_image(file, sized, detect_longer_file && !exact, taken))
        return failure(errno);
    // The first image is there even in an empty file; a later one must begin.
    if (number > 1 && taken.bytes == 0) {
        result.image = number;
        result.images = from_start ? sized.image_count(file_size) : 0;
        return failure(result, ReadResult::Kind::no_such_image);
    }
    if (taken.more) {
        result.kind = ReadResult::Kind::long_file;
        // The size the system gives is worth quoting only when it covers what was read.
        result.size = from_start && file_size > start + count ? file_size : 0;
    } else if (taken.bytes < count) {
        result.kind = ReadResult::Kind::short_file;
        result.seen = static_cast<std::uint64_t>(skipped) + taken.bytes;
    }
    if (!to_grey(sized))
        return failure(ENOMEM);
    return result;
}

}  // namespace conversion
