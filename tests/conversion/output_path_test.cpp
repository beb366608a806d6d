// SPDX-License-Identifier: MIT
#include "conversion/raw_image.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct PathCase {
    const char* file_name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << '"' << c.file_name << '"';
}

class OutputPath : public testing::TestWithParam<PathCase> {};

TEST_P(OutputPath, ReplacesOrAddsTheLastComponentsExtension)
{
    EXPECT_EQ(conversion::output_path(GetParam().file_name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPath,
    testing::Values(PathCase{"head.raw", "head.bmp"}, PathCase{"head", "head.bmp"},
                    PathCase{"head.r", "head.bmp"}, PathCase{"head.data", "head.bmp"},
                    PathCase{"head.", "head.bmp"},
                    // A dot in a directory name never moves the output elsewhere.
                    PathCase{"data.old/scan.raw", "data.old/scan.bmp"},
                    PathCase{"/scans/data.old/scan", "/scans/data.old/scan.bmp"},
                    // Only the last extension is replaced.
                    PathCase{"scan.tar.raw", "scan.tar.bmp"},
                    // A leading dot names a hidden file; it starts no extension.
                    PathCase{".raw", ".raw.bmp"}, PathCase{"dir/.raw", "dir/.raw.bmp"},
                    PathCase{".hidden.raw", ".hidden.bmp"},
                    PathCase{"my scans/Ünïcødé ☃.raw", "my scans/Ünïcødé ☃.bmp"},
                    // The source may already be a .bmp; save_bmp refuses to write that one.
                    PathCase{"x.bmp", "x.bmp"}));

// Image K of N is NAME-K.bmp, K zero-padded to the digits of N, as both
// raw2bmp --frame=all and the window name it.
TEST(ImageOutputPath, PadsTheNumberToTheDigitsOfTheCount)
{
    const struct {
        std::uint64_t image;
        std::uint64_t images;
        const char* expected;
    } cases[] = {
        {5, 20, "/scans/cine-05.bmp"},   {20, 20, "/scans/cine-20.bmp"}, {1, 1, "/scans/cine-1.bmp"},
        {1, 9, "/scans/cine-1.bmp"},     {1, 10, "/scans/cine-01.bmp"},  {7, 1000, "/scans/cine-0007.bmp"},
        {100, 100, "/scans/cine-100.bmp"}, {69906, 69906, "/scans/cine-69906.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(conversion::image_output_path("/scans/cine.bmp", c.image, c.images), c.expected)
            << c.image << " of " << c.images;
}

}  // namespace
