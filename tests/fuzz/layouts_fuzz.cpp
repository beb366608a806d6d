// SPDX-License-Identifier: MIT
// Any bytes, read as a raw image of any layout, stride, offset, frame and gap:
// the reader must neither read nor write outside its buffer, and every pixel
// it gives is defined. The first bytes choose the layout; the rest is the file.
#include "conversion/raw_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t header = 6;

conversion::Geometry geometry_from(const std::uint8_t* data)
{
    const auto names = conversion::format_names();
    conversion::Geometry geometry;
    geometry.samples = *conversion::format_named(names[data[0] % names.size()]);
    geometry.width = data[1] % 64 + 1;
    geometry.height = data[2] % 16 + 1;
    const unsigned choice = data[3];
    const std::size_t extra = choice & 7U;
    geometry.stride = extra == 0 ? 0 : geometry.row_bytes() + extra - 1;
    geometry.samples.invert = (choice & 8U) != 0;
    switch (choice >> 4U & 3U) {
    case 0: break;  // the format's own levels
    case 1: geometry.samples.levels = std::nullopt; break;
    default: {
        const conversion::Levels range = geometry.samples.full_range();
        geometry.samples.levels = conversion::Levels{range.low + 1, range.low + 3};
    }
    }
    geometry.frame = data[4] % 4;
    geometry.frame_gap = data[4] >> 2U & 7U;
    geometry.offset = data[5] % 16;
    return geometry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < header)
        return 0;
    const conversion::Geometry geometry = geometry_from(data);
    const int fd = memfd_create("layouts_fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::size_t body = size - header;
    if (write(fd, data + header, body) != static_cast<ssize_t>(body) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    conversion::RawReader reader;
    const conversion::ReadResult result = reader.read(fd, geometry);
    close(fd);
    if (result.failed())
        return 0;
    // Every pixel is read; a sanitizer or valgrind sees an undefined one.
    unsigned sum = 0;
    for (std::size_t i = 0; i < result.width * result.height; ++i)
        sum += reader.pixels()[i];
    if (result.kind == conversion::ReadResult::Kind::short_file && body == 0 &&
        sum != 255U * result.width * result.height)
        std::abort();  // an empty file is all white, inverted or not
    return 0;
}
