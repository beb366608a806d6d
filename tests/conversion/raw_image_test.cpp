// SPDX-License-Identifier: MIT
#include "conversion/raw_image.h"
#include "layout_options/read_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <filesystem>
#include <ostream>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using conversion::Outcome;
using conversion::RawImage;
using test_support::Bytes;
using test_support::distinct_rows;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

using conversion::raw_size;

// The store is large, so tests keep it on the heap as the window does.
std::unique_ptr<RawImage> image_of(const std::string& file_name)
{
    auto image = std::make_unique<RawImage>();
    image->file_name = file_name;
    return image;
}

// Gives all pixels of the store one known value, so that a later read which misses a pixel can be
// noticed.
void fill(RawImage& image, std::uint8_t value)
{
    for (auto& row : image.raw_data)
        row.fill(value);
}

// Builds the headers and the grey palette afresh for each call; the file header is derived from
// the info header, so the info header has to come first. The image is taken as const, so a save
// cannot change its name or its pixels.
Outcome save(const RawImage& image)
{
    const auto info = conversion::make_info_header();
    return image.save_bmp(conversion::make_file_header(info), info, conversion::make_grey_palette());
}

// ---- Reading ----

TEST(ReadRaw, FirstFileRowBecomesLastStoreRow)
{
    TempDir dir;
    Bytes bytes(raw_size);
    // Each byte holds its file row modulo 256: bytes 0 to 511 are 0, byte 512 is 1, and row 256
    // starts again at 0.
    for (std::size_t k = 0; k < raw_size; ++k)
        bytes[k] = static_cast<std::uint8_t>((k / 512) % 256);
    write_file(dir / "rows.raw", bytes);

    auto image = image_of(dir / "rows.raw");
    const Outcome outcome = image->read_raw();

    EXPECT_EQ(outcome.kind, Outcome::Kind::ok) << outcome.message();
    // Store row 511 must hold file row 0, so 0 is expected there, and store row 0 must hold file
    // row 511, so 255 is expected. The ASSERT stops at the first wrong pixel instead of reporting
    // up to 262144 of them.
    for (int row = 0; row < 512; ++row)
        for (int column = 0; column < 512; ++column)
            ASSERT_EQ(image->raw_data[row][column], (511 - row) % 256) << "row " << row << ", column " << column;
}

// One file length and the outcome it must give. The reason text is compared for warnings only, so
// the exact size leaves it empty.
struct SizeCase {
    std::size_t size;
    Outcome::Kind kind;
    const char* reason_part;
};

// GoogleTest finds this overload through the parameter's namespace; without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.size;
}

class ReadRawSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ReadRawSize, ShortFilesArePaddedWhiteAndLongOnesCut)
{
    const SizeCase& c = GetParam();
    TempDir dir;
    const Bytes bytes = distinct_rows(c.size);
    write_file(dir / "sized.raw", bytes);
    auto image = image_of(dir / "sized.raw");
    fill(*image, 7);  // a previous picture, which must not survive anywhere

    // Reads the picture apart from the image and then hands it over through take, whose outcome is
    // the one checked. The store is inspected only after that second step.
    const Outcome outcome =
        image->take(layout_options::with_reason(conversion::read_picture(image->file_name, image->geometry)));

    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.path, dir / "sized.raw");
    if (c.kind == Outcome::Kind::warning) {
        // The warning must state the real length, for example "file is 1000 bytes", and not just
        // that the size is wrong.
        EXPECT_NE(outcome.reason.find("file is " + std::to_string(c.size) + " bytes"), std::string::npos)
            << outcome.reason;
        EXPECT_NE(outcome.reason.find(c.reason_part), std::string::npos) << outcome.reason;
    }
    for (int row = 0; row < 512; ++row) {
        for (int column = 0; column < 512; ++column) {
            // The file offset that belongs to this store pixel. With 1000 bytes, row 510 and
            // column 487 give 512 + 487 = 999, the last byte present; column 488 gives 1000 and
            // must be white.
            const std::size_t k = static_cast<std::size_t>(511 - row) * 512 + column;
            // The comparison also keeps the index inside the vector, which holds just the bytes
            // written to the file.
            const std::uint8_t expected = k < c.size ? bytes[k] : 255;
            ASSERT_EQ(image->raw_data[row][column], expected) << "row " << row << ", column " << column;
        }
    }
}

// The lengths close in on the exact size from both sides, one byte less and one byte more, and an
// empty file counts as a warning, not a failure. The size goes into the test name, so each size
// may appear only once.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadRawSize,
    testing::Values(SizeCase{0, Outcome::Kind::warning, "padded with white"},
                    SizeCase{1000, Outcome::Kind::warning, "padded with white"},
                    SizeCase{raw_size - 1, Outcome::Kind::warning, "padded with white"},
                    SizeCase{raw_size, Outcome::Kind::ok, ""},
                    SizeCase{raw_size + 1, Outcome::Kind::warning, "ignored"},
                    SizeCase{300000, Outcome::Kind::warning, "ignored"}),
    [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

// Pairs a test name with a function that prepares the bad input and returns its path. The function
// runs inside the test, because the temporary folder does not exist yet when the cases are listed.
// The name may hold only characters that GoogleTest accepts in test names.
struct UnreadableCase {
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::string (*make)(const TempDir& dir);
};

void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadRawUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(ReadRawUnreadable, LeavesTheStoreExactlyAsItWas)
{
    TempDir dir;
    // A good read comes first, so the store holds a real picture that a failed read could damage.
    write_file(dir / "good.raw", distinct_rows());
    auto image = image_of(dir / "good.raw");
    ASSERT_FALSE(image->read_raw().failed());
    // This is a copy, not a reference, so the comparison at the end sees changes made by the
    // second read. It lives on the heap because of its size.
    const auto before = std::make_unique<conversion::RawData>(image->raw_data);

    image->file_name = GetParam().make(dir);
    const Outcome outcome = image->read_raw();

    EXPECT_TRUE(outcome.failed());
    // The outcome names the path that was asked for, even when that is the empty string.
    EXPECT_EQ(outcome.path, image->file_name);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_TRUE(image->raw_data == *before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadRawUnreadable,
    testing::Values(
        UnreadableCase{"Missing", [](const TempDir& dir) { return dir / "missing.raw"; }},
        UnreadableCase{"Directory",
                       [](const TempDir& dir) {
                           fs::create_directory(dir / "folder.raw");
                           return dir / "folder.raw";
                       }},
        UnreadableCase{"EmptyName", [](const TempDir&) { return std::string(); }},
        // Opens fine, then its first read fails with an I/O error.
        UnreadableCase{"ReadError", [](const TempDir&) { return std::string("/proc/self/mem"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRaw, MessageCarriesThePathAndTheSystemsReason)
{
    TempDir dir;
    auto image = image_of(dir / "missing.raw");
    // Pins the whole message format: the path, a colon and a space, then the system's text for the
    // error.
    EXPECT_EQ(image->read_raw().message(), (dir / "missing.raw") + ": No such file or directory");
}

// A FIFO without a writer would block an ordinary open and read for good;
// a device reads as a stream the window cannot wait for.
TEST(ReadRaw, RefusesAnythingButARegularFileAtOnce)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.raw").c_str(), 0600), 0);
    for (const std::string& path : {dir / "pipe.raw", std::string("/dev/null"), std::string("/dev/zero")}) {
        // Each path gets a new image, since the check for an untouched store expects the zeros of
        // a fresh one.
        auto image = image_of(path);
        // The async policy is needed: a deferred call would never start by itself, and the timed
        // wait below would take it for a blocked read. The lambda refers to the image, which is
        // declared earlier and so outlives the future.
        auto reading = std::async(std::launch::async, [&image] { return image->read_raw(); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the blocked read go, so that the test can end and say so.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // Opening the write end frees a reader stuck in open, and closing it gives a stuck
            // read its end of file. This matters because the future's destructor waits for the
            // thread, so leaving the test would hang too.
            if (writer >= 0)
                close(writer);
            FAIL() << path << " blocked the read";
        }
        const Outcome outcome = reading.get();
        EXPECT_TRUE(outcome.failed()) << path;
        EXPECT_EQ(outcome.message(), path + ": it is not a regular file");
        EXPECT_TRUE(std::ranges::all_of(image->raw_data, [](const conversion::RawRow& row) {
            return std::ranges::all_of(row, [](std::uint8_t pixel) { return pixel == 0; });
        })) << path << ": the store is untouched";
    }
    auto folder = image_of(dir.path().string());
    EXPECT_EQ(folder->read_raw().reason, "Is a directory") << "a directory keeps the system's reason";
}

// ---- Writing ----

TEST(SaveBmp, WritesTheExactFileBesideTheSource)
{
    TempDir dir;
    const Bytes raw = distinct_rows();
    write_file(dir / "head.raw", raw);
    auto image = image_of(dir / "head.raw");
    ASSERT_FALSE(image->read_raw().failed());

    const Outcome outcome = save(*image);

    ASSERT_EQ(outcome.kind, Outcome::Kind::ok) << outcome.message();
    EXPECT_EQ(outcome.path, dir / "head.bmp");
    EXPECT_EQ(image->file_name, dir / "head.raw");
    const Bytes bmp = read_file(dir / "head.bmp");
    // 14 bytes of file header, 40 of info header, 256 palette entries of 4 bytes and 512 x 512
    // pixels: 54 + 1024 + 262144 = 263222.
    ASSERT_EQ(bmp.size(), 263222U);
    EXPECT_EQ(Bytes(bmp.begin(), bmp.begin() + 2), (Bytes{'B', 'M'}));
    // The offset of the pixels, stored little-endian: 0x0436 is 1078, which is 54 + 1024.
    EXPECT_EQ(Bytes(bmp.begin() + 10, bmp.begin() + 14), (Bytes{0x36, 0x04, 0x00, 0x00}));
    // The palette runs from black in entry 0, at byte 54, to white in entry 255, at 54 + 255 * 4 =
    // 1074. The fourth byte of an entry stays zero.
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 58), (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(bmp.begin() + 1074, bmp.begin() + 1078), (Bytes{0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(bmp[1078], raw[261632]) << "first pixel: the raw file's last row";
    EXPECT_EQ(bmp.back(), raw[511]) << "last pixel: the end of the raw file's first row";
    // Every row, bottom-up: bitmap row r is raw row 511 - r.
    for (std::size_t row = 0; row < 512; ++row)
        ASSERT_TRUE(std::equal(raw.begin() + (511 - row) * 512, raw.begin() + (512 - row) * 512,
                               bmp.begin() + 1078 + row * 512))
            << "bitmap row " << row;
}

TEST(SaveBmp, ReplacesAnExistingOutputAndRepeatsIdentically)
{
    TempDir dir;
    write_file(dir / "head.raw", distinct_rows());
    write_file(dir / "head.bmp", Bytes{'o', 'l', 'd'});
    auto image = image_of(dir / "head.raw");
    ASSERT_FALSE(image->read_raw().failed());

    ASSERT_FALSE(save(*image).failed());
    // The first save replaces a three-byte file and the second replaces a full bitmap; both must
    // end in the same bytes, with nothing appended or left over.
    const Bytes first = read_file(dir / "head.bmp");
    ASSERT_FALSE(save(*image).failed());

    EXPECT_EQ(first.size(), 263222U);
    EXPECT_EQ(read_file(dir / "head.bmp"), first);
    EXPECT_EQ(image->file_name, dir / "head.raw");
}

TEST(SaveBmp, PathWithSpacesAndNonAsciiLetters)
{
    TempDir dir;
    fs::create_directory(dir / "my scans");
    const std::string source = dir / "my scans/Ünïcødé scan ☃.raw";
    write_file(source, distinct_rows());
    auto image = image_of(source);

    ASSERT_EQ(image->read_raw().kind, Outcome::Kind::ok);
    const Outcome outcome = save(*image);

    EXPECT_EQ(outcome.kind, Outcome::Kind::ok) << outcome.message();
    EXPECT_EQ(read_file(dir / "my scans/Ünïcødé scan ☃.bmp").size(), 263222U);
}

TEST(SaveBmp, NameNearTheLengthLimitConverts)
{
    TempDir dir;
    // Only five bytes remain below the limit, so a temporary name that adds more than that to the
    // output name would make the save fail.
    const std::string stem(246, 'n');  // 250 bytes with ".raw": the limit is 255
    write_file(dir / (stem + ".raw"), distinct_rows());
    auto image = image_of(dir / (stem + ".raw"));
    ASSERT_FALSE(image->read_raw().failed());

    const Outcome outcome = save(*image);

    EXPECT_EQ(outcome.kind, Outcome::Kind::ok) << outcome.message();
    EXPECT_EQ(read_file(dir / (stem + ".bmp")).size(), 263222U);
}

TEST(SaveBmp, NewFileGetsThePermissionsOfAPlainCreate)
{
    TempDir dir;
    write_file(dir / "head.raw", distinct_rows());
    auto image = image_of(dir / "head.raw");
    ASSERT_FALSE(image->read_raw().failed());

    // Two masks show that the mode follows the umask and is not a constant: 022 must give 0644 and
    // 027 must give 0640. A file made by mkstemp would have 0600 in both rounds.
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        fs::remove(dir / "head.bmp");  // a replaced file would keep its own mode
        const mode_t previous = umask(mask);
        const Outcome outcome = save(*image);
        // The umask belongs to the whole process, so it is put back before the ASSERT, which may
        // leave the test.
        umask(previous);
        ASSERT_FALSE(outcome.failed()) << outcome.message();
        struct stat status {};
        ASSERT_EQ(stat((dir / "head.bmp").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

TEST(SaveBmp, RefusesBeforeAnyFileWasNamed)
{
    const RawImage image;
    const Outcome outcome = save(image);
    EXPECT_TRUE(outcome.failed());
    // With no source there is no output path to name, so the message is the bare reason without a
    // path in front.
    EXPECT_EQ(outcome.message(), "no raw image has been opened yet");
}

// Sets up a source whose output is the source itself; returns the source path.
struct SourceCase {
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::string (*make)(const TempDir& dir);
};

void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class SaveBmpOverSource : public testing::TestWithParam<SourceCase> {};

TEST_P(SaveBmpOverSource, RefusesAndLeavesTheSourceIntact)
{
    TempDir dir;
    const std::string source = GetParam().make(dir);
    const Bytes before = read_file(source);
    auto image = image_of(source);
    // Reading such a source is allowed; only the save has to refuse.
    ASSERT_FALSE(image->read_raw().failed());

    const Outcome outcome = save(*image);

    EXPECT_TRUE(outcome.failed());
    EXPECT_NE(outcome.reason.find("source file"), std::string::npos) << outcome.reason;
    EXPECT_EQ(read_file(source), before);
    EXPECT_EQ(dir.names().size(), fs::is_symlink(source) ? 2U : 1U) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SaveBmpOverSource,
    testing::Values(
        SourceCase{"RawFileNamedLikeABitmap",
                   [](const TempDir& dir) {
                       write_file(dir / "x.bmp", distinct_rows());
                       return dir / "x.bmp";
                   }},
        SourceCase{"LinkToItsOwnOutput",
                   [](const TempDir& dir) {
                       write_file(dir / "y.bmp", distinct_rows());
                       // The link target is relative to the link's own folder. The names y.raw and
                       // y.bmp differ, so comparing the path strings alone would not show that
                       // source and output are one file.
                       fs::create_symlink("y.bmp", dir / "y.raw");
                       return dir / "y.raw";
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Restores a resource limit and the file-size signal when it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails
        // with EFBIG instead, which the code under test can report. It is ignored before the limit
        // is lowered.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undoes the constructor in reverse order, so the signal is still ignored for as long as
        // the low limit is in force.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps after another object
    // had changed them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(SaveBmpFailure, DirectoryAtTheOutputPathStaysAndNoTemporaryIsLeft)
{
    TempDir dir;
    write_file(dir / "head.raw", distinct_rows());
    fs::create_directory(dir / "head.bmp");
    // A file inside the folder shows whether the save emptied or replaced it.
    write_file(dir / "head.bmp/keep", Bytes{1, 2, 3});
    auto image = image_of(dir / "head.raw");
    ASSERT_FALSE(image->read_raw().failed());

    const Outcome outcome = save(*image);

    EXPECT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.message(), (dir / "head.bmp") + ": Is a directory");
    EXPECT_EQ(read_file(dir / "head.bmp/keep"), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.names().size(), 2U) << "no temporary file left";
}

// A folder the bitmap cannot go into. The save runs in a child that, as root,
// has become nobody (root would write into the read-only folder), in a test
// folder open to everyone: should the code create the missing folder or
// write anywhere else, it could, and the test would see it.
struct Unreachable {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* raw;  // beside which the bitmap would go
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* reason;
};

class SaveBmpUnreachable : public testing::TestWithParam<Unreachable> {};

TEST_P(SaveBmpUnreachable, IsReportedWithTheOutputPathAndNothingAppears)
{
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    write_file(dir / "file", Bytes{1});
    fs::create_directory(dir / "ro");
    write_file(dir / "ro/head.raw", distinct_rows());
    // The source has to be written before this, since mode 0555 lets a folder be entered and
    // listed but no entry be created in it.
    chmod((dir / "ro").c_str(), 0555);
    auto image = image_of(dir / GetParam().raw);
    // Only the read-only folder really holds a source. In the other cases the save runs on an
    // image that was named but never read, so the error must come from the output path.
    if (fs::exists(image->file_name)) {
        ASSERT_FALSE(image->read_raw().failed());
    }
    // Swaps the last four characters, ".raw", for ".bmp": "gone/head.raw" becomes "gone/head.bmp".
    const std::string bitmap = image->file_name.substr(0, image->file_name.size() - 4) + ".bmp";
    const std::string expected = bitmap + ": " + GetParam().reason;

    const int result = test_support::run_unprivileged([&image, &expected] {
        // The comparison is made in the child and comes back as a number, because a GoogleTest
        // failure recorded there would not reach the parent. The actual message goes to stderr for
        // the same reason.
        const std::string message = save(*image).message();
        if (message == expected)
            return 0;
        std::fprintf(stderr, "the save said: %s\n", message.c_str());
        return 1;
    });

    EXPECT_EQ(result, 0) << "expected: " << expected;
    auto names = dir.names();
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"file", "ro"}));
    EXPECT_EQ(fs::directory_iterator(dir / "ro")->path().filename(), "head.raw");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ro"), fs::directory_iterator()), 1);
    // Deleting an entry needs write permission on its folder, so the folder is opened again for
    // the clean-up. The checks after the save are EXPECTs, so a failure among them still reaches
    // this line.
    chmod((dir / "ro").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Folders, SaveBmpUnreachable,
                         testing::Values(Unreachable{"Missing", "gone/head.raw", "No such file or directory"},
                                         Unreachable{"AFile", "file/head.raw", "Not a directory"},
                                         Unreachable{"ReadOnly", "ro/head.raw", "Permission denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveBmpFailure, FileSizeLimitHitPartWayKeepsTheOldOutput)
{
    TempDir dir;
    write_file(dir / "head.raw", distinct_rows());
    // The old output differs from the new one in length and content, so a partly written file
    // could not pass for it.
    const Bytes old_output(5000, 0xAB);
    write_file(dir / "head.bmp", old_output);
    auto image = image_of(dir / "head.raw");
    ASSERT_FALSE(image->read_raw().failed());

    // Declared outside the block so that it outlives the limit, which must be lifted before the
    // checks run.
    Outcome outcome;
    {
        // The bitmap needs 263222 bytes, so a limit of 100000 lets the write begin and stops it
        // part way.
        const FileSizeLimit limit(100000);
        outcome = save(*image);
    }

    EXPECT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.message(), (dir / "head.bmp") + ": File too large");
    EXPECT_EQ(read_file(dir / "head.bmp"), old_output);
    EXPECT_EQ(dir.names().size(), 2U) << "no temporary file left";
}

}  // namespace
