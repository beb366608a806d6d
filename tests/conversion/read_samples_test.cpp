// SPDX-License-Identifier: MIT
// The reader with 16-bit samples and with sizes left to each file.
#include "conversion/raw_reader.h"
#include "conversion/size_from_name.h"
#include "layout_options/read_messages.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using conversion::ByteOrder;
using conversion::Geometry;
using conversion::Levels;
using conversion::RawReader;
using conversion::ReadResult;
using test_support::Bytes;
using test_support::TempDir;
using test_support::write_file;

Geometry sixteen_bit(std::size_t width, std::size_t height, ByteOrder order, std::optional<Levels> levels)
{
    Geometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.samples = *conversion::format_named(order == ByteOrder::little ? "gray16le" : "gray16be");
    geometry.samples.levels = levels;
    return geometry;
}

Geometry size_from_file(int depth = 8)
{
    Geometry geometry;
    geometry.width = 0;
    geometry.height = 0;
    geometry.samples = *conversion::format_named(depth == 16 ? "gray16le" : "gray");
    return geometry;
}

// Reads the file at `path` as raw2bmp does: opened, and named for its size.
ReadResult read_path(RawReader& reader, const std::string& path, const Geometry& geometry)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const ReadResult result = reader.read(fd, geometry, path);
    close(fd);
    return result;
}

// `file`'s bytes read at `geometry`: through a pipe, or from `path`, which
// holds them.
ReadResult read_piped_or_from(RawReader& reader, const Bytes& file, const std::string& path,
                              const Geometry& geometry, bool pipe_it)
{
    if (!pipe_it)
        return read_path(reader, path, geometry);
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(ends[1]);
    const ReadResult result = reader.read(ends[0], geometry);
    close(ends[0]);
    return result;
}

Bytes pixels(const RawReader& reader, const ReadResult& result)
{
    return {reader.pixels(), reader.pixels() + result.width * result.height};
}

TEST(ReadSamples, SixteenBitBigEndianAfterAnOffset)
{
    TempDir dir;
    // A 3-byte header, then 2 x 2 samples 0, 4095, 2048, 1024 big-endian.
    write_file(dir / "a.raw", {9, 9, 9, 0x00, 0x00, 0x0F, 0xFF, 0x08, 0x00, 0x04, 0x00});
    Geometry geometry = sixteen_bit(2, 2, ByteOrder::big, Levels{0, 4095});
    geometry.offset = 3;
    RawReader reader;

    const ReadResult result = read_path(reader, dir / "a.raw", geometry);

    ASSERT_EQ(result.kind, ReadResult::Kind::ok);
    EXPECT_EQ(pixels(reader, result), (Bytes{0, 255, 128, 64}));
}

TEST(ReadSamples, ShortSixteenBitFileWarnsInBytesAndPadsTheOddByteWhite)
{
    TempDir dir;
    write_file(dir / "short.raw", {0x00, 0x00, 0xFF, 0xFF, 0x00});
    const Geometry geometry = sixteen_bit(2, 2, ByteOrder::little, std::nullopt);
    RawReader reader;

    const ReadResult result = read_path(reader, dir / "short.raw", geometry);

    ASSERT_EQ(result.kind, ReadResult::Kind::short_file);
    EXPECT_EQ(layout_options::size_warning(result, geometry), "file is 5 bytes, not 8; the rest is padded with white");
    EXPECT_EQ(pixels(reader, result), (Bytes{0, 255, 255, 255}));
}

TEST(ReadSamples, LongSixteenBitFileIsCutAtItsBytes)
{
    TempDir dir;
    write_file(dir / "long.raw", {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00});
    const Geometry geometry = sixteen_bit(1, 2, ByteOrder::little, std::nullopt);
    RawReader reader;

    const ReadResult result = read_path(reader, dir / "long.raw", geometry);

    ASSERT_EQ(result.kind, ReadResult::Kind::long_file);
    EXPECT_EQ(layout_options::size_warning(result, geometry), "file is 7 bytes, not 4; the bytes past 4 are ignored");
    EXPECT_EQ(pixels(reader, result), (Bytes{0, 255}));
}

TEST(ReadSamples, EachFileTellsItsOwnSize)
{
    TempDir dir;
    write_file(dir / "wide_3x2.raw", Bytes(6, 10));
    write_file(dir / "square.raw", Bytes(9, 20));
    write_file(dir / "square16.raw", Bytes(18, 0));
    write_file(dir / "named_2x2_wins.raw", Bytes(9, 30));
    RawReader reader;  // one reader for all, as in a batch

    const ReadResult named = read_path(reader, dir / "wide_3x2.raw", size_from_file());
    EXPECT_EQ(named.kind, ReadResult::Kind::ok);
    EXPECT_EQ(named.width, 3U);
    EXPECT_EQ(named.height, 2U);
    EXPECT_EQ(pixels(reader, named), Bytes(6, 10));

    const ReadResult square = read_path(reader, dir / "square.raw", size_from_file());
    EXPECT_EQ(square.kind, ReadResult::Kind::ok);
    EXPECT_EQ(square.width, 3U);
    EXPECT_EQ(square.height, 3U);
    EXPECT_EQ(pixels(reader, square), Bytes(9, 20));

    const ReadResult square16 = read_path(reader, dir / "square16.raw", size_from_file(16));
    EXPECT_EQ(square16.width, 3U);
    EXPECT_EQ(pixels(reader, square16), Bytes(9, 0)) << "a flat image at 0:65535";

    const Geometry from_file = size_from_file();
    const ReadResult both = read_path(reader, dir / "named_2x2_wins.raw", from_file);
    EXPECT_EQ(both.kind, ReadResult::Kind::long_file);
    EXPECT_EQ(both.width, 2U);
    EXPECT_EQ(layout_options::size_warning(both, from_file), "file is 9 bytes, not 4; the bytes past 4 are ignored");
}

TEST(ReadSamples, FileThatTellsNoSizeFails)
{
    TempDir dir;
    write_file(dir / "odd.raw", Bytes(10, 0));
    write_file(dir / "odd16.raw", Bytes(9, 0));
    Geometry after_header = size_from_file();
    after_header.offset = 1;
    RawReader reader;

    for (const auto& [name, geometry] : {std::pair{"odd.raw", size_from_file()}, std::pair{"odd16.raw", size_from_file(16)},
                                         std::pair{"odd16.raw", after_header}}) {
        const ReadResult result = read_path(reader, dir / name, geometry);
        EXPECT_EQ(result.kind, ReadResult::Kind::unknown_size) << name;
        EXPECT_TRUE(result.failed());
        // The pixels, flat as they are, still suggest the sizes that fit.
        const std::uint64_t pixels = (std::filesystem::file_size(dir / name) - geometry.offset) /
                                      geometry.samples.row_bytes(1);
        std::string expected = "cannot tell the image size from its name, its pixels or its length; give -s WxH, "
                               "perhaps one of:";
        std::size_t listed = 0;
        for (std::uint64_t width = 1; width <= pixels && listed < 4; ++width)
            if (pixels % width == 0) {
                expected += (listed++ == 0 ? " -s " : ", -s ") + std::to_string(width) + "x" +
                            std::to_string(pixels / width);
            }
        EXPECT_EQ(layout_options::failure_reason(result), expected) << name;
    }
    // With the header skipped, odd.raw's 9 bytes make a 3 x 3 square.
    const ReadResult square = read_path(reader, dir / "odd.raw", after_header);
    EXPECT_EQ(square.kind, ReadResult::Kind::ok);
    EXPECT_EQ(square.width, 3U);
}

TEST(ReadSamples, APipeHasNoLengthToTellASize)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abcd", 4), 4);  // 2 x 2, had it been a file
    close(ends[1]);
    RawReader reader;

    const ReadResult result = reader.read(ends[0], size_from_file());
    close(ends[0]);

    EXPECT_EQ(result.kind, ReadResult::Kind::unknown_size);
}

// Rows far apart hold only their own bytes: a stride of a terabyte on a
// file of 1000 bytes reads its first row and pads the rest white, from a
// file and from a pipe alike, and rows a few kilobytes apart come from
// between the bytes skipped.
TEST(ReadSamples, RowsFarApartHoldOnlyTheirOwnBytes)
{
    TempDir dir;
    Bytes file(1000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    write_file(dir / "s.raw", file);
    struct Case {
        std::size_t width, height, stride;
        std::uint64_t offset;
        ReadResult::Kind kind;
    };
    for (const Case& c : {Case{64, 64, std::size_t{1} << 40, 0, ReadResult::Kind::short_file},
                          Case{30, 3, 300, 100, ReadResult::Kind::long_file},
                          Case{30, 4, 300, 100, ReadResult::Kind::short_file}}) {
        Geometry geometry;
        geometry.width = c.width;
        geometry.height = c.height;
        geometry.stride = c.stride;
        geometry.offset = c.offset;
        Bytes expected(c.width * c.height, 255);
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t x = 0; x < c.width; ++x)
                if (const std::uint64_t at = c.offset + y * c.stride + x; at < file.size())
                    expected[y * c.width + x] = file[at];
        for (const bool pipe_it : {false, true}) {
            RawReader reader;
            const ReadResult result = read_piped_or_from(reader, file, dir / "s.raw", geometry, pipe_it);
            const std::string what = std::to_string(c.height) + " rows at " + std::to_string(c.stride) +
                                     (pipe_it ? " from a pipe" : " from a file");
            ASSERT_EQ(result.kind, c.kind) << what << ": " << layout_options::failure_reason(result);
            EXPECT_EQ(pixels(reader, result), expected) << what;
            if (c.kind == ReadResult::Kind::short_file) {
                EXPECT_EQ(layout_options::size_warning(result, geometry).substr(0, 19), "file is 1000 bytes,") << what;
            }
        }
    }
}

TEST(ReadSamples, SystemErrorsKeepTheirReason)
{
    TempDir dir;
    RawReader reader;
    const ReadResult result = read_path(reader, dir.path(), Geometry{});  // a folder opens, and cannot be read
    EXPECT_EQ(result.kind, ReadResult::Kind::error);
    EXPECT_EQ(layout_options::failure_reason(result), "Is a directory");
}

}  // namespace

namespace {

// A layout a file may turn out to have, and the bytes and rows of its image.
struct BoundCase {
    const char* what;
    const char* format;  // "auto": --format=auto
    std::size_t width;   // 0: -s auto
    std::size_t height;
    std::size_t stride;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t image_bytes;  // of the image it is read as, from the layout's definition
    std::size_t image_rows;
};

}  // namespace

// The workers' memory budget rests on this bound: it must cover any image
// the name, the pixels or the length may tell, in bytes and in rows.
TEST(ReadSamples, LargestImageSizeCoversEveryImageAFileMayHold)
{
    const std::vector<BoundCase> cases{
        {"gray, a size told by the pixels", "gray", 0, 0, 0, 0, 300 * 200, 300 * 200, 200},
        {"gray, a narrow one", "gray", 0, 0, 0, 0, 300 * 200, 300 * 200, 300 * 200 / 9},
        {"words after a header", "gray16le", 0, 0, 0, 64, 64 + 2 * 300 * 200, 2 * 300 * 200, 200},
        {"rows at a stride", "gray", 0, 0, 320, 0, 199 * 320 + 300, 199 * 320 + 300, 200},
        {"packed, a square", "y10p", 0, 0, 0, 0, 100 * 125, 100 * 125, 100},
        {"format from the pixels, size given", "auto", 300, 200, 0, 0, 2 * 300 * 200, 2 * 300 * 200, 200},
        {"format from the pixels, bytes", "auto", 0, 0, 0, 0, 120000, 120000, 400},
        {"format from the pixels, words", "auto", 0, 0, 0, 0, 120000, 120000, 200},
        {"format from the pixels, narrow bytes", "auto", 0, 0, 0, 0, 120000, 120000, 120000 / 9},
    };
    for (const BoundCase& c : cases) {
        Geometry geometry;
        geometry.width = c.width;
        geometry.height = c.height;
        geometry.stride = c.stride;
        geometry.offset = c.offset;
        geometry.samples_from_file = std::string_view(c.format) == "auto";
        geometry.samples = *conversion::format_named(geometry.samples_from_file ? "gray" : c.format);
        const auto bound = conversion::largest_image_size(geometry, "unnamed.raw", c.length);
        ASSERT_TRUE(bound) << c.what;
        EXPECT_GE(bound->height, c.image_rows) << c.what;
        // One byte more than the image, to learn whether the file goes on.
        EXPECT_GE(conversion::buffer_size(*bound, geometry), c.image_bytes + 1) << c.what;
    }
}

// Images that each carry a record of their own, from a file and from a pipe,
// which is read through: every one is its own bytes, none of a record's.
TEST(ReadSamples, ImagesBehindGapsAreTheirOwnBytes)
{
    constexpr std::size_t width = 4;
    constexpr std::size_t height = 3;
    constexpr std::size_t gap = 5;
    constexpr std::size_t images = 3;
    Bytes file(9, 0xEE);  // a header
    for (std::size_t k = 1; k <= images; ++k) {
        for (std::size_t i = 0; i < width * height; ++i)
            file.push_back(static_cast<std::uint8_t>(k * 16 + i));
        file.insert(file.end(), gap, 0xEE);  // the record
    }
    TempDir dir;
    write_file(dir / "cine.raw", file);
    Geometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.offset = 9;
    geometry.frame_gap = gap;
    EXPECT_EQ(geometry.image_count(file.size()), images);
    for (std::uint64_t k = 1; k <= images; ++k) {
        geometry.frame = k;
        Bytes expected;
        for (std::size_t i = 0; i < width * height; ++i)
            expected.push_back(static_cast<std::uint8_t>(k * 16 + i));
        for (const bool pipe_it : {false, true}) {
            SCOPED_TRACE("image " + std::to_string(k) + (pipe_it ? " from a pipe" : " from a file"));
            RawReader reader;
            const ReadResult result = read_piped_or_from(reader, file, dir / "cine.raw", geometry, pipe_it);
            ASSERT_EQ(result.kind, ReadResult::Kind::ok);
            EXPECT_EQ(pixels(reader, result), expected);
        }
    }
}

// Where image K begins, and how many a file holds, with a gap of any size
// up to INT64_MAX: a start past 2^64 bytes is past any file, never wrapped
// round into it.
TEST(ReadSamples, ImageStartsWithAGapAreCheckedForOverflow)
{
    constexpr std::uint64_t top = INT64_MAX;
    struct Case {
        std::uint64_t offset, gap, image, start;
        std::uint64_t file_size, images;
    };
    // 4 x 3 bytes an image.
    const std::vector<Case> cases{
        {0, 0, 2, 12, 24, 2},
        {10, 20, 3, 10 + 2 * 32, 10 + 2 * 32, 2},
        {10, 20, 3, 10 + 2 * 32, 10 + 2 * 32 + 1, 3},
        {0, top, 2, top + 12, 100, 1},
        {0, top, 3, UINT64_MAX, 100, 1},  // 2 * (2^63 + 11) would wrap to 22
        {top, top, 2, UINT64_MAX, UINT64_MAX, 1},
        {top - 12, top, 2, UINT64_MAX - 1, UINT64_MAX, 2},
    };
    for (const Case& c : cases) {
        Geometry geometry;
        geometry.width = 4;
        geometry.height = 3;
        geometry.offset = c.offset;
        geometry.frame_gap = c.gap;
        const std::string what = "offset " + std::to_string(c.offset) + ", gap " + std::to_string(c.gap);
        EXPECT_EQ(geometry.image_start(c.image), c.start) << what << ", image " << c.image;
        EXPECT_EQ(geometry.image_count(c.file_size), c.images) << what << ", " << c.file_size << " bytes";
    }
}
