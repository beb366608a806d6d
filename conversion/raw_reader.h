// SPDX-License-Identifier: MIT
#pragma once
// Reading a headerless raw image: all of it, or nothing.

#include "bmp.h"
#include "safe_write.h"

#include <cstdint>
#include <memory>
#include <string>

namespace conversion {

// Where the image lies in a raw file and how large it is.
struct Geometry {
    std::size_t width = raw_width;
    std::size_t height = raw_height;
    std::uint64_t offset = 0;  // bytes skipped before the first pixel

    [[nodiscard]] std::size_t size() const { return width * height; }
};

// What a read came to.
struct ReadResult {
    enum class Kind { ok, short_file, long_file, error };

    Kind kind = Kind::ok;
    int error = 0;             // the errno value, for Kind::error
    std::uint64_t seen = 0;    // short_file: bytes the file held from where reading began, offset included
    std::uint64_t size = 0;    // long_file: the file's size, or 0 when it cannot be known
    FileId source;             // the file read, when it could be told

    [[nodiscard]] bool failed() const { return kind == Kind::error; }
};

// The warning for a short or a long file, such as "file is 1000 bytes, not
// 262144; the rest is padded with white", or one that names an offset past
// the end; empty for the other kinds.
std::string size_warning(const ReadResult& result, const Geometry& geometry);

// Reads raw images one after another, reusing what it can between them.
class RawReader {
public:

    // Reads the image of `geometry` from `fd`, from its current position:
    // skips the offset from there, then takes width x height bytes, top row
    // first. A shorter file is padded with white (255) and a longer one cut;
    // both succeed, with their kind. An offset past the end leaves a white
    // picture, on every kind of file. Without the memory for the image, the
    // read fails with ENOMEM. After an error there is no image to take.
    ReadResult read(int fd, const Geometry& geometry);
    // The same for the file at `path`, which it opens and closes; a file
    // that cannot be opened is an error with the reason.
    ReadResult read_file(const char* path, const Geometry& geometry);

    // The last image read, top row first, width x height bytes; valid until
    // the next read.
    [[nodiscard]] const std::uint8_t* pixels() const { return buffer_.get(); }

private:
    // Kept from one image to the next, and never zero-filled (a vector would
    // touch every page first): every byte is read or padded before it is used.
    std::unique_ptr<std::uint8_t[]> buffer_;  // NOLINT(modernize-avoid-c-arrays)
    std::size_t buffer_size_ = 0;
};

}  // namespace conversion
