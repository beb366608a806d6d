// SPDX-License-Identifier: MIT
#include "conversion/size_from_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using conversion::ImageSize;
using conversion::size_from_name;
using conversion::square_size;

// One row of the table below: `name` becomes the suffix of the test's name, `path` is the input,
// and `size` is the expected answer, empty where no size may be found.
struct NameCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* path;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::optional<ImageSize> size;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it, a failing case would be shown as the raw bytes of the struct instead of
// its path.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.path;
}

class SizeFromName : public testing::TestWithParam<NameCase> {};

TEST_P(SizeFromName, TakesTheLastSizeStandingApart)
{
    const std::optional<ImageSize> size = size_from_name(GetParam().path);
    // Fatal on purpose: past this line both optionals are filled or both are empty, so the
    // dereferences below cannot touch an empty one. The message gives the size that was found, or
    // "none".
    ASSERT_EQ(size.has_value(), GetParam().size.has_value())
        << (size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "none");
    if (size) {
        EXPECT_EQ(*size, *GetParam().size) << size->width << "x" << size->height;
    }
}

constexpr std::optional<ImageSize> none = std::nullopt;

// A size glued to a letter is passed over, so a_10x20_30x40b.raw gives 10x20. One that stands
// apart but is out of range ends the search instead: a_10x20_0x5.raw gives none, not 10x20. Some
// literals are split after a \x escape because such an escape takes in every hex digit that
// follows, and would swallow the 640.
INSTANTIATE_TEST_SUITE_P(
    Names, SizeFromName,
    testing::Values(
        NameCase{"Underscore", "scan_640x480.raw", ImageSize{640, 480}},
        NameCase{"CapitalXAndDashes", "cam-1920X1080-v2.raw", ImageSize{1920, 1080}},
        NameCase{"WholeName", "640x480", ImageSize{640, 480}},
        NameCase{"StartOfName", "dir/640x480.raw", ImageSize{640, 480}},
        NameCase{"EndOfName", "scan 64x48", ImageSize{64, 48}},
        NameCase{"LeadingZeros", "scan_0640x0480.raw", ImageSize{640, 480}},
        NameCase{"TwoSizesTakeTheLast", "a_10x20_30x40.raw", ImageSize{30, 40}},
        NameCase{"TheLastThatStandsApart", "a_10x20_30x40b.raw", ImageSize{10, 20}},
        NameCase{"OnlyTheLastComponent", "scans_100x100/head.raw", none},
        NameCase{"LastComponentWins", "scans_100x100/head_20x10.raw", ImageSize{20, 10}},
        NameCase{"GluedToLetters", "scan640x480.raw", none},
        NameCase{"GluedAfter", "scan_640x480v2.raw", none},
        NameCase{"ThreeParts", "1x2x3.raw", none},
        NameCase{"NoWidth", "scan_x480.raw", none},
        NameCase{"NoHeight", "scan_640x.raw", none},
        NameCase{"SeparatedX", "scan_640_x_480.raw", none},
        NameCase{"NoSize", "odd.raw", none},
        NameCase{"Largest", "tall_1x32768.raw", ImageSize{1, 32768}},
        NameCase{"TooLarge", "tall_1x32769.raw", none},
        NameCase{"Zero", "flat_0x480.raw", none},
        NameCase{"Overflow", "big_99999999999999999999999x1.raw", none},
        NameCase{"LastOutOfRangeHidesEarlier", "a_10x20_0x5.raw", none},
        NameCase{"UnicodeDashApart", "bild\u2013640x480.raw", ImageSize{640, 480}},
        NameCase{"UnicodeStopApart", "640x480\u3002raw", ImageSize{640, 480}},
        NameCase{"UnicodeLetterGlued", "gro\u00df640x480.raw", none},
        NameCase{"UnicodeLetterGluedAfter", "640x480\u4e2d.raw", none},
        NameCase{"UnicodeDigitGlued", "\u0663640x480.raw", none},
        NameCase{"InvalidByteCountsAsLetter", "scan\xe9" "640x480.raw", none},
        // Stray and cut-short characters are letters, each byte of them, even
        // beside a separator; a whole character after them is read whole.
        NameCase{"StrayContinuationAfterSeparator", "scan_\xa9" "640x480.raw", none},
        NameCase{"StrayContinuationAfter", "scan_640x480\x80.raw", none},
        NameCase{"CutShortCharacterBefore", "scan_\xe2\x80" "640x480.raw", none},
        NameCase{"EmDashBeforeAStrayByte", "scan_640x480\u2014\x80.raw", ImageSize{640, 480}},
        NameCase{"FourByteSymbolApart", "\U0001F600" "640x480.raw", ImageSize{640, 480}},
        NameCase{"SurrogateIsNoCharacter", "\xed\xa0\x80" "640x480.raw", none}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of `length` bytes whose pixels start after `offset` bytes, and the side of the square
// image expected from the rest.
struct SquareCase {
    std::uint64_t length;
    std::uint64_t offset;
    // Must be a name that format_named knows, as the test dereferences its result unchecked.
    const char* format;
    std::size_t side;  // 0: no square
};

class SquareSize : public testing::TestWithParam<SquareCase> {};

TEST_P(SquareSize, OnlyAnExactSquareOfWholePixels)
{
    const SquareCase& c = GetParam();
    const std::optional<ImageSize> size = square_size(c.length, c.offset, *conversion::format_named(c.format));
    // Zero can serve as the mark for "none" because no case expects an empty image: even length 0
    // must give no size.
    if (c.side == 0) {
        EXPECT_FALSE(size) << size->width;
    } else {
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, (ImageSize{c.side, c.side}));
    }
}

// A side fits only if side times the bytes of one row is exactly what follows the offset. For
// y10p, 15 bytes are 3 rows of 5, but 12 bytes fit nothing, since side 2 needs 10 and side 3 needs
// 15. At side 640 a row takes 640 / 4 * 5 = 800 bytes. An offset at or past the end gives none.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SquareSize,
    testing::Values(SquareCase{262144, 0, "gray", 512}, SquareCase{524288, 0, "gray16le", 512},
                    SquareCase{262144 + 128, 128, "gray", 512}, SquareCase{262145, 0, "gray", 0},
                    SquareCase{262144, 1, "gray", 0}, SquareCase{8, 0, "gray16le", 2}, SquareCase{9, 0, "gray", 3},
                    SquareCase{9, 0, "gray16le", 0},  // an odd byte is no pixel
                    SquareCase{18, 0, "gray16le", 3}, SquareCase{1, 0, "gray", 1}, SquareCase{0, 0, "gray", 0},
                    SquareCase{100, 200, "gray", 0}, SquareCase{100, 100, "gray", 0},
                    SquareCase{std::uint64_t{32768} * 32768, 0, "gray", 32768},
                    SquareCase{std::uint64_t{32769} * 32769, 0, "gray", 0},
                    // Packed rows round up to whole groups: 3 pixels of y10p
                    // take 5 bytes, of y12p 6; 4 of grayf32 16.
                    SquareCase{15, 0, "y10p", 3}, SquareCase{12, 0, "y10p", 0}, SquareCase{18, 0, "y12p", 3},
                    SquareCase{20, 0, "y10p", 4}, SquareCase{64, 0, "grayf32be", 4},
                    SquareCase{std::uint64_t{640} * 800, 0, "y10p", 640}, SquareCase{3, 0, "y12p", 1}),
    [](const auto& info) {
        // Built from all three inputs, as in Length9Offset0_gray16le, since test names must be
        // unique: a new row has to differ from the others in length, offset or format.
        return "Length" + std::to_string(info.param.length) + "Offset" + std::to_string(info.param.offset) + "_" +
               std::string(info.param.format);
    });

}  // namespace
