// SPDX-License-Identifier: MIT
#pragma once
// The 8-bit grey bitmap that a raw image is written as: its header records,
// its palette and its byte layout.

#include <array>
#include <cstddef>
#include <cstdint>

namespace conversion {

inline constexpr int raw_width = 512;
inline constexpr int raw_height = 512;
inline constexpr std::size_t raw_size = std::size_t{raw_width} * raw_height;

// The largest width or height a raw image may have.
inline constexpr int max_side = 32768;

// 512 rows of 512 grey levels, bottom-up: row 0 is the picture's bottom row,
// which is also the row order of the bitmap's pixel array.
using RawRow = std::array<std::uint8_t, raw_width>;
using RawData = std::array<RawRow, raw_height>;
static_assert(sizeof(RawData) == raw_size, "the store must have no gaps between rows");

inline constexpr std::size_t file_header_size = 14;
inline constexpr std::size_t info_header_size = 40;
inline constexpr std::size_t palette_entries = 256;
inline constexpr std::size_t palette_size = palette_entries * 4;
inline constexpr std::size_t pixel_offset = file_header_size + info_header_size + palette_size;
inline constexpr std::size_t bmp_file_size = pixel_offset + raw_size;
static_assert(pixel_offset == 1078 && bmp_file_size == 263222);

// Bytes in one stored row: the pixels, padded with zeros to a multiple of 4.
constexpr std::size_t row_stride(std::size_t width)
{
    return (width + 3) & ~std::size_t{3};
}
// The largest picture still fits the 32-bit size fields.
static_assert(row_stride(max_side) * max_side + pixel_offset <= UINT32_MAX);

struct BITMAPFILEHEADER {
    std::uint16_t bfType = 0;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};

using Palette = std::array<RGBQUAD, palette_entries>;

// The records of a width x height (512 x 512 unless given), 8-bit,
// uncompressed, bottom-up bitmap. Width and height are 1 to max_side.
BITMAPINFOHEADER make_info_header(int width = raw_width, int height = raw_height);
// bfSize is derived from the info header's biSizeImage.
BITMAPFILEHEADER make_file_header(const BITMAPINFOHEADER& info);
// Entry i is the grey i, i, i.
Palette make_grey_palette();

// Everything before the pixels: the two headers and the palette.
using BmpHead = std::array<std::uint8_t, pixel_offset>;

// Encodes the headers and the palette little-endian, field by field, so the
// layout never depends on how the compiler pads or orders the records.
BmpHead encode_head(const BITMAPFILEHEADER& file_header, const BITMAPINFOHEADER& info_header,
                    const Palette& palette);

// The head of the bitmap of a width x height picture: the info header first,
// the file header from it, then the grey palette, encoded. Width and height
// are 1 to max_side.
BmpHead bmp_head(std::size_t width, std::size_t height);

}  // namespace conversion
