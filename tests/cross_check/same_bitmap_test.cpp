// SPDX-License-Identifier: MIT
// The window saves through RawImage::save_bmp, raw2bmp through its own batch
// code: the same raw file must give the same bitmap either way, byte for byte,
// and the one the tests' own writer lays out.

#include "conversion/raw_image.h"
#include "tests/support/reference_bmp.h"
#include "tests/support/reference_samples.h"
#include "tests/support/request_geometry.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::geometry_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Runs each input through three routes, the window's RawImage calls in this process, the raw2bmp
// program in a child process and the reference writer, and compares whole files in memory. Both
// converters are held against the reference, so a fault they share still shows. The first suite
// keeps to the default 512 x 512 picture; the second gives one layout twice, as command-line
// options and as a Request, and the two must agree. The size is that of the default bitmap: 14 +
// 40 + 256 * 4 bytes of headers and palette, then 512 * 512 pixels, 263222 in all.
constexpr std::size_t bitmap_size = 263222;

// The name ends up in the test's own name, so it must be unique in the suite and hold only
// letters, digits or underscores.
struct Input {
    const char* name;
    Bytes raw;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Input;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Input& input, std::ostream* out)
{
    *out << input.name;
}

Bytes noise(std::size_t size)
{
    Bytes bytes(size);
    // A fixed start gives the same bytes on every run, and a shorter noise is the beginning of a
    // longer one.
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat quickly:
        // the lowest byte has a period of at most 256.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// The window's way: read the raw file, then save beside it.
Bytes saved_by_the_window(const std::string& raw_path)
{
    auto image = std::make_unique<conversion::RawImage>();
    image->file_name = raw_path;
    // Only an error is refused, as short and long files come through here too. ASSERT_ macros need
    // a void function, so a failure here is recorded and the work goes on.
    EXPECT_NE(image->read_raw().kind, conversion::Outcome::Kind::error);
    const auto info = conversion::make_info_header();
    const auto outcome = image->save_bmp(conversion::make_file_header(info), info, conversion::make_grey_palette());
    EXPECT_FALSE(outcome.failed()) << outcome.message();
    return read_file(std::filesystem::path(raw_path).replace_extension(".bmp").string());
}

// raw2bmp's way: the built program, quiet about short and long files.
Bytes converted_by_raw2bmp(const std::string& raw_path, std::vector<std::string> options = {})
{
    options.insert(options.begin(), {RAW2BMP_PATH, "-q"});
    options.push_back(raw_path);
    std::vector<char*> arguments;
    // By reference, since the pointers must point into the strings of options, which may not
    // change from here until execv.
    for (std::string& option : options)
        arguments.push_back(option.data());
    arguments.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(RAW2BMP_PATH, arguments.data());
        // Reached only when execv fails. _exit keeps the child from running the parent's exit
        // handlers or flushing its copied buffers, and 127 fails the status check below.
        _exit(127);
    }
    // Should waitpid fail, -1 stays and does not count as a normal exit.
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "raw2bmp wait status " << status;
    return read_file(std::filesystem::path(raw_path).replace_extension(".bmp").string());
}

class SameBitmap : public testing::TestWithParam<Input> {};

TEST_P(SameBitmap, WindowAndRaw2bmpWriteTheSameBytes)
{
    TempDir dir;
    // Both ways write scan.bmp beside their input; in one folder the second would replace the
    // first.
    std::filesystem::create_directory(dir / "window");
    std::filesystem::create_directory(dir / "raw2bmp");
    write_file(dir / "window/scan.raw", GetParam().raw);
    write_file(dir / "raw2bmp/scan.raw", GetParam().raw);

    const Bytes from_window = saved_by_the_window(dir / "window/scan.raw");
    const Bytes from_raw2bmp = converted_by_raw2bmp(dir / "raw2bmp/scan.raw");

    const Bytes expected = test_support::reference_bmp_of_raw(GetParam().raw);
    ASSERT_EQ(expected.size(), bitmap_size);
    EXPECT_TRUE(from_window == expected) << "the window's bitmap is not the expected one";
    EXPECT_TRUE(from_raw2bmp == expected) << "raw2bmp's bitmap is not the expected one";
}

// Short ends inside a row: 100001 = 195 * 512 + 161, so the rest of that row and all later ones
// are white. Empty and White must therefore give the same bitmap.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SameBitmap,
    testing::Values(Input{"Exact", test_support::distinct_rows()}, Input{"Noise", noise(conversion::raw_size)},
                    Input{"Short", noise(100001)}, Input{"Empty", {}}, Input{"Long", noise(conversion::raw_size + 777)},
                    Input{"White", Bytes(conversion::raw_size, 0xFF)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Other layouts: the window reading at the geometry that raw2bmp's
// options give ----

struct LayoutInput {
    const char* name;
    std::vector<std::string> options;  // raw2bmp's
    test_support::Request request;     // the same, for the window and the reference decoder
    // Set apart from the request, so that a file can end early or hold several frames.
    std::size_t file_size;
};

void PrintTo(const LayoutInput& input, std::ostream* out)
{
    *out << input.name;
}

class SameBitmapOfALayout : public testing::TestWithParam<LayoutInput> {};

TEST_P(SameBitmapOfALayout, WindowAndRaw2bmpWriteTheSameBytes)
{
    const LayoutInput& input = GetParam();
    std::mt19937 random(99);
    const Bytes raw = test_support::random_file(input.request.format, input.file_size, random);
    TempDir dir;
    std::filesystem::create_directory(dir / "window");
    std::filesystem::create_directory(dir / "raw2bmp");
    write_file(dir / "window/scan.raw", raw);
    write_file(dir / "raw2bmp/scan.raw", raw);

    auto image = std::make_unique<conversion::RawImage>();
    image->file_name = dir / "window/scan.raw";
    // Must be set before read_raw, which reads by it.
    image->geometry = geometry_of(input.request);
    const conversion::Outcome read = image->read_raw();
    ASSERT_FALSE(read.failed()) << read.message();
    const auto info = conversion::make_info_header(static_cast<int>(image->width()), static_cast<int>(image->height()));
    const auto saved = image->save_bmp(conversion::make_file_header(info), info, conversion::make_grey_palette());
    ASSERT_FALSE(saved.failed()) << saved.message();
    const Bytes from_window = read_file(dir / "window/scan.bmp");
    const Bytes from_raw2bmp = converted_by_raw2bmp(dir / "raw2bmp/scan.raw", input.options);

    const Bytes expected = test_support::bitmap(test_support::decode(raw, input.request));
    EXPECT_TRUE(from_window == expected) << "the window's bitmap is not the expected one";
    EXPECT_TRUE(from_raw2bmp == expected) << "raw2bmp's bitmap is not the expected one";
}

// File sizes follow the packing: y10p puts 4 pixels in 5 bytes, so 333 pixels take 84 groups, 420
// bytes; y12p puts 2 in 3, so 77 take 117. The s16be rows hold 100 bytes in a stride of 107.
// Behind the gap, frame 2 starts at 9 + 1054 + 333 = 1396. Grayf32leShort stops after 15 rows, one
// sample and half of another.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SameBitmapOfALayout,
    testing::Values(
        LayoutInput{"Gray16be640x480", {"-s", "640x480", "--format=gray16be"},
                    {"gray16be", std::nullopt, false, 640, 480, 0, 0, 1}, 640 * 480 * 2},
        LayoutInput{"Y10pOddWidth", {"-s", "333x41", "--format=y10p"},
                    {"y10p", std::pair{0.0, 1023.0}, false, 333, 41, 0, 0, 1}, 420 * 41},
        LayoutInput{"Gray12leFrame3", {"-s", "31x17", "--format=gray12le", "--frame=3"},
                    {"gray12le", std::pair{0.0, 4095.0}, false, 31, 17, 0, 0, 3}, 31 * 17 * 2 * 4},
        LayoutInput{"Gray16leFrame2BehindAGap",
                    {"-s", "31x17", "--format=gray16le", "--offset=9", "--frame-gap=333", "--frame=2"},
                    {"gray16le", std::nullopt, false, 31, 17, 9, 0, 2, 333}, 9 + 2 * (31 * 17 * 2 + 333)},
        LayoutInput{"S16beStrideOffset", {"-s", "50x20", "--format=s16be", "--stride=107", "--offset=64"},
                    {"s16be", std::nullopt, false, 50, 20, 64, 107, 1}, 64 + 107 * 20},
        LayoutInput{"GrayInvertLevels", {"-s", "99x10", "--levels=30:220", "--invert"},
                    {"gray", std::pair{30.0, 220.0}, true, 99, 10, 0, 0, 1}, 99 * 10},
        LayoutInput{"Grayf32leShort", {"-s", "21x21", "--format=grayf32le", "--levels=-0.5:1.5"},
                    {"grayf32le", std::pair{-0.5, 1.5}, false, 21, 21, 0, 0, 1}, 21 * 15 * 4 + 6},
        LayoutInput{"Y12pInvertedAuto", {"-s", "77x13", "--format=y12p", "--levels=auto", "--invert"},
                    {"y12p", std::nullopt, true, 77, 13, 0, 0, 1}, 117 * 13}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
