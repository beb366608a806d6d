// SPDX-License-Identifier: MIT
#pragma once
// Reading a headerless raw image: all of it, or nothing.

#include "geometry.h"
#include "grey_mapper.h"
#include "probe.h"
#include "read_fully.h"
#include "safe_write.h"
#include "size_from_name.h"

#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace conversion {

// What a read came to.
struct ReadResult {
    // unknown_size: the geometry left the size to the file, which did not tell it.
    // no_such_image: the file ends before the image asked for begins.
    // stride_too_small: the stride is less than the row of a size the file told.
    // unknown_format: --format=auto, and the probe is not sure of the format.
    // unknown_offset: --offset=auto, and the probe is not sure of the header.
    enum class Kind {
        ok,
        short_file,
        long_file,
        error,
        unknown_size,
        no_such_image,
        stride_too_small,
        unknown_format,
        unknown_offset
    };

    Kind kind = Kind::ok;
    int error = 0;             // the errno value, for Kind::error
    std::uint64_t seen = 0;    // short_file: bytes the file held from where reading began, offset included
    std::uint64_t size = 0;    // long_file: the file's size, or 0 when it cannot be known
    FileId source;             // the file read, when it could be told
    std::size_t width = 0;     // the size of the image read, when one was
    std::size_t height = 0;
    // unknown_size, unknown_format, unknown_offset: what the pixels suggest, though without certainty.
    std::vector<ProbeGuess> candidates;
    SampleFormat samples;      // the format read: the probe's, with --format=auto
    std::uint64_t image = 0;   // no_such_image: the image asked for
    std::uint64_t images = 0;  // no_such_image: the images the file holds, or 0 when it cannot be known
    std::size_t stride = 0;    // stride_too_small: the stride, and the row's own bytes
    std::size_t row = 0;

    [[nodiscard]] bool failed() const
    {
        return kind == Kind::error || kind == Kind::unknown_size || kind == Kind::no_such_image ||
               kind == Kind::stride_too_small || kind == Kind::unknown_format || kind == Kind::unknown_offset;
    }
};

// The bytes a RawReader holds to read an image of `size` with `geometry`.
std::size_t buffer_size(const ImageSize& size, const Geometry& geometry);

// Told, between chunks of a read, how many of its bytes are in; a read
// stops, failing with ECANCELED, when it returns false.
using ReadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Reads raw images one after another, reusing what it can between them.
class RawReader {
public:
    // Also keep the samples of each image as the file holds them (see
    // samples()), for telling a pixel's own value.
    bool keep_samples = false;

    // Reads the image of `geometry` from `fd`, from its current position:
    // skips the offset (and the images before the one asked for) from there,
    // then takes height rows of width samples at the stride, top row first,
    // and turns them into grey levels (see GreyMapper). Pixels a
    // shorter file lacks are white (255) and a longer file is cut; both
    // succeed, with their kind. An offset past the end leaves a white
    // picture, on every kind of file. A size left to the file is taken from
    // `name`; or else, for a regular file read from its start, from its
    // pixels when the probe is sure (see probe.h), or from its length.
    // Without the memory for the image, the read fails with ENOMEM. After an
    // error there is no image to take.
    // With `progress`, the image is read in chunks, and `progress` is
    // called after each.
    ReadResult read(int fd, const Geometry& geometry, std::string_view name = {}, const ReadProgress& progress = {});

    // Reads the image of `geometry` from `bytes`, a whole regular file held
    // in memory, as read() reads it from the file itself at its start: the
    // same sizes, padding, warnings and grey levels.
    ReadResult read(std::span<const std::uint8_t> bytes, const Geometry& geometry, std::string_view name = {});

    // The last image read, top row first, width x height grey levels of one
    // byte; valid until the next read.
    [[nodiscard]] const std::uint8_t* pixels() const { return grey_ ? grey_.get() : buffer_.get(); }
    // With keep_samples, the bytes of the last image as read from the file,
    // its rows at the stride. Empty without keep_samples, and for 8-bit
    // samples taken as they are, which are their own grey levels.
    [[nodiscard]] std::span<const std::uint8_t> samples() const { return samples_; }
    // How many bytes of the last image the file held: fewer than it needs
    // when the file is short.
    [[nodiscard]] std::size_t image_bytes() const { return image_bytes_; }
    // Bytes from one row of samples() to the next: the stride, or the row's
    // own bytes when rows far apart in the file are held side by side.
    [[nodiscard]] std::size_t sample_row_step() const { return row_step_; }
    // The levels the last image was mapped with: its format's, or those
    // "auto" found in it.
    [[nodiscard]] const Levels& used_levels() const { return mapper_.used_levels(); }

private:
    // Where read_from takes a file's bytes: the file itself or a copy in memory.
    struct File {
        FileId source;
        bool from_start = false;  // regular, read from its start: `size` counts from there
        std::uint64_t size = 0;
        // Probes the file, knowing what `known` says; false when it could not be read.
        std::function<bool(const ProbeKnown& known, ProbeResult& result)> probe;
        // Set when the probe found no memory for the bytes it reads.
        bool probe_without_memory = false;
        // Moves `count` bytes on, reading through `scratch` where it must;
        // the bytes skipped, or -1 with errno.
        std::function<std::int64_t(std::uint64_t count, std::uint8_t* scratch, std::size_t scratch_size)> skip;
        // Up to `count` bytes from there, fewer only at the end; -1 with errno.
        std::function<ssize_t(std::uint8_t* into, std::size_t count)> read;
    };
    ReadResult read_from(const File& file, const Geometry& geometry, std::string_view name);
    // What read_image took of an image: its bytes in the file from its
    // first (those between rows held apart too), and whether the file goes
    // on past it.
    struct Span {
        std::size_t bytes = 0;
        bool more = false;
    };
    // Reads the image of `sized` from where the file is, and a byte past it
    // when `detect_longer_file`; false with errno when a read failed.
    bool read_image(const File& file, const Geometry& sized, bool detect_longer_file, Span& taken);

    // A buffer of at least `size` bytes; false without the memory.
    bool reserve(std::size_t size);
    // Turns the image_bytes_ read at `sized` into grey levels; false
    // without the memory.
    bool to_grey(const Geometry& sized);

    // Kept from one image to the next, and never zero-filled (a vector would
    // touch every page first): every byte is read or padded before it is used.
    ReadBuffer buffer_;
    std::size_t buffer_size_ = 0;
    // With keep_samples: the grey levels, the buffer keeping the samples.
    std::unique_ptr<std::uint8_t[]> grey_;  // NOLINT(modernize-avoid-c-arrays)
    std::span<const std::uint8_t> samples_;
    std::size_t image_bytes_ = 0;
    std::size_t row_step_ = 0;
    GreyMapper mapper_;
};

}  // namespace conversion
