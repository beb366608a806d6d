#pragma once
// The 8-bit grey bitmap that a raw image is written as: its header records,
// its palette and its byte layout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace conversion {

inline constexpr int raw_width = 512;
inline constexpr int raw_height = 512;
inline constexpr std::size_t raw_size = std::size_t{raw_width} * raw_height;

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

// The records of a 512 x 512, 8-bit, uncompressed, bottom-up bitmap.
BITMAPINFOHEADER make_info_header();
// bfSize is derived from the info header's biSizeImage.
BITMAPFILEHEADER make_file_header(const BITMAPINFOHEADER& info);
// Entry i is the grey i, i, i.
Palette make_grey_palette();

// Receives the encoded file in order, a block at a time.
using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// Encodes the whole file, bmp_file_size bytes, little-endian field by field:
// one block with the headers and the palette, then the pixel store unchanged.
void encode_bmp(const BITMAPFILEHEADER& file_header, const BITMAPINFOHEADER& info_header,
                const Palette& palette, const RawData& pixels, const ByteSink& sink);

}  // namespace conversion
