// SPDX-License-Identifier: MIT
#include "bmp.h"

namespace conversion {

namespace {

// Builds the bytes that stand before the pixels of an 8-bit grey bitmap: file header, info header
// and palette. bmp_head fills the info header first, because the file header derives its size
// field from it, and encode_head then writes both and the palette out field by field. Going
// through single bytes keeps struct padding and the machine's own byte order out of the result.
constexpr std::uint16_t bitmap_magic = 0x4D42;  // "BM" read little-endian
constexpr std::uint32_t bi_rgb = 0;             // uncompressed

// Appends little-endian values to a fixed buffer.
class LittleEndianWriter {
public:
    // Keeps no end of the buffer: the caller provides room for everything it writes.
    explicit LittleEndianWriter(std::uint8_t* out) : out_(out) {}

    void u8(std::uint8_t value) { *out_++ = value; }
    void u16(std::uint16_t value)
    {
        // Low byte first: 0x4D42 goes out as 0x42, 0x4D, the letters B and M.
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    // The cast keeps the bit pattern, so -1 goes out as four 0xFF bytes.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }

private:
    std::uint8_t* out_;
};

}  // namespace

BITMAPINFOHEADER make_info_header(int width, int height)
{
    BITMAPINFOHEADER info;
    info.biSize = info_header_size;
    info.biWidth = width;
    info.biHeight = height;  // positive: the first stored row is the bottom one
    info.biPlanes = 1;
    info.biBitCount = 8;
    info.biCompression = bi_rgb;
    // Counts the row padding: 5 by 3 pixels at 8 bytes a row make 24, not 15.
    info.biSizeImage = static_cast<std::uint32_t>(row_stride(static_cast<std::size_t>(width)) *
                                                  static_cast<std::size_t>(height));
    info.biXPelsPerMeter = 0;
    info.biYPelsPerMeter = 0;
    info.biClrUsed = palette_entries;
    info.biClrImportant = 0;
    return info;
}

BITMAPFILEHEADER make_file_header(const BITMAPINFOHEADER& info)
{
    BITMAPFILEHEADER file;
    file.bfType = bitmap_magic;
    file.bfSize = info.biSizeImage + pixel_offset;
    file.bfReserved1 = 0;
    file.bfReserved2 = 0;
    file.bfOffBits = pixel_offset;
    return file;
}

Palette make_grey_palette()
{
    Palette palette;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        // Entry i is grey level i, so raw pixel bytes serve as palette indexes unchanged.
        palette[i] = RGBQUAD{grey, grey, grey, 0};
    }
    return palette;
}

BmpHead encode_head(const BITMAPFILEHEADER& file_header, const BITMAPINFOHEADER& info_header,
                    const Palette& palette)
{
    BmpHead head{};
    LittleEndianWriter out(head.data());

    // The order and width of these calls are the file layout; swapping two shifts or mixes up
    // fields.
    out.u16(file_header.bfType);
    out.u32(file_header.bfSize);
    out.u16(file_header.bfReserved1);
    out.u16(file_header.bfReserved2);
    out.u32(file_header.bfOffBits);

    out.u32(info_header.biSize);
    out.i32(info_header.biWidth);
    out.i32(info_header.biHeight);
    out.u16(info_header.biPlanes);
    out.u16(info_header.biBitCount);
    out.u32(info_header.biCompression);
    out.u32(info_header.biSizeImage);
    out.i32(info_header.biXPelsPerMeter);
    out.i32(info_header.biYPelsPerMeter);
    out.u32(info_header.biClrUsed);
    out.u32(info_header.biClrImportant);

    for (const RGBQUAD& entry : palette) {
        out.u8(entry.rgbBlue);
        out.u8(entry.rgbGreen);
        out.u8(entry.rgbRed);
        out.u8(entry.rgbReserved);
    }
    return head;
}

BmpHead bmp_head(std::size_t width, std::size_t height)
{
    // Both sizes must fit an int, as the header fields are signed 32-bit.
    const BITMAPINFOHEADER info = make_info_header(static_cast<int>(width), static_cast<int>(height));
    return encode_head(make_file_header(info), info, make_grey_palette());
}

}  // namespace conversion
