// SPDX-License-Identifier: MIT
#pragma once
// The bytes an 8-bit grey BMP file must hold, laid out field by field from
// the format's definition: the expected result for tests of both programs.
// It shares no code with the converter, so that a fault there cannot hide
// by being copied into what it is compared with.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace test_support {

namespace reference_detail {

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace reference_detail

// The picture a raw file holds: `width` x `height` bytes, top row first,
// taken from `raw` after `offset` bytes; missing bytes are white (255) and
// bytes past the picture are ignored.
inline std::vector<std::uint8_t> raw_picture(const std::vector<std::uint8_t>& raw, std::size_t width,
                                             std::size_t height, std::size_t offset = 0)
{
    std::vector<std::uint8_t> picture(width * height, 255);
    for (std::size_t k = 0; k < picture.size() && offset + k < raw.size(); ++k)
        picture[k] = raw[offset + k];
    return picture;
}

// A whole bitmap file for `picture` (`width` x `height` grey levels, top row
// first): a 14-byte file header, a 40-byte BITMAPINFOHEADER, 256 palette
// entries of blue, green, red, 0 with entry i the grey i, then the rows from
// the bottom one up, each padded with zeros to a multiple of four bytes.
inline std::vector<std::uint8_t> reference_bmp(const std::vector<std::uint8_t>& picture, std::size_t width,
                                               std::size_t height)
{
    using reference_detail::put16;
    using reference_detail::put32;
    if (picture.size() != width * height)
        throw std::invalid_argument("reference_bmp: the picture is not width x height bytes");
    const std::size_t row_bytes = (width + 3) / 4 * 4;
    const auto image_size = static_cast<std::uint32_t>(row_bytes * height);
    const std::uint32_t pixels_at = 14 + 40 + 256 * 4;

    std::vector<std::uint8_t> out;
    out.reserve(pixels_at + image_size);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    put32(out, pixels_at + image_size);  // bfSize: the whole file
    put16(out, 0);                       // bfReserved1
    put16(out, 0);                       // bfReserved2
    put32(out, pixels_at);               // bfOffBits
    // BITMAPINFOHEADER
    put32(out, 40);                              // biSize
    put32(out, static_cast<std::uint32_t>(width));   // biWidth
    put32(out, static_cast<std::uint32_t>(height));  // biHeight, positive: bottom row first
    put16(out, 1);                               // biPlanes
    put16(out, 8);                               // biBitCount
    put32(out, 0);                               // biCompression: BI_RGB
    put32(out, image_size);                      // biSizeImage
    put32(out, 0);                               // biXPelsPerMeter
    put32(out, 0);                               // biYPelsPerMeter
    put32(out, 256);                             // biClrUsed
    put32(out, 0);                               // biClrImportant
    // RGBQUAD[256]
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        out.insert(out.end(), {grey, grey, grey, 0});
    }
    // Pixel rows, bottom-up
    for (std::size_t row = height; row-- > 0;) {
        const auto first = picture.begin() + static_cast<std::ptrdiff_t>(row * width);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(width));
        out.insert(out.end(), row_bytes - width, 0);
    }
    return out;
}

// The bitmap raw2bmp or the window must make of the raw file `raw`.
inline std::vector<std::uint8_t> reference_bmp_of_raw(const std::vector<std::uint8_t>& raw, std::size_t width = 512,
                                                      std::size_t height = 512, std::size_t offset = 0)
{
    return reference_bmp(raw_picture(raw, width, height, offset), width, height);
}

}  // namespace test_support
