// SPDX-License-Identifier: MIT
#pragma once
// Where an image lies in a raw file, how large it is and how its samples are
// stored, and the sizes that follow from that.

#include "bmp.h"
#include "layouts.h"
#include "size_from_name.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace conversion {

// Where the image lies in a raw file, how large it is and how its samples
// are stored.
struct Geometry {
    // Both 0: each file's own, from its name or its length (see size_from_name.h).
    std::size_t width = raw_width;
    std::size_t height = raw_height;
    std::uint64_t offset = 0;  // bytes skipped before the first pixel
    SampleFormat samples;
    // Bytes from the start of one row to the start of the next; 0: the
    // row's own bytes. The bytes between are skipped.
    std::size_t stride = 0;
    // The images follow one another after the offset, each `height` rows at
    // the stride. 0: the first, and a file longer than it is warned about;
    // N: image N, counted from 1, the others expected.
    std::uint64_t frame = 0;
    // Bytes skipped between one image and the next, as where each frame of
    // a capture carries a record of its own.
    std::uint64_t frame_gap = 0;
    // --format=auto: each file's format is the probe's, when it is sure, at
    // the levels and inversion of `samples` (whose levels are then the
    // format's default, or auto when unset).
    bool samples_from_file = false;
    // --offset=auto: each file's header is the one the probe finds, when it
    // is sure (`offset` is then 0 until the file is read).
    bool offset_from_file = false;

    [[nodiscard]] bool size_from_file() const { return width == 0 || height == 0; }
    // In pixels.
    [[nodiscard]] std::size_t size() const { return width * height; }
    // A row's own bytes, and the bytes from one row to the next.
    [[nodiscard]] std::size_t row_bytes() const { return samples.row_bytes(width); }
    [[nodiscard]] std::size_t row_step() const { return stride != 0 ? stride : row_bytes(); }
    // In the file, from the first byte of an image to the last of its last
    // row, which needs only its own bytes.
    [[nodiscard]] std::size_t bytes() const { return height == 0 ? 0 : (height - 1) * row_step() + row_bytes(); }
    // From the start of one image to the start of the next: its height
    // at the stride, and the gap; UINT64_MAX when past any file.
    [[nodiscard]] std::uint64_t image_step() const;
    // Where image `number` (from 1) begins: offset + (number - 1) *
    // image_step(); UINT64_MAX when past any file.
    [[nodiscard]] std::uint64_t image_start(std::uint64_t number) const;
    // The images a file of `file_size` bytes holds: the whole ones, and one
    // more for a partial last one; at least 1, as an empty file is one
    // white image.
    [[nodiscard]] std::uint64_t image_count(std::uint64_t file_size) const;
};

// A size at least as large, in bytes and in rows, as the image that
// `geometry` reads from the file `name`: its own, or, when it leaves the size
// to the file, the one the name gives, or else a bound on any size the
// pixels or the length (the file's size, when it is regular and read from
// its start) may tell. Nothing when neither tells.
std::optional<ImageSize> largest_image_size(const Geometry& geometry, std::string_view name,
                                            std::optional<std::uint64_t> length);

// The images of `geometry` (see Geometry::image_count) in the regular file
// `name` of `length` bytes, its size told by its name or its length when the
// geometry leaves it to the file; nothing when that cannot be told.
std::optional<std::uint64_t> images_in_file(std::string_view name, std::uint64_t length, const Geometry& geometry);

}  // namespace conversion
