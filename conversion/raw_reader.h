// SPDX-License-Identifier: MIT
#pragma once
// Reading a headerless raw image: all of it, or nothing.

#include "bmp.h"
#include "safe_write.h"
#include "samples.h"
#include "size_from_name.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

// Where the image lies in a raw file, how large it is and how its samples
// are stored.
struct Geometry {
    // Both 0: each file's own, from its name or its length (see size_from_name.h).
    std::size_t width = raw_width;
    std::size_t height = raw_height;
    std::uint64_t offset = 0;  // bytes skipped before the first pixel
    SampleFormat samples;

    [[nodiscard]] bool size_from_file() const { return width == 0 || height == 0; }
    // In pixels.
    [[nodiscard]] std::size_t size() const { return width * height; }
    // In the file.
    [[nodiscard]] std::size_t bytes() const { return size() * samples.bytes_per_sample(); }
};

// What a read came to.
struct ReadResult {
    // unknown_size: the geometry left the size to the file, which did not tell it.
    enum class Kind { ok, short_file, long_file, error, unknown_size };

    Kind kind = Kind::ok;
    int error = 0;             // the errno value, for Kind::error
    std::uint64_t seen = 0;    // short_file: bytes the file held from where reading began, offset included
    std::uint64_t size = 0;    // long_file: the file's size, or 0 when it cannot be known
    FileId source;             // the file read, when it could be told
    std::size_t width = 0;     // the size of the image read, when one was
    std::size_t height = 0;
    // unknown_size: the sizes the pixels suggest, though without certainty.
    std::vector<ImageSize> candidates;

    [[nodiscard]] bool failed() const { return kind == Kind::error || kind == Kind::unknown_size; }
};

// The warning for a short or a long file, such as "file is 1000 bytes, not
// 262144; the rest is padded with white", or one that names an offset past
// the end; empty for the other kinds. It counts bytes, offset included, of
// the size the result was read at.
std::string size_warning(const ReadResult& result, const Geometry& geometry);
// Why a read failed: the system's words for its errno, or that the size
// could not be told, with the sizes the pixels suggest as options to paste.
std::string failure_reason(const ReadResult& result);

// A size at least as large, in bytes and in rows, as the image that
// `geometry` reads from the file `name`: its own, or, when it leaves the size
// to the file, the one the name gives, or else a bound on any size the
// pixels or the length (the file's size, when it is regular and read from
// its start) may tell. Nothing when neither tells.
std::optional<ImageSize> largest_image_size(const Geometry& geometry, std::string_view name,
                                            std::optional<std::uint64_t> length);

// The bytes a RawReader holds to read an image of `size` with `geometry`.
std::size_t buffer_size(const ImageSize& size, const Geometry& geometry);

// Reads raw images one after another, reusing what it can between them.
class RawReader {
public:

    // Reads the image of `geometry` from `fd`, from its current position:
    // skips the offset from there, then takes width x height samples, top
    // row first, and turns them into grey levels (see GreyMapper). Pixels a
    // shorter file lacks are white (255) and a longer file is cut; both
    // succeed, with their kind. An offset past the end leaves a white
    // picture, on every kind of file. A size left to the file is taken from
    // `name`; or else, for a regular file read from its start, from its
    // pixels when the probe is sure (see probe.h), or from its length.
    // Without the memory for the image, the read fails with ENOMEM. After an
    // error there is no image to take.
    ReadResult read(int fd, const Geometry& geometry, std::string_view name = {});

    // The last image read, top row first, width x height grey levels of one
    // byte; valid until the next read.
    [[nodiscard]] const std::uint8_t* pixels() const { return buffer_.get(); }

private:
    // A buffer of at least `size` bytes; false without the memory.
    bool reserve(std::size_t size);

    // Kept from one image to the next, and never zero-filled (a vector would
    // touch every page first): every byte is read or padded before it is used.
    std::unique_ptr<std::uint8_t[]> buffer_;  // NOLINT(modernize-avoid-c-arrays)
    std::size_t buffer_size_ = 0;
    GreyMapper mapper_;
};

}  // namespace conversion
