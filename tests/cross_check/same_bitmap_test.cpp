// SPDX-License-Identifier: MIT
// The window saves through RawImage::save_bmp, raw2bmp through its own batch
// code: the same raw file must give the same bitmap either way, byte for byte,
// and the one the tests' own writer lays out.

#include "conversion/raw_image.h"
#include "tests/support/reference_bmp.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr std::size_t bitmap_size = 263222;

struct Input {
    const char* name;
    Bytes raw;
};

void PrintTo(const Input& input, std::ostream* out)
{
    *out << input.name;
}

Bytes noise(std::size_t size)
{
    Bytes bytes(size);
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// The window's way: read the raw file, then save beside it.
Bytes saved_by_the_window(const std::string& raw_path)
{
    auto image = std::make_unique<conversion::RawImage>();
    image->file_name = raw_path;
    EXPECT_NE(image->read_raw().kind, conversion::Outcome::Kind::error);
    const auto info = conversion::make_info_header();
    const auto outcome = image->save_bmp(conversion::make_file_header(info), info, conversion::make_grey_palette());
    EXPECT_FALSE(outcome.failed()) << outcome.message();
    return read_file(std::filesystem::path(raw_path).replace_extension(".bmp").string());
}

// raw2bmp's way: the built program, quiet about short and long files.
Bytes converted_by_raw2bmp(const std::string& raw_path)
{
    const pid_t child = fork();
    if (child == 0) {
        execl(RAW2BMP_PATH, RAW2BMP_PATH, "-q", raw_path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "raw2bmp wait status " << status;
    return read_file(std::filesystem::path(raw_path).replace_extension(".bmp").string());
}

class SameBitmap : public testing::TestWithParam<Input> {};

TEST_P(SameBitmap, WindowAndRaw2bmpWriteTheSameBytes)
{
    TempDir dir;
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

INSTANTIATE_TEST_SUITE_P(
    Inputs, SameBitmap,
    testing::Values(Input{"Exact", test_support::distinct_rows()}, Input{"Noise", noise(conversion::raw_size)},
                    Input{"Short", noise(100001)}, Input{"Empty", {}}, Input{"Long", noise(conversion::raw_size + 777)},
                    Input{"White", Bytes(conversion::raw_size, 0xFF)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
