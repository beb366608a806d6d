// SPDX-License-Identifier: MIT
// raw2bmp with every sample layout, row strides and several images in a
// file, checked byte for byte against bitmaps that a decoder and a writer of
// the tests' own make from the formats' definitions.
#include "cli/raw2bmp.h"
#include "conversion/layouts.h"
#include "tests/support/reference_bmp.h"
#include "tests/support/reference_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace layouts_test {
namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct Ran {
    int status;
    std::string err;
};

// raw2bmp in this process, its messages kept.
Ran raw2bmp(std::vector<std::string> arguments)
{
    const std::vector<char*> pointers = test_support::argv_of(arguments);
    const int out = memfd_create("layouts_out", MFD_CLOEXEC);
    const int err = memfd_create("layouts_err", MFD_CLOEXEC);
    const int status = cli::run_raw2bmp(pointers, {-1, out, err}, {});
    std::string text(static_cast<std::size_t>(lseek(err, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(err, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(out);
    close(err);
    return {status, text};
}

using test_support::bitmap;
using test_support::decode;
using test_support::layout_of;
using test_support::Picture;
using test_support::random_file;
using test_support::reference_grey;
using test_support::Request;
using test_support::row_size;

// ---- Fixtures ----

std::vector<std::string> arguments_for(const Request& request, const std::string& path)
{
    std::vector<std::string> arguments{"-q", "--format=" + request.format,
                                       "-s", std::to_string(request.width) + "x" + std::to_string(request.height)};
    if (request.levels) {
        std::ostringstream levels;
        levels.precision(17);  // whole numbers of 32 bits in full
        levels << "--levels=" << request.levels->first << ":" << request.levels->second;
        arguments.push_back(levels.str());
    } else {
        arguments.emplace_back("--levels=auto");
    }
    if (request.invert)
        arguments.emplace_back("--invert");
    if (request.stride != 0)
        arguments.push_back("--stride=" + std::to_string(request.stride));
    if (request.offset != 0)
        arguments.push_back("--offset=" + std::to_string(request.offset));
    arguments.push_back(path);
    return arguments;
}

// ---- Every layout, byte order, width and stride ----

struct LayoutCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* format;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::optional<std::pair<double, double>> levels;  // unset: auto
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    bool invert;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.format << (c.levels ? " levels " + std::to_string(c.levels->first) + ":" + std::to_string(c.levels->second) : " auto")
         << (c.invert ? " inverted" : "");
}

class EveryLayout : public testing::TestWithParam<LayoutCase> {};

// Widths 1 to 7 leave every packed group partial in some row; 0 to 3 extra
// bytes a row shift every sample off its natural alignment.
TEST_P(EveryLayout, MatchesTheReferenceAtEveryWidthAndStride)
{
    const LayoutCase& c = GetParam();
    std::mt19937 random(std::hash<std::string>{}(c.format) + (c.invert ? 1 : 0));
    TempDir dir;
    const std::string path = dir / "image.raw";
    for (std::size_t width = 1; width <= 7; ++width) {
        for (std::size_t extra = 0; extra <= 3; ++extra) {
            Request request{c.format, c.levels, c.invert, width, 3, 2, 0, 1};
            const std::size_t own = row_size(layout_of(c.format), width);
            request.stride = extra == 0 && width % 2 == 0 ? 0 : own + extra;  // also the default, now and then
            const std::size_t stride = request.stride != 0 ? request.stride : own;
            const Bytes file = random_file(c.format, request.offset + 2 * stride + own, random);
            write_file(path, file);

            const Ran ran = raw2bmp(arguments_for(request, path));

            ASSERT_EQ(ran.status, 0) << ran.err;
            ASSERT_EQ(read_file(dir / "image.bmp"), bitmap(decode(file, request)))
                << "width " << width << ", " << extra << " extra bytes a row";
        }
    }
}

const LayoutCase layout_cases[] = {
    LayoutCase{"gray", std::pair{0.0, 255.0}, false}, LayoutCase{"gray", std::pair{10.0, 200.0}, true},
    LayoutCase{"gray", std::nullopt, false}, LayoutCase{"gray16le", std::nullopt, false},
    LayoutCase{"gray16be", std::pair{1000.0, 60000.0}, true},
    LayoutCase{"gray10le", std::pair{0.0, 1023.0}, false},
    LayoutCase{"gray10be", std::pair{100.0, 900.0}, false},
    LayoutCase{"gray12le", std::nullopt, true}, LayoutCase{"gray12be", std::pair{0.0, 4095.0}, false},
    LayoutCase{"gray14le", std::pair{0.0, 16383.0}, false},
    LayoutCase{"gray14be", std::pair{5.0, 9000.0}, true}, LayoutCase{"s16le", std::nullopt, false},
    LayoutCase{"s16be", std::pair{-1000.0, 1000.0}, false},
    LayoutCase{"s16le", std::pair{-32768.0, 32767.0}, true},
    LayoutCase{"gray32le", std::nullopt, false},
    LayoutCase{"gray32be", std::pair{1000000000.0, 3000000000.0}, true},
    LayoutCase{"gray32le", std::pair{0.0, 4294967295.0}, false},
    LayoutCase{"s32le", std::nullopt, true},
    LayoutCase{"s32be", std::pair{-2147483648.0, 2147483647.0}, false},
    LayoutCase{"s32le", std::pair{-1000000000.0, 5.0}, false},
    LayoutCase{"grayf32le", std::nullopt, false},
    LayoutCase{"grayf32be", std::pair{-0.5, 1.5}, false},
    LayoutCase{"grayf32le", std::pair{0.25, 0.75}, true},
    LayoutCase{"grayf64le", std::nullopt, false},
    LayoutCase{"grayf64be", std::pair{-0.5, 1.5}, true},
    LayoutCase{"grayf64le", std::pair{0.25, 0.75}, false},
    LayoutCase{"y10p", std::pair{0.0, 1023.0}, false}, LayoutCase{"y10p", std::nullopt, true},
    LayoutCase{"y12p", std::pair{0.0, 4095.0}, false},
    LayoutCase{"y12p", std::pair{100.0, 3000.0}, true},
};

INSTANTIATE_TEST_SUITE_P(
    Layouts, EveryLayout, testing::ValuesIn(layout_cases),
    [](const auto& info) { return std::string(info.param.format) + "_" + std::to_string(info.index); });

// The rows above are the tests' own list of layouts: it must hold every
// layout the converter knows.
TEST(Layouts, EveryLayoutOfTheConverterHasItsRows)
{
    for (const std::string_view name : conversion::format_names())
        EXPECT_TRUE(std::any_of(std::begin(layout_cases), std::end(layout_cases),
                                [name](const LayoutCase& c) { return c.format == name; }))
            << name;
}

// ---- Default levels: the format's own, without --levels ----

TEST(Layouts, EachFormatHasItsDefaultLevels)
{
    TempDir dir;
    std::mt19937 random(24);
    const std::string path = dir / "image.raw";
    struct Default {
        const char* format;
        std::optional<std::pair<double, double>> levels;
    };
    for (const Default& d : {Default{"gray", std::pair{0.0, 255.0}}, Default{"gray16le", std::nullopt},
                             Default{"gray10le", std::pair{0.0, 1023.0}}, Default{"gray12be", std::pair{0.0, 4095.0}},
                             Default{"gray14le", std::pair{0.0, 16383.0}}, Default{"s16be", std::nullopt},
                             Default{"grayf32le", std::nullopt}, Default{"gray32be", std::nullopt},
                             Default{"s32le", std::nullopt}, Default{"grayf64be", std::nullopt},
                             Default{"y10p", std::pair{0.0, 1023.0}},
                             Default{"y12p", std::pair{0.0, 4095.0}}}) {
        const Request request{d.format, d.levels, false, 6, 4};
        const Bytes file = random_file(d.format, 4 * row_size(layout_of(d.format), 6), random);
        write_file(path, file);

        const Ran ran = raw2bmp({"--format=" + request.format, "-s", "6x4", path});

        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, "") << d.format;
        EXPECT_EQ(read_file(dir / "image.bmp"), bitmap(decode(file, request))) << d.format;
    }
}

TEST(Layouts, FlatImagesUseTheWholeRangeOfTheirFormat)
{
    TempDir dir;
    const std::string path = dir / "flat.raw";
    // The same value everywhere: 0.5 of a float is mid-grey over 0:1, -16384
    // of s16 a quarter of the way, 512 of y10p halfway over 0:1023; -2^30 of
    // s32 a quarter of the way, 2^31 of gray32 and 0.5 of a double halfway.
    struct Flat {
        const char* format;
        Bytes pixel;
        int grey;
    };
    for (const Flat& f : {Flat{"grayf32le", {0x00, 0x00, 0x00, 0x3F}, 128}, Flat{"s16be", {0xC0, 0x00}, 64},
                          Flat{"gray10le", {0x00, 0x02}, 128}, Flat{"s32le", {0x00, 0x00, 0x00, 0xC0}, 64},
                          Flat{"gray32be", {0x80, 0x00, 0x00, 0x00}, 128},
                          Flat{"grayf64le", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}, 128}}) {
        Bytes file;
        for (int i = 0; i < 4; ++i)
            file.insert(file.end(), f.pixel.begin(), f.pixel.end());
        write_file(path, file);
        const Ran ran = raw2bmp({"--format=" + std::string(f.format), "--levels=auto", "-s", "2x2", path});
        ASSERT_EQ(ran.status, 0) << ran.err;
        const Bytes bmp = read_file(dir / "flat.bmp");
        EXPECT_EQ(bmp, bitmap({2, 2, Bytes(4, static_cast<std::uint8_t>(f.grey))})) << f.format;
    }
}

// ---- Short files ----

TEST(Layouts, AShortFileIsPaddedWhiteInEveryLayoutWithTheUsualWarning)
{
    TempDir dir;
    std::mt19937 random(7);
    const std::string path = dir / "short.raw";
    for (const char* format : {"gray", "gray16be", "s16le", "grayf32be", "y10p", "y12p", "gray32le", "s32be",
                               "grayf64be"}) {
        for (const bool invert : {false, true}) {
            // 5 x 3 at a stride of 3 extra bytes, cut inside the second row's
            // first sample or group.
            Request request{format, std::pair{0.0, 200.0}, invert, 5, 3};
            request.stride = row_size(layout_of(format), 5) + 3;
            const Bytes file = random_file(format, request.stride + (std::string(format) == "gray" ? 0 : 1), random);
            write_file(path, file);

            const Ran ran = raw2bmp({"--format=" + request.format, "--levels=0:200", "-s", "5x3",
                                     "--stride=" + std::to_string(request.stride), invert ? "--invert" : "-n", path});

            ASSERT_EQ(ran.status, 0) << ran.err;
            const std::size_t expected = 2 * request.stride + row_size(layout_of(format), 5);
            EXPECT_EQ(ran.err, "raw2bmp: " + path + ": warning: file is " + std::to_string(file.size()) +
                                   " bytes, not " + std::to_string(expected) + "; the rest is padded with white\n");
            const Picture picture = decode(file, request);
            EXPECT_EQ(picture.greys[5], 255) << "the second row is all missing";
            EXPECT_EQ(read_file(dir / "short.bmp"), bitmap(picture)) << format << (invert ? " inverted" : "");
            std::filesystem::remove(dir / "short.bmp");
        }
    }
}

// ---- Several images in a file ----

// Without a gap, and with frames that each carry a record of their own,
// which belongs to neither image beside it.
TEST(Layouts, EveryFrameOfAFileWithAPartialLastOne)
{
    TempDir dir;
    std::mt19937 random(12);
    struct Case {
        std::size_t gap;
        std::size_t whole;  // images; then one more, cut short
    };
    for (const Case& c : {Case{0, 11}, Case{13, 4}}) {
        for (const char* format : {"y10p", "gray16le", "grayf32be"}) {
            SCOPED_TRACE(std::string(format) + ", a gap of " + std::to_string(c.gap));
            // The whole 3 x 2 images at a padded stride and one more cut
            // short in its first row, after a header: with 11, twelve
            // bitmaps, numbered 01 to 12.
            Request request{format, std::nullopt, false, 3, 2, 7};
            request.stride = row_size(layout_of(format), 3) + 2;
            request.frame_gap = c.gap;
            const std::size_t each = 2 * request.stride + c.gap;
            const Bytes file = random_file(format, request.offset + c.whole * each + request.stride - 1, random);
            write_file(dir / "cine.raw", file);
            std::vector<std::string> layout{"--format=" + request.format, "--levels=auto", "-s", "3x2",
                                            "--offset=7", "--stride=" + std::to_string(request.stride)};
            if (c.gap != 0)
                layout.push_back("--frame-gap=" + std::to_string(c.gap));
            std::vector<std::string> all = layout;
            all.insert(all.end(), {"--frame=all", "-o", dir.path().string() + "/", dir / "cine.raw"});

            const Ran ran = raw2bmp(all);

            ASSERT_EQ(ran.status, 0) << ran.err;
            const std::size_t images = c.whole + 1;
            for (std::size_t k = 1; k <= images; ++k) {
                request.image = k;
                const std::string name =
                    std::string("cine-") + (images >= 10 && k < 10 ? "0" : "") + std::to_string(k) + ".bmp";
                EXPECT_EQ(read_file(dir / name), bitmap(decode(file, request))) << name;
                std::filesystem::remove(dir / name);
            }
            EXPECT_EQ(dir.names().size(), 1U) << "no image past the one cut short";
            EXPECT_EQ(ran.err, "raw2bmp: " + (dir / "cine.raw") + ": warning: image " + std::to_string(images) +
                                   ": file is " + std::to_string(file.size()) + " bytes, not " +
                                   std::to_string(request.offset + c.whole * each + 2 * request.stride - 2) +
                                   "; the rest is padded with white\n");

            // One of them alone, by its number, with no warning about the others.
            request.image = 4;
            std::vector<std::string> fourth = layout;
            fourth.insert(fourth.end(), {"--frame=4", dir / "cine.raw"});
            const Ran one = raw2bmp(fourth);
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_EQ(one.err, "");
            EXPECT_EQ(read_file(dir / "cine.bmp"), bitmap(decode(file, request)));
            std::filesystem::remove(dir / "cine.bmp");
        }
    }
}

// The images a file holds with a gap: none begins in the last gap, nor at
// the end; past them, and past any offset the numbers reach, is no image.
TEST(Layouts, FramesBehindGapsAreCountedWhereTheyBegin)
{
    TempDir dir;
    // 4 x 3 images of 12 bytes, each followed by 20.
    struct Case {
        std::size_t size;
        std::size_t images;
    };
    for (const Case& c : {Case{12, 1}, Case{32, 1}, Case{33, 2}, Case{44, 2}, Case{64, 2}, Case{65, 3}}) {
        write_file(dir / "gaps.raw", Bytes(c.size, 9));
        const Ran past = raw2bmp({"-s", "4x3", "--frame-gap=20", "--frame=" + std::to_string(c.images + 1),
                                  dir / "gaps.raw"});
        EXPECT_EQ(past.status, 1) << c.size;
        EXPECT_EQ(past.err, "raw2bmp: " + (dir / "gaps.raw") + ": there is no image " +
                                std::to_string(c.images + 1) + ": the file ends before it, after " +
                                std::to_string(c.images) + (c.images == 1 ? " image\n" : " images\n"));
        const Ran last = raw2bmp({"-q", "-s", "4x3", "--frame-gap=20", "--frame=" + std::to_string(c.images),
                                  dir / "gaps.raw"});
        EXPECT_EQ(last.status, 0) << c.size << ": " << last.err;
    }
    std::filesystem::remove(dir / "gaps.bmp");
    // Image 3 would begin past 2^64 bytes: the sum is checked, not wrapped
    // round to a place in the file.
    write_file(dir / "gaps.raw", Bytes(100, 9));
    const Ran huge = raw2bmp({"-s", "4x3", "--offset=9223372036854775807", "--frame-gap=9223372036854775807",
                              "--frame=3", dir / "gaps.raw"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.err, "raw2bmp: " + (dir / "gaps.raw") + ": there is no image 3: the file ends before it, after 1 image\n");
    // Two steps of 12 + 2^63 - 1 bytes, which would wrap round to byte 22
    // were the product not checked.
    const Ran wrapped = raw2bmp({"-s", "4x3", "--frame-gap=9223372036854775807", "--frame=3", dir / "gaps.raw"});
    EXPECT_EQ(wrapped.status, 1);
    EXPECT_EQ(wrapped.err, "raw2bmp: " + (dir / "gaps.raw") + ": there is no image 3: the file ends before it, after 1 image\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "gaps.bmp"));
}

TEST(Layouts, AFrameNumberPastTheEndIsAnError)
{
    TempDir dir;
    write_file(dir / "two.raw", Bytes(2 * 4 * 3, 9));  // two 4 x 3 images
    const Ran past = raw2bmp({"-s", "4x3", "--frame=3", dir / "two.raw"});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "raw2bmp: " + (dir / "two.raw") + ": there is no image 3: the file ends before it, after 2 images\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "two.bmp"));

    const Ran last = raw2bmp({"-s", "4x3", "--frame=2", dir / "two.raw"});
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(read_file(dir / "two.bmp"), bitmap({4, 3, Bytes(12, 9)}));
}

TEST(Layouts, EveryImageOfFrameAllFollowsTheUsualRules)
{
    TempDir dir;
    write_file(dir / "a.raw", Bytes(3 * 4, 40));   // three 2 x 2 images
    write_file(dir / "a.dat", Bytes(2 * 4, 80));   // two: a-1.bmp again
    write_file(dir / "b.raw", Bytes(4, 120));      // one, alone: b-1.bmp
    write_file(dir / "a-2.bmp", {1, 2, 3});        // kept by -n
    ASSERT_EQ(mkfifo((dir / "pipe.raw").c_str(), 0600), 0);

    const Ran ran = raw2bmp({"-n", "-s", "2x2", "--frame=all", dir / "a.raw", dir / "pipe.raw", dir / "a.dat",
                             dir / "b.raw"});

    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "raw2bmp: " + (dir / "a.raw") + ": " + (dir / "a-2.bmp") + " already exists; not replaced\n" +
                           "raw2bmp: " + (dir / "pipe.raw") +
                           ": --frame=all takes regular files only, to count their images\n" + "raw2bmp: " +
                           (dir / "a.dat") + ": " + (dir / "a-1.bmp") + " was already written from " + (dir / "a.raw") +
                           " in this run\n");
    const Bytes grey40 = bitmap({2, 2, Bytes(4, 40)});
    EXPECT_EQ(read_file(dir / "a-1.bmp"), grey40);
    EXPECT_EQ(read_file(dir / "a-2.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(read_file(dir / "a-3.bmp"), grey40);
    EXPECT_EQ(read_file(dir / "b-1.bmp"), bitmap({2, 2, Bytes(4, 120)}));
    EXPECT_FALSE(std::filesystem::exists(dir / "pipe.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.bmp"));
}

TEST(Layouts, StandardInputTakesOneFrameOnly)
{
    const Ran all = raw2bmp({"-s", "2x2", "--frame=all", "-"});
    EXPECT_EQ(all.status, 2);
    EXPECT_TRUE(all.err.starts_with(
        "raw2bmp: '-' writes one bitmap to standard output and takes no --frame=all; give --frame=N\n"))
        << all.err;
}

TEST(Layouts, AStrideShorterThanTheRowANameTellsFailsThatFileAlone)
{
    TempDir dir;
    write_file(dir / "wide_4x2.raw", Bytes(9 + 8, 7));    // rows of 8 bytes at a stride of 9
    write_file(dir / "narrow_5x1.raw", Bytes(10, 7));     // a row of 10 bytes
    const Ran ran = raw2bmp({"-s", "auto", "--format=gray16le", "--levels=0:65535", "--stride=9",
                             dir / "narrow_5x1.raw", dir / "wide_4x2.raw"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "raw2bmp: " + (dir / "narrow_5x1.raw") +
                           ": the stride of 9 bytes is less than the 10 bytes of a row\n");
    EXPECT_EQ(read_file(dir / "wide_4x2.bmp"),
              bitmap({4, 2, Bytes(8, static_cast<std::uint8_t>(reference_grey(0x0707, 0, 65535)))}));
}

}  // namespace
}  // namespace layouts_test
