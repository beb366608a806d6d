// SPDX-License-Identifier: MIT
#include "conversion/bmp.h"
#include "tests/support/reference_bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using conversion::BITMAPFILEHEADER;
using conversion::BITMAPINFOHEADER;
using conversion::BmpHead;
using conversion::encode_head;
using conversion::make_file_header;
using conversion::make_grey_palette;
using conversion::make_info_header;

// Puts the two headers and the grey palette through encode_head and copies the result into a
// vector, so that the tests can take its size and read it with a checked at().
std::vector<std::uint8_t> encode(const BITMAPFILEHEADER& file_header, const BITMAPINFOHEADER& info_header)
{
    const BmpHead head = encode_head(file_header, info_header, make_grey_palette());
    return {head.begin(), head.end()};
}

std::vector<std::uint8_t> encode_standard()
{
    // The info header comes first because the file header is worked out from it. Without arguments
    // it describes 512 x 512 pixels, the values the field table below expects.
    const auto info = make_info_header();
    return encode(make_file_header(info), info);
}

// Builds the value from its last byte down, so the byte at `offset` ends up lowest: 'B' 0x42 then
// 'M' 0x4D gives 0x4D42. `width` is at most 4, and an offset past the end throws from at() and
// fails the test.
std::uint32_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t offset, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes.at(offset + static_cast<std::size_t>(i));
    return value;
}

struct Field {
    const char* name;
    std::size_t offset;
    int width;
    std::uint32_t value;
};

TEST(BmpEncoding, EveryHeaderFieldSitsAtItsOffsetWithItsValue)
{
    const auto bytes = encode_standard();

    // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes. ASSERT, since
    // the lines below index the bytes unchecked.
    ASSERT_EQ(bytes.size(), 1078U);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    const auto fields = std::to_array<Field>({
        {"bfType", 0, 2, 0x4D42},     {"bfSize", 2, 4, 263222},     {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},     {"bfOffBits", 10, 4, 1078},   {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 512},      {"biHeight", 22, 4, 512},     {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, 8},     {"biCompression", 30, 4, 0},  {"biSizeImage", 34, 4, 262144},
        {"biXPelsPerMeter", 38, 4, 0}, {"biYPelsPerMeter", 42, 4, 0}, {"biClrUsed", 46, 4, 256},
        {"biClrImportant", 50, 4, 0},
    });
    // The fields are read at fixed offsets from the encoded bytes, not from the structs, so
    // padding or a changed order in the encoding would show here.
    for (const Field& field : fields)
        EXPECT_EQ(little_endian(bytes, field.offset, field.width), field.value) << field.name;
}

TEST(BmpEncoding, SignedFieldsAreWrittenAsTwosComplement)
{
    auto info = make_info_header();
    info.biHeight = -512;
    info.biXPelsPerMeter = -2;
    const auto bytes = encode(make_file_header(info), info);

    // -512 modulo 2^32 is 0xFFFFFE00, and -2 is 0xFFFFFFFE.
    EXPECT_EQ(little_endian(bytes, 22, 4), 0xFFFFFE00U);
    EXPECT_EQ(little_endian(bytes, 38, 4), 0xFFFFFFFEU);
}

TEST(BmpEncoding, PaletteIsGreyRamp)
{
    const auto bytes = encode_standard();

    for (std::size_t i = 0; i < 256; ++i) {
        // The palette follows the 14 + 40 header bytes; entry 255 starts at 1074 and ends with the
        // head, at 1077.
        const std::size_t entry = 54 + 4 * i;
        EXPECT_EQ(bytes[entry + 0], i) << "blue of entry " << i;
        EXPECT_EQ(bytes[entry + 1], i) << "green of entry " << i;
        EXPECT_EQ(bytes[entry + 2], i) << "red of entry " << i;
        EXPECT_EQ(bytes[entry + 3], 0) << "reserved of entry " << i;
    }
}

struct GeometryCase {
    int width;
    int height;
    std::uint32_t size_image;  // rows padded to a multiple of 4 bytes
};

TEST(BmpEncoding, OtherGeometriesPadRowsAndSizeTheFileToMatch)
{
    // A width of 513 pads to 516, so two rows take 1032 bytes; 3 pads to 4, and 32768 such rows
    // take 131072. A width of 256 needs no padding.
    for (const GeometryCase& c : {GeometryCase{256, 256, 65536}, GeometryCase{1, 1, 4}, GeometryCase{513, 2, 1032},
                                  GeometryCase{32768, 1, 32768}, GeometryCase{3, 32768, 131072}}) {
        const auto info = make_info_header(c.width, c.height);
        const auto bytes = encode(make_file_header(info), info);
        EXPECT_EQ(little_endian(bytes, 18, 4), std::uint32_t(c.width)) << c.width << "x" << c.height;
        EXPECT_EQ(little_endian(bytes, 22, 4), std::uint32_t(c.height)) << c.width << "x" << c.height;
        EXPECT_EQ(little_endian(bytes, 34, 4), c.size_image) << c.width << "x" << c.height;
        EXPECT_EQ(little_endian(bytes, 2, 4), c.size_image + 1078) << c.width << "x" << c.height;
        EXPECT_EQ(little_endian(bytes, 10, 4), 1078U) << c.width << "x" << c.height;
    }
}

// The head the core makes from a size alone is the tests' own writer's.
TEST(BmpHead, OfEachSizeIsTheReferenceWritersHead)
{
    for (const GeometryCase& c : {GeometryCase{512, 512, 262144}, GeometryCase{1, 1, 4}, GeometryCase{513, 2, 1032},
                                  GeometryCase{6, 4, 32}, GeometryCase{32768, 1, 32768}, GeometryCase{3, 32768, 131072}}) {
        const auto width = static_cast<std::size_t>(c.width);
        const auto height = static_cast<std::size_t>(c.height);
        const BmpHead head = conversion::bmp_head(width, height);
        // The pixels are all zero because only the bytes before them are compared.
        const std::vector<std::uint8_t> reference =
            test_support::reference_bmp(std::vector<std::uint8_t>(width * height), width, height);
        // Must hold before the comparison below, which reads as many bytes of the reference as the
        // head has, without checking its end.
        ASSERT_EQ(reference.size(), 1078 + std::size_t{c.size_image});
        EXPECT_TRUE(std::equal(head.begin(), head.end(), reference.begin())) << c.width << "x" << c.height;
    }
}

}  // namespace
