// SPDX-License-Identifier: MIT
// RawImage at any geometry: the picture held at its own size, each pixel's
// grey level and sample, all or nothing on errors, and a read that reports
// its progress and can be cancelled. The expected values come from the
// tests' own decoder.
#include "conversion/raw_image.h"
#include "layout_options/read_messages.h"
#include "tests/support/reference_bmp.h"
#include "tests/support/reference_samples.h"
#include "tests/support/request_geometry.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace picture_test {
namespace {

using conversion::Geometry;
using conversion::Outcome;
using conversion::RawImage;
using test_support::Bytes;
using test_support::geometry_of;
using test_support::Request;
using test_support::TempDir;
using test_support::write_file;

// Equality as these tests need it: two absent samples agree, an absent one never matches a number,
// and two NaNs agree although == says otherwise. Random bytes read as floating-point samples can
// well be NaN.
bool same_sample(std::optional<double> got, std::optional<double> expected)
{
    if (!got || !expected)
        return got.has_value() == expected.has_value();
    return *got == *expected || (std::isnan(*got) && std::isnan(*expected));
}

// Reads the same random row with the core and with the tests' own decoder, for each format the
// core lists. A format added to that list is tested here without a change, as long as the tests'
// layout_of knows it.
TEST(SampleValue, EveryFormatReadsAsItsDefinitionSays)
{
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const std::string_view name : conversion::format_names()) {
        const std::string format(name);
        const test_support::Layout layout = test_support::layout_of(format);
        // Widths that end inside a packed group, too.
        for (std::size_t width = 1; width <= 9; ++width) {
            // The row is exactly as long as its width needs, with nothing after it.
            const Bytes row = test_support::random_file(format, test_support::row_size(layout, width), random);
            for (std::size_t x = 0; x < width; ++x) {
                // The name came from format_names(), which is why the result of format_named is
                // dereferenced unchecked. `got` always holds a number, so the reference must have
                // a sample for each pixel too.
                const double got = conversion::sample_value(row.data(), x, *conversion::format_named(format));
                ASSERT_TRUE(same_sample(got, test_support::sample(row, layout, 0, x)))
                    << format << ", width " << width << ", pixel " << x << ": " << got;
            }
        }
    }
}

// One picture to read: where it lies in the file and how long the file is. A file_size smaller
// than the request needs makes the picture end early.
struct GeometryCase {
    const char* name;
    Request request;
    std::size_t file_size;  // bytes of the file, random
};

void PrintTo(const GeometryCase& c, std::ostream* out)
{
    *out << c.name;
}

class PictureAtGeometry : public testing::TestWithParam<GeometryCase> {};

// Writes random bytes, reads them through RawImage and compares each pixel with what the tests'
// decoder makes of the same bytes and the same request.
TEST_P(PictureAtGeometry, HoldsEveryPixelsGreyAndSample)
{
    const GeometryCase& c = GetParam();
    std::mt19937 random(11);
    TempDir dir;
    const Bytes file = test_support::random_file(c.request.format, c.file_size, random);
    write_file(dir / "scan.raw", file);
    auto image = std::make_unique<RawImage>();
    image->file_name = dir / "scan.raw";
    image->geometry = geometry_of(c.request);

    const Outcome outcome = image->read_raw();

    ASSERT_FALSE(outcome.failed()) << outcome.message();
    ASSERT_EQ(image->width(), c.request.width);
    ASSERT_EQ(image->height(), c.request.height);
    EXPECT_EQ(conversion::format_name(image->sample_format()), c.request.format);
    const test_support::Picture expected = test_support::decode(file, c.request);
    const test_support::Layout layout = test_support::layout_of(c.request.format);
    // A stride of 0 means rows without a gap, so the row size stands in for it. With y10p at width
    // 5 and a stride of 13, rows start 13 bytes apart instead.
    const std::size_t stride = c.request.stride != 0 ? c.request.stride : test_support::row_size(layout, c.request.width);
    // Images count from 1, so the first adds nothing to the offset. For S16leFrame2 the rows take
    // 6 * 2 = 12 bytes, and image 2 starts at 8 + 1 * 4 * 12 = 56.
    const std::size_t start = c.request.offset + (c.request.image - 1) * c.request.height * stride;
    for (std::size_t y = 0; y < c.request.height; ++y) {
        for (std::size_t x = 0; x < c.request.width; ++x) {
            // The expected greys lie side by side, `width` to a row, whatever the stride in the
            // file; only the sample below is looked up by its place in the file.
            ASSERT_EQ(image->grey_at(x, y), expected.greys[y * c.request.width + x]) << "x " << x << ", y " << y;
            const std::optional<double> sample = test_support::sample(file, layout, start + y * stride, x);
            ASSERT_TRUE(same_sample(image->sample_at(x, y), sample)) << "x " << x << ", y " << y;
        }
    }
    // A position outside the picture gives no sample, just as a pixel the file ended before does.
    // The x and y edges are checked apart, each with the other coordinate inside.
    EXPECT_FALSE(image->sample_at(c.request.width, 0)) << "past the right edge";
    EXPECT_FALSE(image->sample_at(0, c.request.height)) << "past the bottom edge";
}

// Sizes away from 512 x 512, odd widths that end inside a packed group, and
// files that end inside the picture, whose missing pixels have no sample;
// rows of more than the 1024 samples put in the processor's byte order at a
// time, with auto levels, one of them cut short past the first 1024.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureAtGeometry,
    testing::Values(
        GeometryCase{"Gray16beWide", {"gray16be", std::nullopt, false, 64, 48, 0, 0, 1}, 64 * 48 * 2},
        GeometryCase{"Y10pOddWidthStride", {"y10p", std::pair{0.0, 1023.0}, false, 7, 5, 0, 13, 1}, 13 * 4 + 10},
        GeometryCase{"Y12pShort", {"y12p", std::pair{100.0, 3000.0}, true, 5, 6, 0, 0, 1}, 9 * 4 + 4},
        GeometryCase{"GrayOffsetShort", {"gray", std::pair{0.0, 255.0}, false, 9, 7, 30, 0, 1}, 30 + 9 * 3 + 4},
        GeometryCase{"GrayLevelsInverted", {"gray", std::pair{20.0, 200.0}, true, 10, 10, 0, 0, 1}, 100},
        GeometryCase{"S16leFrame2", {"s16le", std::nullopt, false, 6, 4, 8, 0, 2}, 8 + 2 * 6 * 4 * 2},
        GeometryCase{"Grayf32beLevels", {"grayf32be", std::pair{-0.5, 1.5}, false, 9, 4, 0, 40, 1}, 40 * 4},
        GeometryCase{"Gray12leSquare512", {"gray12le", std::nullopt, false, 512, 512, 0, 0, 1}, 512 * 512 * 2},
        GeometryCase{"S16beLongRowsShort", {"s16be", std::nullopt, true, 2100, 3, 0, 0, 1}, 2100 * 2 * 2 + 1500 * 2 + 1},
        GeometryCase{"Grayf32beLongRows", {"grayf32be", std::nullopt, false, 1300, 2, 0, 0, 1}, 1300 * 4 * 2},
        // Rows far apart, held side by side: cut inside the third, and in a later image.
        GeometryCase{"Gray16leRowsFarApartShort", {"gray16le", std::nullopt, false, 7, 5, 3, 100, 1}, 3 + 2 * 100 + 9},
        GeometryCase{"Y10pRowsFarApartFrame2", {"y10p", std::pair{0.0, 1023.0}, true, 7, 3, 5, 40, 2}, 5 + 6 * 40}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- All or nothing ----

struct Held {
    // A copy of what an image shows through its accessors, taken before an operation that must
    // leave it unchanged and compared with another taken afterwards.
    std::size_t width;
    std::size_t height;
    std::vector<std::uint8_t> greys;
    // Empty for a pixel the file ended before, in the same row by row order as `greys`.
    std::vector<std::optional<double>> samples;
    std::string file_name;

    // Written out because a defaulted comparison would compare the samples with ==, and a picture
    // holding a NaN would then differ from itself. The sizes of the sample lists are compared
    // first, as the loop indexes both by the same i.
    bool operator==(const Held& other) const
    {
        if (width != other.width || height != other.height || greys != other.greys || file_name != other.file_name ||
            samples.size() != other.samples.size())
            return false;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (!same_sample(samples[i], other.samples[i]))
                return false;
        return true;
    }
};

// Walks the rows from the top, so entry y * width + x of both lists is pixel (x, y). An image
// without pixels gives empty lists.
Held held(const RawImage& image)
{
    Held all{image.width(), image.height(), {}, {}, image.file_name};
    for (std::size_t y = 0; y < image.height(); ++y)
        for (std::size_t x = 0; x < image.width(); ++x) {
            all.greys.push_back(image.grey_at(x, y));
            all.samples.push_back(image.sample_at(x, y));
        }
    return all;
}

// One image goes through all the failures in turn after a good read, so each of them must leave
// the first picture in place for the next comparison to hold.
TEST(PictureAllOrNothing, AFailedReadKeepsThePictureAndSaysWhy)
{
    TempDir dir;
    std::mt19937 random(3);
    // 5 x 3 samples of 2 bytes: each file holds one whole picture and no more, which the failure
    // for image 3 depends on.
    write_file(dir / "good.raw", test_support::random_file("gray16le", 5 * 3 * 2, random));
    write_file(dir / "other.raw", test_support::random_file("gray16le", 5 * 3 * 2, random));
    auto image = std::make_unique<RawImage>();
    const Geometry good = geometry_of({"gray16le", std::nullopt, false, 5, 3, 0, 0, 1});
    ASSERT_FALSE(image->take(conversion::read_picture(dir / "good.raw", good)).failed());
    const Held before = held(*image);

    Geometry narrow = good;
    // One byte less than a row of 5 samples of 2 bytes needs.
    narrow.stride = 9;
    Geometry frame = good;
    frame.frame = 3;
    Geometry huge = good;
    // One past the limit, so the size alone is the reason to refuse it.
    huge.width = conversion::max_side + 1;
    const struct {
        std::string path;
        Geometry geometry;
        std::string reason;
    } failures[] = {
        {dir / "missing.raw", good, std::generic_category().message(ENOENT)},
        {dir / "other.raw", narrow, "the stride of 9 bytes is less than the 10 bytes of a row"},
        {dir / "other.raw", frame, "there is no image 3: the file ends before it, after 1 image"},
        {dir / "other.raw", huge, "the largest picture is 32768 x 32768 pixels"},
    };
    for (const auto& failure : failures) {
        const Outcome outcome =
            image->take(layout_options::with_reason(conversion::read_picture(failure.path, failure.geometry)));
        EXPECT_TRUE(outcome.failed()) << failure.reason;
        // The message names the file that failed, while the image keeps the name of good.raw;
        // held() includes file_name, so the next check covers that.
        EXPECT_EQ(outcome.message(), failure.path + ": " + failure.reason);
        EXPECT_TRUE(held(*image) == before) << failure.reason;
    }
    // The last failure asked for a width of max_side + 1, so 5 shows that a refused geometry does
    // not replace the one in use.
    EXPECT_EQ(image->geometry.width, 5U) << "the geometry is the picture's";
}

// The picture is 6 x 4, while headers made without arguments are for 512 x 512. Saving must
// compare the two before it creates any file.
TEST(PictureAllOrNothing, HeadersOfAnotherSizeAreRefused)
{
    TempDir dir;
    write_file(dir / "small.raw", Bytes(6 * 4, 9));
    auto image = std::make_unique<RawImage>();
    const Outcome read = image->take(conversion::read_picture(dir / "small.raw", geometry_of({"gray", std::pair{0.0, 255.0}, false, 6, 4, 0, 0, 1})));
    ASSERT_FALSE(read.failed()) << read.message();

    const auto info = conversion::make_info_header();
    const Outcome outcome = layout_options::with_reason(
        image->save_bmp(conversion::make_file_header(info), info, conversion::make_grey_palette()));

    EXPECT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.reason, "the bitmap's headers are not for a picture of 6 x 4 pixels");
    // The one name is small.raw itself: neither a bitmap nor a temporary file is left beside it.
    EXPECT_EQ(dir.names().size(), 1U) << "nothing written";
}

// ---- Saving ----

// The core makes the headers of the picture it holds, whatever its size;
// the bytes are those of the tests' own writer. One image saves pictures of
// several sizes in turn: each gets the headers of its own.
TEST(PictureSaved, HasTheHeadersOfItsOwnSize)
{
    struct Size {
        std::size_t width;
        std::size_t height;
    };
    TempDir dir;
    auto image = std::make_unique<RawImage>();
    std::mt19937 random(5);
    // The sizes go up and down, so a header kept from an earlier picture would show. Widths 6, 1,
    // 513, 3 and 2 need row padding and 512 does not.
    for (const Size size : {Size{6, 4}, Size{1, 1}, Size{513, 2}, Size{3, 7}, Size{512, 512}, Size{2, 300}}) {
        const std::string name = "scan_" + std::to_string(size.width) + "x" + std::to_string(size.height);
        const Bytes raw = test_support::random_file("gray", size.width * size.height, random);
        write_file(dir / (name + ".raw"), raw);
        // Levels of 0 to 255 leave each gray byte as it is, so the raw bytes serve directly as the
        // pixels of the reference bitmap.
        const Outcome read = image->take(conversion::read_picture(
            dir / (name + ".raw"),
            geometry_of({"gray", std::pair{0.0, 255.0}, false, size.width, size.height, 0, 0, 1})));
        ASSERT_FALSE(read.failed()) << read.message();

        const Outcome saved = image->save_bmp();

        ASSERT_FALSE(saved.failed()) << saved.message();
        // save_bmp is given no path: it derives the name from the raw file that take() left in the
        // image, so the read has to come first.
        EXPECT_EQ(saved.path, dir / (name + ".bmp"));
        EXPECT_TRUE(test_support::read_file(dir / (name + ".bmp")) ==
                    test_support::reference_bmp_of_raw(raw, size.width, size.height))
            << name;
    }
}

TEST(PictureSaved, RefusesBeforeAnyFileWasNamed)
{
    const RawImage image;
    const Outcome outcome = layout_options::with_reason(image.save_bmp());
    EXPECT_TRUE(outcome.failed());
    // With no file there is no path to put before the reason, so the message is the reason alone,
    // unlike the "path: reason" of a failed read.
    EXPECT_EQ(outcome.message(), "no raw image has been opened yet");
}

// ---- Progress ----

TEST(PictureProgress, IsToldAsTheBytesComeInAndCanStopTheRead)
{
    TempDir dir;
    const std::size_t side = 3000;  // 9 MB: read in a few chunks
    write_file(dir / "big.raw", Bytes(side * side, 100));
    write_file(dir / "small.raw", Bytes(16, 7));
    const Geometry big = geometry_of({"gray", std::pair{0.0, 255.0}, false, side, side, 0, 0, 1});

    std::vector<std::uint64_t> told;
    auto image = std::make_unique<RawImage>();
    // The callback's answer decides whether the read goes on. It uses EXPECT because ASSERT
    // returns without a value, which a lambda returning bool cannot do.
    const Outcome read = image->take(conversion::read_picture(dir / "big.raw", big, [&told](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, side * side);
        told.push_back(done);
        return true;
    }));
    ASSERT_FALSE(read.failed()) << read.message();
    // One call could come after the whole file was read; at least two show that progress is told
    // on the way.
    ASSERT_GE(told.size(), 2U);
    // Equal neighbours pass too: the count may stand still between calls but not go back.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), side * side);
    EXPECT_EQ(image->grey_at(side - 1, side - 1), 100);

    // A different picture replaces the big one first. Otherwise a cancelled read that still handed
    // over its pixels would look the same as one that kept the old picture.
    ASSERT_FALSE(image->take(conversion::read_picture(dir / "small.raw", geometry_of({"gray", std::pair{0.0, 255.0}, false, 4, 4, 0, 0, 1}))).failed());
    const Held before = held(*image);
    int calls = 0;
    // Answers false at once, so the read must end there and come back as a failed outcome, which
    // take() then has to turn away.
    const Outcome cancelled = image->take(conversion::read_picture(dir / "big.raw", big, [&calls](std::uint64_t, std::uint64_t) {
        ++calls;
        return false;
    }));
    EXPECT_TRUE(cancelled.failed());
    // A cancelled read is reported like a system error, with the text of ECANCELED as its reason.
    EXPECT_EQ(cancelled.reason, std::generic_category().message(ECANCELED));
    EXPECT_EQ(calls, 1) << "the read stops at the first answer";
    EXPECT_TRUE(held(*image) == before);
}

}  // namespace
}  // namespace picture_test
