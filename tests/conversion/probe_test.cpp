// SPDX-License-Identifier: MIT
// The probe on pictures made here: a smooth random landscape stands in for
// a photograph (the real ones are in tests/cli/probe_accuracy_test.py), and
// patterns that must never make it sure. Each file's true layout is what
// the test wrote, never what the probe says.

#include "conversion/probe.h"
#include "layout_options/read_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using conversion::ByteOrder;
using conversion::ProbeKnown;
using conversion::ProbeResult;
using test_support::Bytes;

// A picture of `width` x `height` values from 0 to 1: random heights on a
// coarse grid, bilinearly joined, with a little grain (or `grain`), as a
// landscape photo is smooth with detail.
std::vector<double> landscape(std::size_t width, std::size_t height, unsigned seed, double grain_size = 0.01)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr std::size_t cell = 7;
    const std::size_t columns = width / cell + 2;
    std::vector<double> grid((height / cell + 2) * columns);
    for (double& point : grid)
        point = unit(random);
    std::vector<double> values(width * height);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x % cell) / cell;
            const double fy = static_cast<double>(y % cell) / cell;
            const std::size_t at = (y / cell) * columns + x / cell;
            const double top = grid[at] * (1 - fx) + grid[at + 1] * fx;
            const double bottom = grid[at + columns] * (1 - fx) + grid[at + columns + 1] * fx;
            const double grain = (unit(random) - 0.5) * grain_size;
            values[y * width + x] = std::clamp(top * (1 - fy) + bottom * fy + grain, 0.0, 1.0);
        }
    return values;
}

// Appends `word` to `bytes` in `order`.
void push_word(Bytes& bytes, std::uint16_t word, ByteOrder order)
{
    const auto low = static_cast<std::uint8_t>(word & 0xFFU);
    const auto high = static_cast<std::uint8_t>(word >> 8U);
    bytes.push_back(order == ByteOrder::little ? low : high);
    bytes.push_back(order == ByteOrder::little ? high : low);
}

// The values as samples of `bits` bits: one byte each at 8 bits, else a
// 16-bit word in `order`, written byte by byte.
Bytes encode(const std::vector<double>& values, int bits, ByteOrder order)
{
    Bytes bytes;
    const double top = std::ldexp(1.0, bits) - 1;
    for (const double value : values) {
        const auto sample = static_cast<std::uint16_t>(std::lround(value * top));
        if (bits == 8)
            bytes.push_back(static_cast<std::uint8_t>(sample));
        else
            push_word(bytes, sample, order);
    }
    return bytes;
}

// The probe on a whole file held in memory, as both programs run it.
ProbeResult probe_all(const Bytes& file, const ProbeKnown& known = {})
{
    return conversion::probe_bytes(file, known);
}

struct PictureCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::size_t width;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::size_t height;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    int bits;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    ByteOrder order;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::size_t header;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* format;  // the name it must get
};

void PrintTo(const PictureCase& c, std::ostream* out)
{
    *out << c.width << "x" << c.height << " " << c.format << " header " << c.header;
}

class ProbePicture : public testing::TestWithParam<PictureCase> {};

// The probe of the landscape of `c` behind its header, whose first guess
// must be that picture.
ProbeResult probe_picture(const PictureCase& c)
{
    Bytes file(c.header, 0xA5);
    const Bytes pixels = encode(landscape(c.width, c.height, static_cast<unsigned>(c.width)), c.bits, c.order);
    file.insert(file.end(), pixels.begin(), pixels.end());
    const ProbeResult result = probe_all(file);
    EXPECT_FALSE(result.guesses.empty());
    if (!result.guesses.empty()) {
        const conversion::ProbeGuess& best = result.guesses.front();
        EXPECT_EQ(best.width, c.width);
        EXPECT_EQ(best.height, c.height);
        EXPECT_EQ(format_name(best.format), c.format);
        EXPECT_EQ(best.offset, c.header);
    }
    return result;
}

TEST_P(ProbePicture, TellsSizeFormatAndHeaderSurely)
{
    const ProbeResult result = probe_picture(GetParam());
    ASSERT_FALSE(result.guesses.empty());
    EXPECT_TRUE(result.sure);
    EXPECT_LE(result.guesses.size(), 4U);
    EXPECT_LT(result.close, result.guesses.size());
}

INSTANTIATE_TEST_SUITE_P(Pictures, ProbePicture,
                         testing::Values(PictureCase{640, 480, 8, ByteOrder::little, 0, "gray"},
                                         PictureCase{317, 211, 8, ByteOrder::little, 0, "gray"},
                                         PictureCase{1023, 97, 16, ByteOrder::big, 0, "gray16be"},
                                         PictureCase{250, 301, 16, ByteOrder::little, 0, "gray16le"},
                                         PictureCase{333, 200, 12, ByteOrder::little, 0, "gray12le"},
                                         PictureCase{401, 150, 10, ByteOrder::big, 0, "gray10be"},
                                         PictureCase{512, 300, 14, ByteOrder::big, 0, "gray14be"},
                                         // A header shorter than a row, when the length leaves it over.
                                         PictureCase{509, 300, 8, ByteOrder::little, 100, "gray"},
                                         PictureCase{641, 200, 12, ByteOrder::big, 512, "gray12be"}));

// A few hundred pixels: too few samples a row apart to be sure of, however
// plain the seam at the rows' ends, but the first guess is still right.
TEST(ProbeSmallPicture, IsRightFirstButDoubtful)
{
    for (const PictureCase& c : {PictureCase{17, 30, 8, ByteOrder::little, 0, "gray"},
                                 PictureCase{23, 24, 16, ByteOrder::big, 0, "gray16be"}}) {
        SCOPED_TRACE(c.format);
        EXPECT_FALSE(probe_picture(c).sure);
    }
}

// A picture that changes slowly down its rows, as a scan or a sky stretched
// from few rows does: next rows differ a fraction of what next pixels do,
// yet rows two apart differ plainly more than rows one apart, and a dark
// margin on the left makes a strong seam at the rows' ends. Its rows change;
// they copy no pattern, and the probe is sure of it.
TEST(Probe, IsSureOfAPictureSoftDownItsRows)
{
    constexpr std::size_t width = 400;
    constexpr std::size_t height = 300;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Across a row: a dark margin, an edge, then a plateau with detail
    // smoothed over a few columns.
    std::vector<double> detail(width + 4);
    for (double& d : detail)
        d = unit(random);
    std::vector<double> across(width);
    for (std::size_t x = 0; x < width; ++x) {
        const double edge = std::clamp((static_cast<double>(x) - 100.0) / 40.0, 0.0, 1.0);
        const double texture = (detail[x] + detail[x + 1] + detail[x + 2] + detail[x + 3]) / 4.0;
        across[x] = 0.02 + edge * (0.5 + 0.2 * texture);
    }
    std::vector<double> values;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            values.push_back(across[x] * (1.0 - 0.3 * static_cast<double>(y) / height));
    for (const auto& [bits, name] : {std::pair<int, const char*>{16, "gray16le"}, {12, "gray12le"}}) {
        const ProbeResult result = probe_all(encode(values, bits, ByteOrder::little));
        ASSERT_FALSE(result.guesses.empty());
        const conversion::ProbeGuess& best = result.guesses.front();
        EXPECT_EQ(best.width, width) << name;
        EXPECT_EQ(best.height, height) << name;
        EXPECT_EQ(format_name(best.format), name);
        EXPECT_TRUE(result.sure) << name;
    }
}

struct PatternCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::function<double(std::size_t x, std::size_t y, std::mt19937& random)> value;
};

void PrintTo(const PatternCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProbePattern : public testing::TestWithParam<PatternCase> {};

// Flat, noisy and repeating data fool the dip, and must leave it in doubt,
// at either sample size and at any size, while it still offers guesses.
TEST_P(ProbePattern, IsNeverSure)
{
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{640, 480}, {200, 64}, {64, 40}, {17, 12}}) {
        std::mt19937 random(7);
        std::vector<double> values(width * height);
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                values[y * width + x] = GetParam().value(x, y, random);
        for (const int bits : {8, 16}) {
            const ProbeResult result = probe_all(encode(values, bits, ByteOrder::little));
            ASSERT_FALSE(result.guesses.empty()) << width << "x" << height << " " << bits << "-bit";
            EXPECT_FALSE(result.sure) << width << "x" << height << " " << bits << "-bit: "
                                      << result.guesses.front().width << "x" << result.guesses.front().height;
        }
    }
}

double unit(std::mt19937& random)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ProbePattern,
    testing::Values(PatternCase{"black", [](std::size_t, std::size_t, std::mt19937&) { return 0.0; }},
                    PatternCase{"grey", [](std::size_t, std::size_t, std::mt19937&) { return 0.3; }},
                    PatternCase{"noise", [](std::size_t, std::size_t, std::mt19937& r) { return unit(r); }},
                    PatternCase{"columns", [](std::size_t x, std::size_t, std::mt19937&) { return (x / 4) % 2 * 1.0; }},
                    PatternCase{"ramp of five",
                                [](std::size_t x, std::size_t, std::mt19937&) { return static_cast<double>(x % 5) / 4; }},
                    PatternCase{"bands", [](std::size_t, std::size_t y, std::mt19937&) { return (y / 3) % 2 * 1.0; }},
                    PatternCase{"checkers",
                                [](std::size_t x, std::size_t y, std::mt19937&) { return (x / 8 + y / 8) % 2 * 1.0; }},
                    PatternCase{"diagonals",
                                [](std::size_t x, std::size_t y, std::mt19937&) {
                                    return static_cast<double>((x + 2 * y) % 7) / 6;
                                }},
                    PatternCase{"columns with noise", [](std::size_t x, std::size_t, std::mt19937& r) {
                                    return 0.8 * static_cast<double>(x % 16) / 15 + 0.2 * unit(r);
                                }}));

// A drawn chart (ramps, a disc, a square, checkers on grey) has rows that
// repeat exactly for long stretches, which a sparse look can mistake for a
// wider picture: it may be in doubt, but never sure of a wrong size.
TEST(Probe, IsNeverSureOfAWrongSizeForAChart)
{
    constexpr int side = 512;
    std::vector<double> values;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - 150;
            const int dy = y - 170;
            double value = 0.5;
            if (y < 64 || y >= side - 64)
                value = (y < 64 ? x : side - 1 - x) / 511.0;
            else if (dx * dx + dy * dy < 80 * 80)
                value = 1.0;
            else if (x >= 260 && x < 420 && y >= 290 && y < 420)
                value = 0.0;
            else if (x >= 40 && x < 200 && y >= 300 && y < 420)
                value = (x / 8 + y / 8) % 2 == 0 ? 0.125 : 0.875;
            values.push_back(value);
        }
    for (const int bits : {8, 16}) {
        const ProbeResult result = probe_all(encode(values, bits, ByteOrder::big));
        ASSERT_FALSE(result.guesses.empty());
        const conversion::ProbeGuess& best = result.guesses.front();
        EXPECT_TRUE(!result.sure || (best.width == side && best.height == side))
            << bits << "-bit: " << best.width << "x" << best.height;
    }
}

// A picture whose edges slant a pixel a row dips lowest a pixel off its
// width, where its rows' ends show no seam: the probe may be in doubt, but
// is never sure of that width, with or without a header.
TEST(Probe, IsNeverSureOfAWidthAPixelOffOnASlantingPicture)
{
    struct Case {
        std::size_t width;
        std::size_t height;
        int bits;
        std::size_t header;  // shorter than a row
    };
    for (const Case& c : {Case{127, 114, 8, 122}, Case{127, 114, 16, 122}, Case{200, 150, 8, 50},
                          Case{200, 150, 16, 0}, Case{31, 80, 8, 20}, Case{64, 120, 16, 60}, Case{64, 120, 8, 0}}) {
        std::mt19937 random(static_cast<unsigned>(c.width + c.header));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // Random heights every 6 pixels along x + y, joined linearly, with a
        // little grain.
        std::vector<double> heights((c.width + c.height) / 6 + 2);
        for (double& h : heights)
            h = unit(random);
        std::vector<double> values;
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t x = 0; x < c.width; ++x) {
                const std::size_t along = x + y;
                const double f = static_cast<double>(along % 6) / 6;
                values.push_back(0.9 * (heights[along / 6] * (1 - f) + heights[along / 6 + 1] * f) +
                                 0.01 * unit(random));
            }
        Bytes file(c.header, 0xA5);
        const Bytes pixels = encode(values, c.bits, ByteOrder::big);
        file.insert(file.end(), pixels.begin(), pixels.end());
        const ProbeResult result = probe_all(file);
        ASSERT_FALSE(result.guesses.empty());
        const conversion::ProbeGuess& best = result.guesses.front();
        EXPECT_TRUE(!result.sure || (best.width == c.width && best.height == c.height && best.offset == c.header))
            << c.width << "x" << c.height << " " << c.bits << "-bit header " << c.header << ": sure of "
            << best.width << "x" << best.height << " +" << best.offset;
    }
}

TEST(Probe, KeepsWhatIsKnown)
{
    const Bytes file = encode(landscape(400, 300, 3), 16, ByteOrder::big);
    struct Case {
        const char* what;
        ProbeKnown known;
        std::function<bool(const conversion::ProbeGuess&)> holds;
    };
    ProbeKnown width;
    width.width = 300;  // wrong, but given: never second-guessed
    ProbeKnown height;
    height.height = 200;
    ProbeKnown format;
    format.format = *conversion::format_named("gray");
    ProbeKnown offset;
    offset.offset = 1000;
    ProbeKnown order;
    order.bytes = 2;
    order.order = ByteOrder::little;
    const std::vector<Case> cases{
        {"width", width, [](const auto& g) { return g.width == 300 && g.height == 400; }},
        {"height", height, [](const auto& g) { return g.height == 200; }},
        {"format", format, [](const auto& g) { return format_name(g.format) == "gray"; }},
        {"offset", offset, [](const auto& g) { return g.offset == 1000; }},
        {"byte order", order, [](const auto& g) { return g.format.layout->values == conversion::Values::unsigned_whole && g.format.layout->group_bytes == 2 && g.format.layout->order == ByteOrder::little; }},
    };
    for (const Case& c : cases) {
        const ProbeResult result = probe_all(file, c.known);
        ASSERT_FALSE(result.guesses.empty()) << c.what;
        for (const auto& guess : result.guesses)
            EXPECT_TRUE(c.holds(guess)) << c.what << ": " << guess.width << "x" << guess.height << " "
                                        << format_name(guess.format) << " +" << guess.offset;
    }
    // The true layout, once the rest is known, is found and sure.
    ProbeKnown right;
    right.width = 400;
    const ProbeResult result = probe_all(file, right);
    EXPECT_EQ(format_name(result.guesses.front().format), "gray16be");
    EXPECT_TRUE(result.sure);
}

// The probe reads a bounded window from the middle of a large file, with
// its words counted from the end (where a picture after a header ends) or
// from a known offset.
TEST(Probe, ReadsABoundedWindow)
{
    for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{262144},
                                       std::uint64_t{(1U << 20U) + 1}, std::uint64_t{1} << 28U,
                                       (std::uint64_t{1} << 40U) + 3}) {
        const conversion::ByteRange range = conversion::probe_range(length, {});
        EXPECT_LE(range.size, conversion::probe_window_bytes) << length;
        EXPECT_LE(range.start + range.size, length) << length;
        EXPECT_EQ((length - range.start) % 2, 0U) << length;
        if (length <= conversion::probe_window_bytes) {
            EXPECT_GE(range.size + 1, length) << length;
        }
        ProbeKnown known;
        known.offset = 3;
        const conversion::ByteRange after = conversion::probe_range(length, known);
        if (length > 3) {
            EXPECT_EQ((after.start - 3) % 2, 0U) << length;
        }
    }
}

// Fewer bytes than the window (a file that shrank), or a length no image
// fits, give doubt or nothing, never a crash.
TEST(Probe, CopesWithTooLittle)
{
    const Bytes some = encode(landscape(64, 64, 5), 8, ByteOrder::little);
    EXPECT_TRUE(conversion::probe({}, 0, {}).guesses.empty());
    EXPECT_FALSE(conversion::probe({}, 1 << 20U, {}).sure);
    EXPECT_FALSE(conversion::probe(std::span(some).first(100), 1U << 30U, {}).sure);
    ProbeKnown wide;
    wide.width = 40000;
    EXPECT_TRUE(probe_all(some, wide).guesses.empty());
}

// The probe of `file` written to a file of its own and read by its
// descriptor, as raw2bmp reads it.
ProbeResult probe_written(const Bytes& file)
{
    const test_support::TempDir dir;
    test_support::write_file(dir / "scan.raw", file);
    const int fd = open((dir / "scan.raw").c_str(), O_RDONLY | O_CLOEXEC);
    ProbeResult result;
    int error = 0;
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(fd >= 0 && conversion::probe_file(fd, file.size(), {}, result, error));
    if (fd >= 0)
        close(fd);
    return result;
}

TEST(Probe, ReadsAFileByItsDescriptor)
{
    const Bytes file = encode(landscape(300, 200, 9), 12, ByteOrder::little);
    ProbeResult result = probe_written(file);
    int error = 0;
    ASSERT_FALSE(result.guesses.empty());
    EXPECT_EQ(result.guesses.front().width, 300U);
    EXPECT_EQ(format_name(result.guesses.front().format), "gray12le");
    EXPECT_FALSE(conversion::probe_file(-1, file.size(), {}, result, error));
    EXPECT_EQ(error, EBADF);
}

// One buffer, kept from file to file as the reader keeps it, probes each as
// a buffer of its own and the file in memory do: a file past the window (its
// middle and its first bytes read), then a smaller one; a buffer too small
// is refused.
TEST(Probe, AKeptBufferProbesFileAfterFile)
{
    Bytes large(3000, 0x5A);  // a header, which only the first bytes show
    const Bytes pixels = encode(landscape(1100, 1000, 4), 16, ByteOrder::little);
    large.insert(large.end(), pixels.begin(), pixels.end());
    const Bytes small = encode(landscape(300, 200, 9), 12, ByteOrder::little);
    const test_support::TempDir dir;
    test_support::write_file(dir / "large.raw", large);
    test_support::write_file(dir / "small.raw", small);
    ASSERT_GT(conversion::probe_file_bytes(large.size(), {}), conversion::probe_window_bytes);
    std::vector<std::uint8_t> kept(conversion::probe_file_bytes(large.size(), {}));
    using Named = std::pair<const char*, const Bytes*>;
    for (const auto& [name, file] : {Named{"large.raw", &large}, Named{"small.raw", &small}}) {
        SCOPED_TRACE(name);
        const int fd = open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ProbeResult own;
        ProbeResult in_kept;
        int error = 0;
        EXPECT_TRUE(conversion::probe_file(fd, file->size(), {}, own, error));
        EXPECT_TRUE(conversion::probe_file(fd, file->size(), {}, kept, in_kept, error));
        const std::size_t needed = conversion::probe_file_bytes(file->size(), {});
        ProbeResult refused;
        EXPECT_FALSE(conversion::probe_file(fd, file->size(), {}, {kept.data(), needed - 1}, refused, error));
        EXPECT_EQ(error, EINVAL);
        close(fd);
        // As the probe of the whole file in memory, which slices it itself.
        const ProbeResult whole = conversion::probe_bytes(*file, {});
        ASSERT_FALSE(whole.guesses.empty());
        EXPECT_EQ(whole.guesses.front().width, name == std::string_view("large.raw") ? 1100U : 300U);
        for (const ProbeResult* read : {&own, &in_kept}) {
            EXPECT_EQ(read->guesses, whole.guesses);
            EXPECT_EQ(read->sure, whole.sure);
        }
    }
}

}  // namespace

namespace {

// A header of `kind` ("random", "text", "zeros") of `length` bytes.
Bytes header_of(const std::string& kind, std::size_t length)
{
    Bytes header;
    std::mt19937 random(static_cast<unsigned>(length));
    for (std::size_t i = 0; header.size() < length; ++i) {
        if (kind == "random")
            header.push_back(static_cast<std::uint8_t>(random() & 0xFFU));
        else if (kind == "zeros")
            header.push_back(0);
        else {
            const std::string line = "Exposure" + std::to_string(i) + " = " + std::to_string(random() % 9999) + " ms\n";
            header.insert(header.end(), line.begin(), line.end());
        }
    }
    header.resize(length);
    if (kind == "text" && length > 0)
        header.back() = '\n';
    return header;
}

struct HeaderCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* kind;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::size_t rows;  // whole rows of header
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::size_t extra;  // and bytes more
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    int bits;
};

void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << c.kind << " " << c.rows << " rows and " << c.extra << " bytes, " << c.bits << "-bit";
}

class ProbeHeader : public testing::TestWithParam<HeaderCase> {};

// A header of a row or more is found to the byte, and the height from the
// rest; before it was read as rows of the picture, and sure.
TEST_P(ProbeHeader, IsFoundToTheByte)
{
    const HeaderCase& c = GetParam();
    constexpr std::size_t width = 300;
    constexpr std::size_t height = 200;
    const std::size_t row = width * (c.bits == 8 ? 1 : 2);
    Bytes file = header_of(c.kind, c.rows * row + c.extra);
    // After zeros, a picture that starts far from black (else the zeros may
    // be its own margin, and the probe in doubt).
    std::vector<double> values = landscape(width, height, 21);
    if (std::string_view(c.kind) == "zeros")
        std::transform(values.begin(), values.end(), values.begin(), [](double v) { return 0.3 + 0.7 * v; });
    const Bytes pixels = encode(values, c.bits, ByteOrder::little);
    file.insert(file.end(), pixels.begin(), pixels.end());

    const ProbeResult result = conversion::probe_bytes(file, {});
    ASSERT_FALSE(result.guesses.empty());
    const conversion::ProbeGuess& best = result.guesses.front();
    EXPECT_EQ(best.width, width);
    EXPECT_EQ(best.height, height);
    EXPECT_EQ(best.offset, c.rows * row + c.extra);
    EXPECT_TRUE(result.sure);
}

INSTANTIATE_TEST_SUITE_P(Headers, ProbeHeader,
                         testing::Values(HeaderCase{"random", 1, 0, 8}, HeaderCase{"random", 3, 17, 8},
                                         HeaderCase{"random", 40, 5, 16}, HeaderCase{"text", 2, 33, 8},
                                         HeaderCase{"text", 12, 0, 16}, HeaderCase{"zeros", 5, 100, 16}));

// A file longer than the window: the header is found in its first bytes,
// read besides the window from its middle, and no more than both is read.
TEST(ProbeHeader, IsFoundAtTheStartOfALargeFile)
{
    constexpr std::size_t width = 1500;
    Bytes file = header_of("random", 7 * width * 2 + 11);
    const Bytes pixels = encode(landscape(width, 800, 4), 12, ByteOrder::big);
    file.insert(file.end(), pixels.begin(), pixels.end());
    ASSERT_GT(file.size(), 2 * conversion::probe_window_bytes);
    const conversion::ByteRange head = conversion::probe_head_range(file.size(), {});
    EXPECT_EQ(head.start, 0U);
    EXPECT_EQ(head.size, conversion::probe_head_bytes);
    const ProbeResult result = probe_written(file);
    ASSERT_FALSE(result.guesses.empty());
    EXPECT_EQ(result.guesses.front().offset, 7 * width * 2 + 11);
    EXPECT_EQ(result.guesses.front().height, 800U);
    EXPECT_TRUE(result.sure);
    ProbeKnown known;
    known.offset = 0;
    EXPECT_EQ(conversion::probe_head_range(file.size(), known).size, 0U);  // nothing to find
}

// The values, rounded, as signed 16-bit words in `order`.
Bytes encode_signed(const std::vector<double>& values, ByteOrder order)
{
    Bytes file;
    for (const double value : values)
        push_word(file, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value))), order);
    return file;
}

// Words whose high bytes jump between 0x00 and 0xFF are signed words that
// cross zero, as CT slices in Hounsfield units are.
TEST(Probe, NamesSignedWords)
{
    for (const ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        std::vector<double> values = landscape(400, 300, 8);
        std::transform(values.begin(), values.end(), values.begin(), [](double v) { return v * 2000 - 1000; });
        const ProbeResult result = probe_all(encode_signed(values, order));
        ASSERT_FALSE(result.guesses.empty());
        EXPECT_EQ(format_name(result.guesses.front().format), order == ByteOrder::little ? "s16le" : "s16be");
        EXPECT_EQ(result.guesses.front().width, 400U);
        EXPECT_TRUE(result.sure);
    }
}

// A screenshot's top as signed words, with no header: a flat band, an
// edge of two faint rows, a dark area of faint texture, then the window's
// content. The band and the edge differ from pixel to pixel by less than a
// few levels, as no header's bytes do, so they are never a header, sure.
TEST(ProbeHeader, IsNeverSureOfAFlatTopOfFaintRows)
{
    constexpr std::size_t width = 300;
    constexpr std::size_t height = 300;
    constexpr std::size_t band = 30;
    constexpr std::size_t dark = 80;
    const std::vector<double> faint = landscape(width, height, 31);
    const std::vector<double> content = landscape(width, height, 32);
    std::vector<double> values(width * height);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const auto ramp = static_cast<double>(x % 16);
            const std::size_t at = y * width + x;
            values[at] = y < band        ? 9645.0
                         : y == band     ? 10400.0 + 2.0 * ramp
                         : y == band + 1 ? -10000.0 + 300.0 * ramp
                         : y < band + dark ? faint[at] * 200.0 - 14395.0
                                           : content[at] * 20000.0 - 14395.0;
        }
    const ProbeResult result = probe_all(encode_signed(values, ByteOrder::little));
    ASSERT_FALSE(result.guesses.empty());
    const conversion::ProbeGuess& best = result.guesses.front();
    EXPECT_EQ(best.width, width);
    EXPECT_FALSE(result.sure && (best.offset != 0 || best.height != height))
        << "sure of a header of " << best.offset << " bytes";
}

// Words of `order` from a landscape of 400 x 300, each value made a word
// by `word`.
Bytes landscape_words(ByteOrder order, const std::function<std::uint16_t(double, std::size_t)>& word)
{
    Bytes file;
    const std::vector<double> values = landscape(400, 300, 8);
    for (std::size_t i = 0; i < values.size(); ++i)
        push_word(file, word(values[i], i), order);
    return file;
}

std::uint16_t as_word(long value)
{
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

// Signed words whose values jump across zero far more than they step near
// it, as a page less its mean does (ink far below zero, paper a little
// above), are told by their range: read as signed they fill one range
// round zero, read as unsigned both ends of the scale. Words of values at
// both ends that are no one range are never sure to be signed: a bright
// picture with a margin of zeros, a dark one with hot pixels at the top.
TEST(Probe, TellsSignedWordsByTheirRange)
{
    struct RangeCase {
        const char* what;
        std::function<std::uint16_t(double, std::size_t)> word;
        bool is_signed;
    };
    // Paper and ink with sharp edges, a pixel of the edges in between.
    const std::vector<double> shade = landscape(400, 300, 9);
    const std::vector<RangeCase> cases = {
        {"page less its mean",
         [&shade](double v, std::size_t i) {
             const double paper = 4200 + (v - 0.5) * 400;
             const double ink = -21000 + shade[i] * 2000;
             return as_word(std::lround(ink + std::clamp((v - 0.49) / 0.01, 0.0, 1.0) * (paper - ink)));
         },
         true},
        {"bright picture in a margin of zeros",
         [](double v, std::size_t i) { return i % 400 < 40 ? std::uint16_t{0} : static_cast<std::uint16_t>(0xDA00 + std::lround(v * 0x2400)); },
         false},
        {"dark picture with hot pixels",
         [](double v, std::size_t i) { return i % 997 == 0 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(0x0100 + std::lround(v * 0x0700)); },
         false},
    };
    for (const RangeCase& c : cases)
        for (const ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
            SCOPED_TRACE(c.what);
            const ProbeResult result = probe_all(landscape_words(order, c.word));
            ASSERT_FALSE(result.guesses.empty());
            const std::string_view name = format_name(result.guesses.front().format);
            if (c.is_signed) {
                EXPECT_EQ(name, order == ByteOrder::little ? "s16le" : "s16be");
                EXPECT_EQ(result.guesses.front().width, 400U);
                EXPECT_TRUE(result.sure);
            } else {
                EXPECT_FALSE(result.sure && name.starts_with("s16")) << name;
            }
        }
}

// A CT slice: the body in the middle of each row, the air round it at -1000
// with the scanner's noise. The rows' ends lie in the air, quieter than the
// body: they tell as little as a flat background does, and the width is sure
// by its dip alone.
TEST(Probe, IsSureOfASliceInNoisyAir)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 5.0);
    const Bytes file = landscape_words(ByteOrder::little, [&](double v, std::size_t i) {
        // The body an ellipse, 300 wide and 260 high, in the middle.
        const double x = (static_cast<double>(i % 400) - 200) / 150;
        const double y = (static_cast<double>(i / 400) - 150) / 130;
        const double air = -1000 + noise(random);
        return as_word(std::lround(x * x + y * y <= 1 ? v * 1400 - 400 : air));
    });
    const ProbeResult result = probe_all(file);
    ASSERT_FALSE(result.guesses.empty());
    EXPECT_EQ(format_name(result.guesses.front().format), "s16le");
    EXPECT_EQ(result.guesses.front().width, 400U);
    EXPECT_TRUE(result.sure);
}

// Rows of one value after a header that ends in the same bytes leave the
// header's end in doubt: zeros shorter than a row before a scan in black
// are as well a header a row longer before a picture a row shorter; and a
// header's preamble of zeros, read from a byte within it, is no margin of
// the picture, whose rows its records would become.
TEST(ProbeHeader, IsNeverSureWhereAFillHidesItsEnd)
{
    // A head in a black background, as a scan is, the black a level up
    // here and there but in the first row.
    constexpr std::size_t width = 300;
    constexpr std::size_t height = 200;
    const std::vector<double> head = landscape(width, height, 41);
    std::mt19937 noise(41);
    std::vector<double> values(width * height, 0.0);
    for (std::size_t y = 1; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const double across = (static_cast<double>(x) - width / 2.0) / (0.4 * width);
            const double down = (static_cast<double>(y) - height / 2.0) / (0.45 * height);
            const double level = noise() % 20 == 0 ? 1.0 / 255.0 : 0.0;
            values[y * width + x] = across * across + down * down < 1.0 ? 0.2 + 0.8 * head[y * width + x] : level;
        }
    Bytes framed(500, 0);
    const Bytes pixels = encode(values, 8, ByteOrder::little);
    framed.insert(framed.end(), pixels.begin(), pixels.end());
    EXPECT_FALSE(probe_all(framed).sure);

    // A preamble of 128 zeros, "DICM", records of small numbers and of
    // text, 470 bytes in all: 10 rows of 23 words and 10 bytes, before a
    // grainy picture 23 wide.
    Bytes header(128, 0);
    const std::string magic = "DICM";
    header.insert(header.end(), magic.begin(), magic.end());
    for (const std::uint8_t tag : {0x10, 0x11, 0x00, 0x01}) {
        const std::array<std::uint8_t, 10> record{0x28, 0x00, tag, 0x00, 0x02, 0x00, 0x00, 0x00, 0x17, 0x00};
        header.insert(header.end(), record.begin(), record.end());
    }
    std::mt19937 random(23);
    const std::string text = "CT SLICE";
    for (int i = 0; i < 21; ++i) {
        const std::array<std::uint8_t, 6> record{0x08, 0x00, static_cast<std::uint8_t>(random() & 0xFFU), 0x00, 0x08, 0x00};
        header.insert(header.end(), record.begin(), record.end());
        header.insert(header.end(), text.begin(), text.end());
    }
    const std::array<std::uint8_t, 4> pixels_tag{0xE0, 0x7F, 0x10, 0x00};
    header.insert(header.end(), pixels_tag.begin(), pixels_tag.end());
    ASSERT_EQ(header.size(), 10U * 46U + 10U);
    const Bytes narrow = encode(landscape(23, 300, 1, 0.3), 16, ByteOrder::big);
    header.insert(header.end(), narrow.begin(), narrow.end());
    const ProbeResult result = probe_all(header);
    ASSERT_FALSE(result.guesses.empty());
    const conversion::ProbeGuess& best = result.guesses.front();
    EXPECT_FALSE(result.sure && (best.offset != 10 * 46 + 10 || best.height != 300))
        << "sure of a header of " << best.offset << " bytes";
}

// Pixels of 0 to 1 packed as MIPI CSI-2 groups: y10p holds 4 pixels in 5
// bytes, y12p 2 in 3, the high 8 bits of each first, then the low bits of
// all in one byte, the first pixel's lowest. Rows are whole groups.
Bytes pack(const std::vector<double>& values, int bits)
{
    const std::size_t pixels = bits == 10 ? 4 : 2;
    const double top = std::ldexp(1.0, bits) - 1;
    const unsigned low_bits = static_cast<unsigned>(bits) - 8U;
    Bytes bytes;
    for (std::size_t first = 0; first < values.size(); first += pixels) {
        unsigned low = 0;
        for (std::size_t k = 0; k < pixels; ++k) {
            const auto value = static_cast<unsigned>(std::lround(values[first + k] * top));
            bytes.push_back(static_cast<std::uint8_t>(value >> low_bits));
            low |= (value & ((1U << low_bits) - 1U)) << (low_bits * k);
        }
        bytes.push_back(static_cast<std::uint8_t>(low));
    }
    return bytes;
}

// A black and white picture (a landscape cut at its middle level, as a fax
// or a thresholded page is) packed as y10p or y12p: its low bits' byte holds
// mixed bits (0x0F, 0x30) where the pixels' bytes hold only 0x00 and 0xFF,
// and its groups' bytes read as an 8-bit picture at the width in bytes. The
// probe may be in doubt, but is never sure of 8-bit samples, with or
// without a header.
TEST(Probe, IsNeverSureOfPackedGroupsOfTwoLevelsAsBytes)
{
    struct Case {
        const char* layout;  // y10p or y12p
        std::size_t width;
        std::size_t height;
        std::size_t header;
    };
    for (const Case& c : {Case{"y12p", 640, 200, 0}, Case{"y12p", 300, 300, 900}, Case{"y10p", 400, 240, 0},
                          Case{"y10p", 800, 150, 4000}}) {
        std::vector<double> values = landscape(c.width, c.height, static_cast<unsigned>(c.width + c.header));
        std::transform(values.begin(), values.end(), values.begin(), [](double v) { return v > 0.5 ? 1.0 : 0.0; });
        const std::string layout = c.layout;
        Bytes file(c.header, 0xA5);
        const Bytes pixels = pack(values, layout == "y10p" ? 10 : 12);
        file.insert(file.end(), pixels.begin(), pixels.end());
        const ProbeResult result = probe_all(file);
        ASSERT_FALSE(result.guesses.empty()) << layout;
        const conversion::ProbeGuess& best = result.guesses.front();
        EXPECT_FALSE(result.sure && format_name(best.format) == "gray")
            << layout << " " << c.width << "x" << c.height << " header " << c.header << ": sure of 8-bit samples at "
            << best.width << "x" << best.height << " +" << best.offset;
    }
}

// Controls that are no grey picture: never sure.
TEST(Probe, IsNeverSureOfTextNorInterleavedColour)
{
    Bytes text;
    for (int i = 0; i < 400; ++i) {
        std::string line = "LINE " + std::to_string(10000 + i) + " value=" + std::to_string(i * 37 % 9999);
        line.resize(79, ' ');
        text.insert(text.end(), line.begin(), line.end());
        text.push_back('\n');
    }
    EXPECT_FALSE(probe_all(text).sure);
    Bytes colour;
    const std::vector<double> red = landscape(320, 240, 1);
    const std::vector<double> green = landscape(320, 240, 2);
    const std::vector<double> blue = landscape(320, 240, 3);
    for (std::size_t i = 0; i < red.size(); ++i)
        for (const double value : {red[i], green[i], blue[i]})
            colour.push_back(static_cast<std::uint8_t>(std::lround(value * 255)));
    EXPECT_FALSE(probe_all(colour).sure);
}

// The frames of a slow pan, one after another.
Bytes pan(std::size_t width, std::size_t height, std::size_t frames)
{
    const std::vector<double> scene = landscape(width + 3 * frames, height + 2 * frames, 12);
    std::vector<double> values;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                values.push_back(scene[(y + 2 * f) * (width + 3 * frames) + x + 3 * f]);
    return encode(values, 16, ByteOrder::little);
}

// A stack of frames is so many images, of the size given or found, not a
// header of all but the last nor one tall picture.
TEST(Probe, TellsAStackOfFrames)
{
    const Bytes file = pan(160, 120, 20);
    ProbeKnown sized;
    sized.width = 160;
    sized.height = 120;
    for (const ProbeKnown& known : {sized, ProbeKnown{}}) {
        const ProbeResult result = probe_all(file, known);
        ASSERT_FALSE(result.guesses.empty());
        const conversion::ProbeGuess& best = result.guesses.front();
        EXPECT_EQ(best.width, 160U);
        EXPECT_EQ(best.height, 120U);
        EXPECT_EQ(best.offset, 0U);
        EXPECT_EQ(best.images, 20U);
        EXPECT_TRUE(result.sure);
        EXPECT_EQ(layout_options::probe_options(best), "-s 160x120 --format=gray16le --frame=all");
    }
}

// Frames of `height` rows of a pan down a scene, a row a frame, but where
// a frame in `follows` starts with the last row of the one before: a stack
// whose frames now and then follow on smoothly.
Bytes pan_following_on(std::size_t width, std::size_t height, std::size_t frames,
                       const std::vector<std::size_t>& follows)
{
    const std::vector<double> scene = landscape(width, height + frames, 30);
    std::vector<double> values;
    for (std::size_t f = 0; f < frames; ++f) {
        const bool follow = std::find(follows.begin(), follows.end(), f) != follows.end();
        const std::size_t first = follow ? values.size() - width : (f * width);
        if (follow)
            values.insert(values.end(), values.begin() + static_cast<std::ptrdiff_t>(first),
                          values.begin() + static_cast<std::ptrdiff_t>(first + width));
        for (std::size_t y = follow ? 1 : 0; y < height; ++y)
            values.insert(values.end(), scene.begin() + static_cast<std::ptrdiff_t>((y + f) * width),
                          scene.begin() + static_cast<std::ptrdiff_t>((y + f + 1) * width));
    }
    return encode(values, 16, ByteOrder::little);
}

// Boundaries of frames mostly unlike but not all: the frames of a multiple
// of the height, whose fewer boundaries may all be unlike, are several
// frames each (the main line answers 240 rows, sure), and a height whose
// boundaries are unlike far more often than chance leaves one tall picture
// in doubt.
TEST(Probe, DoubtsStacksWhoseFramesSometimesFollowOn)
{
    struct StackCase {
        const char* what;
        std::vector<std::size_t> follows;  // the frames that follow on without a break
    };
    // 30 frames of 40 rows: a few follow on, at no multiple of 5 or 6
    // frames; then only 9 of the 29 boundaries break, at no multiple of 40
    // rows all.
    const std::vector<std::size_t> breaks = {1, 4, 6, 11, 13, 17, 22, 26, 28};
    std::vector<std::size_t> most_follow;
    for (std::size_t b = 1; b < 30; ++b)
        if (std::find(breaks.begin(), breaks.end(), b) == breaks.end())
            most_follow.push_back(b);
    for (const StackCase& stack : {StackCase{"a few follow on", {3, 8, 14}}, StackCase{"most follow on", most_follow}}) {
        SCOPED_TRACE(stack.what);
        const ProbeResult result = probe_all(pan_following_on(160, 40, 30, stack.follows));
        ASSERT_GE(result.guesses.size(), 2U);
        EXPECT_FALSE(result.sure);
        EXPECT_EQ(result.guesses.front().width, 160U);
        const auto frames_of_40 = std::find_if(result.guesses.begin(), result.guesses.end(),
                                               [](const conversion::ProbeGuess& guess) { return guess.height == 40U; });
        ASSERT_NE(frames_of_40, result.guesses.end());
        EXPECT_EQ(frames_of_40->images, 30U);
    }
}

// A pan of two frames over a smooth scene whose rows half a frame down
// repeat its first two, a little aside (as a repeated strip of a page), so
// that every boundary of frames of half the height looks like one. Rows a
// half frame apart elsewhere are not alike, as rows a frame apart of a pan
// are: the half frames are no stack, and the two frames, of one boundary,
// no sure one.
TEST(Probe, DoubtsAPanWhoseRowsAFrameApartDiffer)
{
    constexpr std::size_t width = 160;
    constexpr std::size_t height = 100;
    constexpr std::size_t scene_width = width + 3;
    std::vector<double> scene = landscape(scene_width, height + 1, 21);
    // Row 50 is row 0 moved by a sample, row 51 row 1 by 7: unlike at no
    // shift, as the last row of a frame and the first of the next are.
    const auto repeat = [&](std::size_t from, std::size_t to, std::size_t by) {
        for (std::size_t x = 0; x < scene_width; ++x)
            scene[to * scene_width + x] = scene[from * scene_width + (x + by) % scene_width];
    };
    repeat(0, height / 2, 1);
    repeat(1, height / 2 + 1, 7);
    std::vector<double> values;
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                values.push_back(scene[(y + f) * scene_width + x + 3 * f]);
    const ProbeResult result = probe_all(encode(values, 8, ByteOrder::little));
    ASSERT_FALSE(result.guesses.empty());
    EXPECT_FALSE(result.sure);
    EXPECT_EQ(result.guesses.front().width, width);
    EXPECT_NE(result.guesses.front().height, height / 2);
}

// Frames of a level pan, 3 samples aside a frame, over a scene with a sharp
// edge across its middle: rows are unlike where the frames end and at the
// edge, so at every boundary of frames of half the height too, but rows half
// a frame apart are not alike, as rows a frame apart are.
TEST(Probe, DoubtsHalfFramesOfALevelPan)
{
    constexpr std::size_t width = 160;
    constexpr std::size_t height = 80;
    constexpr std::size_t frames = 10;
    constexpr std::size_t scene_width = width + 3 * frames;
    const std::vector<double> scene = landscape(scene_width, height, 5);
    std::vector<double> values;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                values.push_back(scene[y * scene_width + x + 3 * f] * 0.5 + (y < height / 2 ? 0.0 : 0.5));
    const ProbeResult result = probe_all(encode(values, 16, ByteOrder::little));
    ASSERT_FALSE(result.guesses.empty());
    EXPECT_EQ(result.guesses.front().width, width);
    EXPECT_NE(result.guesses.front().height, height / 2);
    // The frames themselves are a stack, sure or not.
    EXPECT_TRUE(std::any_of(result.guesses.begin(), result.guesses.end(), [&](const conversion::ProbeGuess& guess) {
        return guess.height == height && guess.images == frames;
    }));
}

// Frames of a slow pan down a grainy scene, a row a frame, where every 11th
// row of the scene is noise across (as a star field's or a page's lines of
// text are unlike the rows beside them): more than 1 in 33 rows are unlike,
// in every frame, and the frames' boundaries among them, most of them, far
// more often than chance would put them there. The picture found whole is
// then in doubt, the stack beside it.
TEST(Probe, DoubtsOneTallPictureOfRoughFrames)
{
    constexpr std::size_t width = 97;
    constexpr std::size_t height = 160;
    constexpr std::size_t frames = 7;
    constexpr std::size_t scene_width = width + 3 * frames;
    std::vector<double> scene = landscape(scene_width, height + frames, 21, 0.15);
    std::mt19937 random(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t y = 5; y < height + frames; y += 11)
        for (std::size_t x = 0; x < scene_width; ++x)
            scene[y * scene_width + x] = unit(random);
    std::vector<double> values;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                values.push_back(scene[(y + f) * scene_width + x + 3 * f]);
    const ProbeResult result = probe_all(encode(values, 16, ByteOrder::little));
    ASSERT_FALSE(result.guesses.empty());
    EXPECT_EQ(result.guesses.front().width, width);
    EXPECT_FALSE(result.sure && result.guesses.front().height != height);
    EXPECT_TRUE(std::any_of(result.guesses.begin(), result.guesses.end(), [&](const conversion::ProbeGuess& guess) {
        return guess.width == width && guess.height == height && guess.images == frames;
    }));
}

// A medical scan's header of a row and a part: a preamble of zeros, then
// tagged fields of short words and text, before a grainy landscape. The length
// leaves the part over, so the rows are first counted from within the
// header, whose last row, zeros and fields, is unlike the picture's first
// and rougher than its rows: that row may be a header's, and where the
// header ends is in doubt, never sure a row short.
TEST(ProbeHeader, IsNeverSureARowShortOfARoughHeaderRow)
{
    constexpr std::size_t width = 97;
    constexpr std::size_t height = 203;
    Bytes file(128, 0);
    const std::string fields = "DICM";
    file.insert(file.end(), fields.begin(), fields.end());
    std::mt19937 random(9);
    while (file.size() < 260) {
        const std::string text = "CT SLICE";
        file.push_back(0x08);
        file.push_back(0x00);
        file.push_back(static_cast<std::uint8_t>(random() % 64));
        file.push_back(0x00);
        file.insert(file.end(), text.begin(), text.end());
    }
    file.resize(260);
    const Bytes pixels = encode(landscape(width, height, 31, 0.1), 16, ByteOrder::little);
    file.insert(file.end(), pixels.begin(), pixels.end());
    const ProbeResult result = probe_all(file);
    ASSERT_FALSE(result.guesses.empty());
    const conversion::ProbeGuess& best = result.guesses.front();
    EXPECT_EQ(best.width, width);
    EXPECT_FALSE(result.sure && best.offset != 260U);
}

}  // namespace
