// SPDX-License-Identifier: MIT
// raw2bmp's bitmaps of every geometry, read back by Qt's own BMP reader
// rather than by our code: what other programs will see.

#include "cli/raw2bmp.h"
#include "tests/support/temp_dir.h"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using test_support::distinct_rows;
using test_support::TempDir;
using test_support::write_file;

struct Size {
    int width;
    int height;
    std::size_t offset;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case as, say,
// 33x17+1000.
void PrintTo(const Size& s, std::ostream* out)
{
    *out << s.width << 'x' << s.height << '+' << s.offset;
}

class ReadBack : public testing::TestWithParam<Size> {};

TEST_P(ReadBack, QtSeesTheRawPixelsUpright)
{
    const Size& s = GetParam();
    TempDir dir;
    // Exactly the offset plus one byte per pixel, so the file is neither short nor overlong.
    const auto raw = distinct_rows(s.offset + static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
    write_file(dir / "image.raw", raw);
    std::vector<std::string> arguments{"-q", "--size=" + std::to_string(s.width) + "x" + std::to_string(s.height),
                                       "--offset=" + std::to_string(s.offset), dir / "image.raw"};
    // argv_of returns pointers into `arguments`, which must stay alive and unchanged during the
    // call.
    ASSERT_EQ(cli::run_raw2bmp(test_support::argv_of(arguments), {}, {}), 0);

    QImageReader reader(QString::fromStdString(dir / "image.bmp"), "bmp");
    const QImage image = reader.read();
    // Fatal, since the loop below must not read pixels of a null image.
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(image.size(), QSize(s.width, s.height));
    // Row 0 is the top one: in the 33x17+1000 case, pixel (2, 1) is raw[1035], which is 1035 % 251
    // = 31.
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            ASSERT_EQ(qGray(image.pixel(x, y)), raw[s.offset + static_cast<std::size_t>(y) * s.width + x])
                << "at " << x << ", " << y;
}

// BMP rows are padded to 4 bytes, so the odd widths 513 and 33, with several rows, would show a
// wrong row length.
INSTANTIATE_TEST_SUITE_P(Geometries, ReadBack,
                         testing::Values(Size{512, 512, 0}, Size{256, 256, 0}, Size{1, 1, 0}, Size{513, 2, 0},
                                         Size{32768, 1, 0}, Size{33, 17, 1000}));

}  // namespace
