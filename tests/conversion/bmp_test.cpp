#include "conversion/bmp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace conversion;

std::vector<std::uint8_t> encode(const BITMAPFILEHEADER& file_header,
                                 const BITMAPINFOHEADER& info_header, const RawData& pixels)
{
    std::vector<std::uint8_t> bytes;
    encode_bmp(file_header, info_header, make_grey_palette(), pixels,
               [&bytes](const std::uint8_t* data, std::size_t count) {
                   bytes.insert(bytes.end(), data, data + count);
               });
    return bytes;
}

std::vector<std::uint8_t> encode_standard(const RawData& pixels)
{
    const auto info = make_info_header();
    return encode(make_file_header(info), info, pixels);
}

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
    const auto pixels = std::make_unique<RawData>();
    const auto bytes = encode_standard(*pixels);

    ASSERT_EQ(bytes.size(), 263222U);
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
    for (const Field& field : fields)
        EXPECT_EQ(little_endian(bytes, field.offset, field.width), field.value) << field.name;
}

TEST(BmpEncoding, SignedFieldsAreWrittenAsTwosComplement)
{
    auto info = make_info_header();
    info.biHeight = -512;
    info.biXPelsPerMeter = -2;
    const auto pixels = std::make_unique<RawData>();
    const auto bytes = encode(make_file_header(info), info, *pixels);

    EXPECT_EQ(little_endian(bytes, 22, 4), 0xFFFFFE00U);
    EXPECT_EQ(little_endian(bytes, 38, 4), 0xFFFFFFFEU);
}

TEST(BmpEncoding, PaletteIsGreyRamp)
{
    const auto pixels = std::make_unique<RawData>();
    const auto bytes = encode_standard(*pixels);

    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t entry = 54 + 4 * i;
        EXPECT_EQ(bytes[entry + 0], i) << "blue of entry " << i;
        EXPECT_EQ(bytes[entry + 1], i) << "green of entry " << i;
        EXPECT_EQ(bytes[entry + 2], i) << "red of entry " << i;
        EXPECT_EQ(bytes[entry + 3], 0) << "reserved of entry " << i;
    }
}

TEST(BmpEncoding, PixelArrayIsTheStoreRowByRow)
{
    const auto pixels = std::make_unique<RawData>();
    for (int row = 0; row < raw_height; ++row)
        for (int column = 0; column < raw_width; ++column)
            (*pixels)[row][column] = static_cast<std::uint8_t>((row * 7 + column) % 256);

    const auto bytes = encode_standard(*pixels);

    for (int row = 0; row < raw_height; ++row)
        for (int column = 0; column < raw_width; ++column)
            ASSERT_EQ(bytes[1078 + static_cast<std::size_t>(row) * 512 + column], (*pixels)[row][column])
                << "store row " << row << ", column " << column;
}

}  // namespace
