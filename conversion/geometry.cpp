// SPDX-License-Identifier: MIT
#include "geometry.h"

#include "probe.h"

namespace conversion {

namespace {

// The size a file whose geometry leaves it to the file tells by its name,
// or else, when it has a `length` that counts from the start, the square
// that length makes (rows with a stride of their own make none).
std::optional<ImageSize> named_or_square_size(std::string_view name, std::optional<std::uint64_t> length,
                                              const Geometry& geometry)
{
    if (std::optional<ImageSize> size = size_from_name(name))
        return size;
    if (!length || geometry.stride != 0)
        return std::nullopt;
    return square_size(*length, geometry.offset, geometry.samples);
}

}  // namespace

std::uint64_t Geometry::image_step() const
{
    std::uint64_t rows = 0;
    std::uint64_t step = 0;
    if (__builtin_mul_overflow(std::uint64_t{height}, std::uint64_t{row_step()}, &rows) ||
        __builtin_add_overflow(rows, frame_gap, &step))
        return UINT64_MAX;
    return step;
}

std::uint64_t Geometry::image_start(std::uint64_t number) const
{
    std::uint64_t before = 0;
    std::uint64_t start = 0;
    if (number == 0)
        return UINT64_MAX;
    if (number == 1)
        return offset;
    if (__builtin_mul_overflow(image_step(), number - 1, &before) || __builtin_add_overflow(offset, before, &start))
        return UINT64_MAX;
    return start;
}

std::uint64_t Geometry::image_count(std::uint64_t file_size) const
{
    // An image counts once it begins before the end; a step of UINT64_MAX
    // leaves the first alone.
    const std::uint64_t each = image_step();
    if (file_size <= offset || each == 0)
        return 1;
    return (file_size - offset - 1) / each + 1;
}

std::optional<ImageSize> largest_image_size(const Geometry& geometry, std::string_view name,
                                           std::optional<std::uint64_t> length)
{
    if (!geometry.size_from_file())
        return ImageSize{geometry.width, geometry.height};
    if (std::optional<ImageSize> size = size_from_name(name))
        return size;
    if (!length)
        return std::nullopt;
    const std::uint64_t after_offset = *length > geometry.offset ? *length - geometry.offset : 0;
    // With a stride of its own, only the pixels may tell a size: no row is
    // wider than the stride, and no more rows start in the file than it holds.
    if (geometry.stride != 0)
        return ImageSize{geometry.samples.whole_pixels(geometry.stride),
                         static_cast<std::size_t>(after_offset / geometry.stride + 1)};
    // The pixels may tell any size the file holds that is at least
    // probe_narrowest_width wide, and the length any square: bound both the
    // bytes and the rows. With --format=auto, `samples` is gray, of most
    // pixels for its bytes.
    const std::uint64_t pixels = geometry.samples.whole_pixels(static_cast<std::size_t>(after_offset));
    if (pixels == 0)
        return std::nullopt;
    constexpr std::uint64_t judged = probe_narrowest_width;
    const std::uint64_t narrowest = pixels < judged * judged ? 1 : judged;
    return ImageSize{static_cast<std::size_t>(narrowest),
                     static_cast<std::size_t>((pixels + narrowest - 1) / narrowest)};
}

std::optional<std::uint64_t> images_in_file(std::string_view name, std::uint64_t length, const Geometry& geometry)
{
    const std::optional<ImageSize> size =
        geometry.size_from_file() ? named_or_square_size(name, length, geometry) : ImageSize{geometry.width, geometry.height};
    if (!size)
        return std::nullopt;
    Geometry sized = geometry;
    sized.width = size->width;
    sized.height = size->height;
    return sized.image_count(length);
}

}  // namespace conversion
