// SPDX-License-Identifier: MIT
#include "conversion/grey_mapper.h"
#include "conversion/layouts.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <tuple>
#include <random>
#include <vector>

namespace {

using conversion::ByteOrder;
using conversion::GreyMapper;
using conversion::grey_level;
using conversion::Levels;
using conversion::SampleFormat;
using Bytes = std::vector<std::uint8_t>;

SampleFormat sixteen(ByteOrder order, std::optional<Levels> levels)
{
    SampleFormat format = *conversion::format_named(order == ByteOrder::little ? "gray16le" : "gray16be");
    format.levels = levels;
    return format;
}

Bytes little_endian(const std::vector<std::uint32_t>& values)
{
    Bytes bytes;
    for (const std::uint32_t value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFFU));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8U));
    }
    return bytes;
}

// Maps the first `read` bytes of `bytes` as one row of `pixels` pixels.
void map_row(GreyMapper& mapper, Bytes& bytes, std::size_t read, std::size_t pixels, const SampleFormat& format)
{
    mapper.to_grey(bytes.data(), read, pixels, 1, format.row_bytes(pixels), format);
}

// Runs a mapper over `bytes`, as read, for `pixels` pixels; their greys.
Bytes to_grey(Bytes bytes, std::size_t pixels, const SampleFormat& format)
{
    const std::size_t read = bytes.size();
    bytes.resize(std::max(read, pixels), 0xA5);  // garbage where nothing was read
    GreyMapper mapper;
    map_row(mapper, bytes, read, pixels, format);
    bytes.resize(pixels);
    return bytes;
}

struct LevelCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::uint32_t value;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    Levels levels;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    int grey;
};

class GreyLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(GreyLevel, MapsLowToBlackHighToWhiteAndRoundsHalfUp)
{
    EXPECT_EQ(grey_level(GetParam().value, GetParam().levels), GetParam().grey);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, GreyLevel,
    testing::Values(LevelCase{"Low", 100, {100, 300}, 0},
                    LevelCase{"BelowLow", 99, {100, 300}, 0},
                    LevelCase{"Zero", 0, {100, 300}, 0},
                    LevelCase{"High", 300, {100, 300}, 255},
                    LevelCase{"AboveHigh", 301, {100, 300}, 255},
                    LevelCase{"Largest", 65535, {100, 300}, 255},
                    LevelCase{"JustAboveLow", 101, {100, 300}, 1},     // 1.275
                    LevelCase{"JustBelowHigh", 299, {100, 300}, 254},  // 253.725
                    LevelCase{"HalfWayRoundsUp", 1, {0, 2}, 128},      // 127.5
                    LevelCase{"OneAndAHalf", 3, {0, 510}, 2},          // 1.5
                    LevelCase{"JustBelowAHalf", 128, {0, 65535}, 0},   // 0.498
                    LevelCase{"JustAboveAHalf", 129, {0, 65535}, 1},   // 0.502
                    LevelCase{"TwelveBitMiddle", 2048, {0, 4095}, 128},  // 127.53
                    LevelCase{"NarrowestRange", 6, {5, 6}, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GreyLevel, DecimalLevelsAndTheValuesNoLineReaches)
{
    const Levels unit{-0.5, 1.5};
    EXPECT_EQ(grey_level(0.5, unit), 128);  // 127.5 rounds up
    EXPECT_EQ(grey_level(-0.5, unit), 0);
    EXPECT_EQ(grey_level(1.5, unit), 255);
    EXPECT_EQ(grey_level(std::numeric_limits<double>::quiet_NaN(), unit), 0);
    EXPECT_EQ(grey_level(std::numeric_limits<double>::infinity(), unit), 255);
    EXPECT_EQ(grey_level(-std::numeric_limits<double>::infinity(), unit), 0);
    EXPECT_EQ(grey_level(-100, Levels{-32768, 32767}), 127);  // 127.30
}

TEST(SampleFormat, RowsOfPackedGroupsRoundUp)
{
    const SampleFormat raw10 = *conversion::format_named("y10p");
    const SampleFormat raw12 = *conversion::format_named("y12p");
    for (const auto& [width, ten, twelve] : {std::tuple{1, 5, 3}, std::tuple{2, 5, 3}, std::tuple{3, 5, 6},
                                            std::tuple{4, 5, 6}, std::tuple{5, 10, 9}, std::tuple{8, 10, 12}}) {
        EXPECT_EQ(raw10.row_bytes(width), static_cast<std::size_t>(ten)) << width;
        EXPECT_EQ(raw12.row_bytes(width), static_cast<std::size_t>(twelve)) << width;
    }
    // Only whole groups hold pixels: 9 bytes of y10p are one group of 4.
    EXPECT_EQ(raw10.whole_pixels(9), 4U);
    EXPECT_EQ(raw12.whole_pixels(8), 4U);
    EXPECT_FALSE(conversion::format_named("gray8"));
    for (const std::string_view name : conversion::format_names())
        EXPECT_EQ(conversion::format_name(*conversion::format_named(name)), name);
}

TEST(GreyLevel, FullEightBitRangeIsTheIdentity)
{
    for (std::uint32_t value = 0; value <= 255; ++value)
        ASSERT_EQ(grey_level(value, {0, 255}), value);
}

TEST(SampleFormat, OnlyPlainEightBitSamplesSkipTheMapping)
{
    SampleFormat format;
    EXPECT_TRUE(format.identity());
    format.levels = Levels{0, 254};
    EXPECT_FALSE(format.identity());
    format.levels = std::nullopt;
    EXPECT_FALSE(format.identity());
    EXPECT_FALSE(sixteen(ByteOrder::little, Levels{0, 255}).identity());
}

// The mapper's table against the formula, for every 16-bit value, at levels
// chosen to catch off-by-one runs: the narrowest, ranges of fewer and of more
// values than greys, the whole range, and random ones.
TEST(GreyMapper, AgreesWithTheFormulaForEveryValue)
{
    std::vector<Levels> all{{0, 1}, {0, 2}, {1000, 1001}, {7, 200}, {0, 255}, {0, 256}, {0, 509},
                            {0, 510}, {0, 511}, {0, 4095}, {12345, 54321}, {0, 65535}, {65534, 65535}};
    std::mt19937 random(16);
    std::uniform_int_distribution<std::uint32_t> value(0, 65535);
    for (int i = 0; i < 20; ++i) {
        const std::uint32_t a = value(random);
        const std::uint32_t b = value(random);
        if (a != b)
            all.push_back({static_cast<double>(std::min(a, b)), static_cast<double>(std::max(a, b))});
    }
    std::vector<std::uint32_t> every(65536);
    for (std::uint32_t v = 0; v < every.size(); ++v)
        every[v] = v;
    const Bytes samples = little_endian(every);

    GreyMapper mapper;  // one mapper throughout, so a stale table would show
    for (const Levels& levels : all) {
        Bytes buffer = samples;
        map_row(mapper, buffer, buffer.size(), every.size(), sixteen(ByteOrder::little, levels));
        for (std::uint32_t v = 0; v < every.size(); ++v)
            ASSERT_EQ(buffer[v], grey_level(v, levels)) << "value " << v << " at " << levels.low << ":" << levels.high;
    }
}

TEST(GreyMapper, ReadsBothByteOrders)
{
    const Bytes bytes{0x12, 0x34, 0xFF, 0x00};
    // 0x3412 = 13330 and 0x00FF = 255 little-endian; 0x1234 = 4660 and 0xFF00 = 65280 big-endian.
    EXPECT_EQ(to_grey(bytes, 2, sixteen(ByteOrder::little, Levels{0, 65535})), (Bytes{52, 1}));
    EXPECT_EQ(to_grey(bytes, 2, sixteen(ByteOrder::big, Levels{0, 65535})), (Bytes{18, 254}));
}

TEST(GreyMapper, AutoStretchesTheImagesOwnRange)
{
    // 1000:3000 whichever order the bytes are in.
    EXPECT_EQ(to_grey(little_endian({2000, 1000, 3000, 1500}), 4, sixteen(ByteOrder::little, std::nullopt)),
              (Bytes{128, 0, 255, 64}));
    const Bytes big{0x07, 0xD0, 0x03, 0xE8, 0x0B, 0xB8, 0x05, 0xDC};
    EXPECT_EQ(to_grey(big, 4, sixteen(ByteOrder::big, std::nullopt)), (Bytes{128, 0, 255, 64}));
}

TEST(GreyMapper, AutoFindsTheExtremesAnywhereInALargeImage)
{
    // 1003 samples, the lowest early and the highest at the very end, then
    // the other way round; in both byte orders.
    for (const bool low_first : {true, false}) {
        std::vector<std::uint32_t> values(1003, 30000);
        values[low_first ? 517 : 1001] = 1234;
        values[low_first ? 1001 : 517] = 60000;
        const Levels levels{1234, 60000};
        const Bytes little = little_endian(values);
        Bytes big = little;
        for (std::size_t i = 0; i < big.size(); i += 2)
            std::swap(big[i], big[i + 1]);
        for (const auto& [order, bytes] : {std::pair{ByteOrder::little, little}, std::pair{ByteOrder::big, big}}) {
            const Bytes greys = to_grey(bytes, values.size(), sixteen(order, std::nullopt));
            for (std::size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(greys[i], grey_level(values[i], levels)) << "sample " << i;
        }
    }
}

TEST(GreyMapper, AutoOnAFlatImageUsesTheWholeRange)
{
    // 0:65535 for 16 bits: 500 is grey 2 (1.95), not white or black.
    EXPECT_EQ(to_grey(little_endian({500, 500, 500}), 3, sixteen(ByteOrder::little, std::nullopt)),
              (Bytes{2, 2, 2}));
    EXPECT_EQ(to_grey(little_endian({65535}), 1, sixteen(ByteOrder::little, std::nullopt)), (Bytes{255}));
    // 0:255 for 8 bits: the bytes as they are.
    SampleFormat eight;
    eight.levels = std::nullopt;
    EXPECT_EQ(to_grey({7, 7}, 2, eight), (Bytes{7, 7}));
    EXPECT_EQ(to_grey({7, 9}, 2, eight), (Bytes{0, 255}));
}

TEST(GreyMapper, MissingPixelsAndAnOddLastByteAreWhite)
{
    // Two whole samples and an odd byte, for four pixels: the odd byte is no
    // sample, and the auto levels come from the whole samples alone.
    Bytes bytes = little_endian({100, 200});
    bytes.push_back(0x00);
    GreyMapper mapper;
    bytes.resize(8, 0x00);
    map_row(mapper, bytes, 5, 4, sixteen(ByteOrder::little, std::nullopt));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0, 255, 255, 255}));

    Bytes black = little_endian({0, 0});
    black.resize(8, 0x00);
    map_row(mapper, black, 5, 4, sixteen(ByteOrder::little, Levels{0, 65535}));
    EXPECT_EQ(Bytes(black.begin(), black.begin() + 4), (Bytes{0, 0, 255, 255}));

    Bytes nothing(4, 0x00);
    map_row(mapper, nothing, 1, 4, sixteen(ByteOrder::little, std::nullopt));
    EXPECT_EQ(nothing, (Bytes{255, 255, 255, 255}));
}

TEST(GreyMapper, EightBitSamplesAtOtherLevels)
{
    SampleFormat format;
    format.levels = Levels{50, 100};
    EXPECT_EQ(to_grey({0, 49, 50, 75, 100, 200}, 6, format), (Bytes{0, 0, 0, 128, 255, 255}));
}

TEST(GreyMapper, PlainEightBitSamplesPassUnchanged)
{
    Bytes every(256);
    for (std::size_t v = 0; v < every.size(); ++v)
        every[v] = static_cast<std::uint8_t>(v);
    EXPECT_EQ(to_grey(every, 256, SampleFormat{}), every);
    Bytes short_image{1, 2, 3, 0, 0};
    GreyMapper mapper;
    map_row(mapper, short_image, 3, 5, SampleFormat{});
    EXPECT_EQ(short_image, (Bytes{1, 2, 3, 255, 255}));
}

}  // namespace
