// SPDX-License-Identifier: MIT
#include "cli/batch.h"
#include "cli/raw2bmp.h"
#include "conversion/bmp.h"
#include "conversion/output_path.h"
#include "tests/support/reference_bmp.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <fcntl.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::distinct_rows;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// A descriptor over memory, for standard input or output.
class MemoryFile {
public:
    // memfd_create gives an anonymous file that exists only in memory. Unlike a pipe it is
    // seekable and has no reader to wait for, so the program can write its whole output before the
    // test looks at it.
    MemoryFile() : fd_(memfd_create("raw2bmp_test", MFD_CLOEXEC)) {}
    // Starts as an empty file through the default constructor, then fills it.
    explicit MemoryFile(const Bytes& bytes) : MemoryFile()
    {
        EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Writing left the position at the end, and a reader starts from the current position, so
        // without this rewind the program would see an empty input.
        lseek(fd_, 0, SEEK_SET);
    }
    ~MemoryFile() { close(fd_); }
    // The destructor closes the descriptor, so a copy would close the same number twice and might
    // hit a file opened in between.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    // The captured bytes as a string, for comparing messages. It goes through contents() and so
    // moves the file position as well.
    [[nodiscard]] std::string text() const
    {
        const Bytes bytes = contents();
        return {bytes.begin(), bytes.end()};
    }
    // Reads the whole file back, whatever the position was. Although const, it leaves the shared
    // position at the end, so a test that wants to know how far the program read must ask for the
    // position first.
    [[nodiscard]] Bytes contents() const
    {
        Bytes bytes(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)));
        // pread takes its own offset, so the seek to the end above doesn't matter here. The check
        // is an EXPECT because a fatal ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(pread(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

private:
    int fd_;
};

// What one run left behind: the exit status and the two output streams, captured separately. How
// the streams interleaved in time is not recorded.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Calls the program's entry point in this process, with memory files as its standard output and
// error. With the default `in` of -1 there is no usable standard input, so a test that reads '-'
// through this helper has to pass a descriptor. The default policy draws no progress bar.
Result run(std::vector<std::string> arguments, const cli::ProgressPolicy& progress = {}, int in = -1)
{
    const std::vector<char*> pointers = test_support::argv_of(arguments);
    const MemoryFile out;
    const MemoryFile err;
    const int status = cli::run_raw2bmp(pointers, {in, out.fd(), err.fd()}, progress);
    return {status, out.text(), err.text()};
}

// An empty `part` is found in any text, which lets a table row leave a stream unspecified with "".
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The bitmap of distinct_rows(), laid out by the tests' own writer.
Bytes reference_bitmap()
{
    return test_support::reference_bmp_of_raw(distinct_rows());
}

// Runs with the current directory set to `dir`.
Result run_in(const TempDir& dir, const std::vector<std::string>& arguments)
{
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    Result result = run(arguments);
    fs::current_path(previous);
    return result;
}

// ---- The command line ----

struct UsageCase {
    // Also becomes the suffix of the generated test's name, so it must be unique in the table and
    // made of letters and digits, as GoogleTest requires.
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Text to be found somewhere in the stream, not the whole of it; "" demands nothing here, and
    // the test body adds the stricter check of the stream that must stay empty.
    const char* out_part;
    const char* err_part;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsageCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

class Raw2bmpUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(Raw2bmpUsage, AnswersWithStatusAndText)
{
    const UsageCase& c = GetParam();
    const Result result = run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(contains(result.out, c.out_part)) << result.out;
    EXPECT_TRUE(contains(result.err, c.err_part)) << result.err;
    // The two streams exclude each other: a successful answer leaves standard error empty, while a
    // usage error prints nothing to standard output and includes the hint about --help.
    if (c.status == 0) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(contains(result.err, "Try 'raw2bmp --help' for more information.\n")) << result.err;
    }
}

// Several rows sit just past a limit: 32769 for a side that may reach 32768, 65 for jobs that may
// reach 64, and 9223372036854775808, one more than the largest signed 64-bit number. The long row
// of nines doesn't fit in 64 bits at all. Others pin down the parsing: a long option may be cut
// short while it stays unique, so --jo works but --o and --fram are ambiguous, and in a bundle
// such as -qj2 the text after the letter that takes a value is that value.
INSTANTIATE_TEST_SUITE_P(
    Options, Raw2bmpUsage,
    testing::Values(
        UsageCase{"LongHelp", {"--help"}, 0, "Usage: raw2bmp [OPTION]... FILE...", ""},
        UsageCase{"ShortHelp", {"-h"}, 0, "-o, --output-dir=DIR", ""},
        UsageCase{"AbbreviatedHelp", {"--he"}, 0, "--no-clobber", ""},
        // As GNU programs print it: the name and version, then the licence.
        UsageCase{"Version", {"--version"}, 0, "raw2bmp " RAW2BMP_VERSION "\nCopyright (C) ", ""},
        UsageCase{"VersionLicence", {"--version"}, 0, "\nLicense MIT: ", ""},
        UsageCase{"VersionWarranty", {"--version"}, 0, "\nThere is NO WARRANTY", ""},
        UsageCase{"UnknownShort", {"-x", "a.raw"}, 2, "", "raw2bmp: unknown option '-x'\nUsage: raw2bmp"},
        UsageCase{"UnknownInBundle", {"-qz"}, 2, "", "unknown option '-z'"},
        UsageCase{"UnknownLong", {"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        UsageCase{"UnknownLongIsQuoted", {"--a\nb"}, 2, "", "unknown option '--a'$'\\n''b'\n"},
        UsageCase{"Ambiguous", {"--o=x", "a"}, 2, "", "option '--o' is ambiguous; possibilities: '--output-dir' '--offset'"},
        UsageCase{"MissingValue", {"a.raw", "-o"}, 2, "", "option '-o' requires an argument"},
        UsageCase{"MissingLongValue", {"a.raw", "--size"}, 2, "", "option '--size' requires an argument"},
        UsageCase{"ValueNotTaken", {"--quiet=yes", "a.raw"}, 2, "", "option '--quiet' takes no argument"},
        UsageCase{"ZeroWidth", {"-s", "0x5", "a"}, 2, "", "invalid size '0x5' for '-s': expected WxH, each from 1 to 32768"},
        UsageCase{"TooHigh", {"--size=5x32769", "a"}, 2, "", "invalid size '5x32769' for '--size'"},
        UsageCase{"NotASize", {"--size", "512", "a"}, 2, "", "invalid size '512' for '--size'"},
        UsageCase{"SignedSize", {"-s+5x5", "a"}, 2, "", "invalid size '+5x5' for '-s'"},
        UsageCase{"TrailingGarbage", {"-s", "5x5y", "a"}, 2, "", "invalid size '5x5y'"},
        UsageCase{"NegativeOffset", {"--offset=-1", "a"}, 2, "", "invalid offset '-1' for '--offset'"},
        UsageCase{"HugeOffset", {"--offset=99999999999999999999", "a"}, 2, "", "invalid offset"},
        UsageCase{"NegativeFrameGap", {"--frame-gap=-1", "a"}, 2, "",
                  "invalid frame gap '-1' for '--frame-gap': expected a whole number of bytes from 0 to "
                  "9223372036854775807\n"},
        UsageCase{"FrameGapPastTheOffsetsBound", {"--frame-gap", "9223372036854775808", "a"}, 2, "",
                  "invalid frame gap '9223372036854775808' for '--frame-gap'"},
        UsageCase{"FramePrefixIsAmbiguous", {"--fram=2", "a"}, 2, "",
                  "option '--fram' is ambiguous; possibilities: '--frame' '--frame-gap'\n"},
        UsageCase{"StandardInputWithOutputDir", {"-o", ".", "-"}, 2, "", "'-' writes to standard output and takes no -o"},
        UsageCase{"StandardInputTwice", {"-", "-"}, 2, "", "'-' may be given only once"},
        UsageCase{"StandardInputVerbose", {"-v", "-"}, 2, "", "-v and '-' would both write to standard output"},
        UsageCase{"NoArguments", {}, 2, "", "raw2bmp: no files given\n"},
        UsageCase{"ZeroJobs", {"-j", "0", "a"}, 2, "", "invalid number of jobs '0' for '-j': expected a whole number from 1 to 64"},
        UsageCase{"TooManyJobs", {"--jobs=65", "a"}, 2, "", "invalid number of jobs '65' for '--jobs'"},
        UsageCase{"JobsNotANumber", {"-jx", "a"}, 2, "", "invalid number of jobs 'x' for '-j'"},
        UsageCase{"AbbreviatedJobsAndHelp", {"--jo=2", "--he"}, 0, "--jobs=N", ""},
        UsageCase{"BundledWithValue", {"-qj2", "-h"}, 0, "Examples:\n  raw2bmp scans/*.raw\n", ""},
        UsageCase{"AmbiguousVer", {"--ver"}, 2, "", "option '--ver' is ambiguous; possibilities: '--version' '--verbose'"},
        UsageCase{"OnlyOptions", {"-q"}, 2, "", "no files given"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Converting ----

TEST(Raw2bmp, ConvertsEveryFileSilentlyWhenAllGoesWell)
{
    TempDir dir;
    write_file(dir / "a.raw", distinct_rows());
    // A name without an extension gains .bmp, where a.raw has its extension replaced.
    write_file(dir / "b", distinct_rows());

    const Result result = run({dir / "a.raw", dir / "b"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // 263222 is 14 bytes of file header, 40 of info header, 256 palette entries of 4 bytes and 512
    // x 512 pixels: 14 + 40 + 1024 + 262144.
    EXPECT_EQ(read_file(dir / "a.bmp").size(), 263222U);
    EXPECT_EQ(read_file(dir / "b.bmp"), read_file(dir / "a.bmp"));
}

TEST(Raw2bmp, BatchReplacesEveryExistingBitmapWhole)
{
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        write_file(dir / (std::to_string(i) + ".raw"), distinct_rows());
        // The old file is longer than the 263222 bytes of a new bitmap, so overwriting it in place
        // without cutting it would leave a tail of 0xEE that the comparison below would catch.
        write_file(dir / (std::to_string(i) + ".bmp"), Bytes(300000, 0xEE));
        files.push_back(dir / (std::to_string(i) + ".raw"));
    }

    const Result result = run(files);

    EXPECT_EQ(result.status, 0) << result.err;
    const Bytes expected = reference_bitmap();
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(read_file(dir / (std::to_string(i) + ".bmp")), expected) << i;
    // 40 sources and 40 bitmaps. A temporary file left behind by a replacement would raise the
    // count.
    EXPECT_EQ(dir.names().size(), 80U) << "nothing else is left";
}

TEST(Raw2bmp, ReportsEachFailureAndGoesOnWithTheRest)
{
    TempDir dir;
    write_file(dir / "a.raw", distinct_rows());
    write_file(dir / "c.raw", distinct_rows());
    // A folder whose name looks like a source. It exists, so it must fail with a different message
    // from the missing file.
    fs::create_directory(dir / "b.raw");

    // Failures and good files alternate, so both bitmaps checked below come after an earlier
    // failure.
    const Result result = run({dir / "missing.raw", dir / "a.raw", dir / "b.raw", dir / "c.raw"});

    // One failed file is enough for status 1, even though the others were converted.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "raw2bmp: " + (dir / "missing.raw") + ": No such file or directory\n" +
                              "raw2bmp: " + (dir / "b.raw") + ": Is a directory\n");
    EXPECT_EQ(read_file(dir / "a.bmp").size(), 263222U);
    EXPECT_EQ(read_file(dir / "c.bmp").size(), 263222U);
}

TEST(Raw2bmp, WarnsWithTheActualSizeUnlessQuiet)
{
    TempDir dir;
    // One file below and one above the 262144 bytes of the default 512 x 512 picture.
    write_file(dir / "short.raw", distinct_rows(1000));
    write_file(dir / "long.raw", distinct_rows(300000));

    const Result loud = run({dir / "short.raw", dir / "long.raw"});
    const Result quiet = run({"-q", dir / "short.raw", dir / "long.raw"});
    const Result long_quiet = run({"--quiet", dir / "short.raw"});

    // A wrong size is only a warning: the status stays 0 and a bitmap is written.
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.err, "raw2bmp: " + (dir / "short.raw") +
                            ": warning: file is 1000 bytes, not 262144; the rest is padded with white\n"
                            "raw2bmp: " + (dir / "long.raw") +
                            ": warning: file is 300000 bytes, not 262144; the bytes past 262144 are ignored\n");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(long_quiet.err, "");
    // Padding and cutting both end in a full 512 x 512 picture, so the two bitmaps have the same
    // size although the sources don't.
    EXPECT_EQ(read_file(dir / "short.bmp").size(), 263222U);
    EXPECT_EQ(read_file(dir / "long.bmp").size(), 263222U);
}

// A FIFO has no size to quote: its long-file warning says so rather than
// giving a size that was never read.
TEST(Raw2bmp, LongFileOfUnknownSizeSaysLongerThan)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.raw").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until something opens it for reading. The writer therefore
    // needs a thread of its own, or the test would hang before run() could open the other end.
    std::thread feeder([&dir] { write_file(dir / "pipe.raw", distinct_rows(300000)); });

    const Result result = run({dir / "pipe.raw"});
    feeder.join();

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "raw2bmp: " + (dir / "pipe.raw") +
                              ": warning: file is longer than 262144 bytes; the bytes past 262144 are ignored\n");
    // The first 262144 bytes of the longer pattern are those of the default one, so the bitmap
    // must match the ordinary reference.
    EXPECT_EQ(read_file(dir / "pipe.bmp"), reference_bitmap());
}

// The file name itself starts with a dash, which needs run_in(): joined to the temporary folder it
// would start with a path and never be taken for an option.
TEST(Raw2bmp, DoubleDashEndsTheOptions)
{
    TempDir dir;
    write_file(dir / "-q.raw", distinct_rows());

    // Read as a bundle of short options: -q is known, but the '.' after it is not, hence the usage
    // status 2.
    const Result as_option = run_in(dir, {"-q.raw"});
    const Result as_file = run_in(dir, {"--", "-q.raw"});

    EXPECT_EQ(as_option.status, 2);
    EXPECT_EQ(as_file.status, 0) << as_file.err;
    EXPECT_EQ(read_file(dir / "-q.bmp").size(), 263222U);
}

namespace {

// Three raw files in `dir`.
std::vector<std::string> three_raw_files(const TempDir& dir)
{
    std::vector<std::string> files;
    for (const char* name : {"1.raw", "2.raw", "3.raw"}) {
        write_file(dir / name, distinct_rows());
        files.push_back(dir / name);
    }
    return files;
}

// A bar drawn from the start, at most every `interval`.
cli::ProgressPolicy watched_every(std::chrono::milliseconds interval)
{
    cli::ProgressPolicy watched;
    watched.enabled = true;
    // With no delay even a batch that finishes in a few milliseconds gets its bar drawn.
    watched.delay = std::chrono::milliseconds{0};
    watched.interval = interval;
    return watched;
}

}  // namespace

TEST(Raw2bmp, ProgressBarOnlyWhereEnabledAndClearedAtTheEnd)
{
    TempDir dir;
    const std::vector<std::string> files = three_raw_files(dir);

    const Result shown = run(files, watched_every(std::chrono::milliseconds{0}));
    // The same files again under the default policy, which shows that the bar depends on the
    // policy and not on the batch.
    const Result hidden = run(files);

    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(contains(shown.err, "] 1/3")) << shown.err;
    EXPECT_TRUE(contains(shown.err, "] 3/3")) << shown.err;
    // A carriage return to the start of the line, then the terminal sequence that erases from the
    // cursor to the end of it.
    EXPECT_TRUE(shown.err.ends_with("\r\033[K")) << "the bar is cleared when done";
    EXPECT_EQ(hidden.err, "");
}

// A file named again converts once, and counts once: the bar of 3 files
// named twice ends at 3/3, drawn however soon after the draw before it.
TEST(Raw2bmp, ProgressBarCountsEachFileOnceAndReachesItsEnd)
{
    TempDir dir;
    const std::vector<std::string> files = three_raw_files(dir);
    // Six arguments but three distinct files, so a bar that counted arguments would show a total
    // of 6.
    const std::vector<std::string> twice = {files[0], files[1], files[2], files[0], files[1], files[2]};
    struct Case {
        const char* what;
        std::chrono::milliseconds interval;
    };
    // With an interval of an hour no second draw falls due during the run. Seeing 3/3 in that case
    // means the last draw ignores the interval.
    for (const Case& c : {Case{"drawn at every file", std::chrono::milliseconds{0}},
                          Case{"drawn once, then at the end", std::chrono::hours{1}}}) {
        const Result shown = run(twice, watched_every(c.interval));

        EXPECT_EQ(shown.status, 0) << c.what;
        EXPECT_FALSE(contains(shown.err, "/6")) << c.what << ": " << shown.err;
        EXPECT_TRUE(contains(shown.err, "] 1/3")) << c.what << ": " << shown.err;
        // Stricter than finding 3/3 somewhere: the full count must be the last thing drawn before
        // the bar is cleared.
        EXPECT_TRUE(shown.err.ends_with("] 3/3\r\033[K")) << c.what << ": " << shown.err;
    }
}

// With --frame=all each image is a bitmap of its own, and the bar counts
// them: one long file shows its progress too.
TEST(Raw2bmp, ProgressBarCountsTheImagesOfFrameAll)
{
    TempDir dir;
    write_file(dir / "cine.raw", Bytes(5 * 4, 9));  // five 2 x 2 images
    cli::ProgressPolicy watched;
    watched.enabled = true;
    watched.delay = std::chrono::milliseconds{0};
    watched.interval = std::chrono::milliseconds{0};

    // One argument gives a total of 5, because 20 bytes hold five images of 4 bytes.
    const Result shown = run({"-s", "2x2", "--frame=all", dir / "cine.raw"}, watched);

    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(contains(shown.err, "] 1/5")) << shown.err;
    EXPECT_TRUE(contains(shown.err, "] 5/5")) << shown.err;
}

// The images of one file are shared among the workers; their -v lines and
// warnings still come in the order of the images, each in its place.
TEST(Raw2bmp, FrameAllOnManyWorkersTellsTheImagesInOrder)
{
    TempDir dir;
    // 100 images of 8 x 8, the last one short.
    write_file(dir / "cine.raw", Bytes(99 * 64 + 10, 9));
    std::string expected_out;
    for (int k = 1; k <= 100; ++k) {
        // Numbers are padded with zeros to the width of the largest, here three digits: 7 becomes
        // 007, 42 becomes 042 and 100 stays as it is.
        const std::string number = (k < 10 ? "00" : k < 100 ? "0" : "") + std::to_string(k);
        expected_out += "'" + (dir / "cine.raw") + "' -> '" + (dir / ("cine-" + number + ".bmp")) + "'\n";
    }
    // One worker gives the natural order; with 4 and 16 the images may finish out of turn, yet the
    // text must be identical.
    for (const char* jobs : {"1", "4", "16"}) {
        const Result result = run({"-v", "-j", jobs, "-s", "8x8", "--frame=all", dir / "cine.raw"});
        EXPECT_EQ(result.status, 0) << jobs;
        EXPECT_EQ(result.out, expected_out) << "-j " << jobs;
        EXPECT_EQ(result.err, "raw2bmp: " + (dir / "cine.raw") +
                                  ": warning: image 100: file is 6346 bytes, not 6400; the rest is padded with white\n")
            << "-j " << jobs;
    }
}

// ---- Names in messages ----

TEST(Raw2bmp, NamesThatCouldForgeMessagesAreQuoted)
{
    TempDir dir;
    // The first name holds a line break that would start a second, invented message. The second
    // holds a terminal control sequence, and the third is empty and would otherwise vanish from
    // its message. None of them exists, so each name reaches an error line.
    const Result result = run_in(dir, {"a\nraw2bmp: b.raw", "\033]0;owned\a.raw", ""});

    EXPECT_EQ(result.status, 1);
    // Control characters are shown as escapes inside $'...' and the ordinary text around them in
    // plain quotes, as a shell would accept it, so each message stays on one line.
    EXPECT_EQ(result.err, "raw2bmp: 'a'$'\\n''raw2bmp: b.raw': No such file or directory\n"
                          "raw2bmp: $'\\033'']0;owned'$'\\a''.raw': No such file or directory\n"
                          "raw2bmp: '': No such file or directory\n");
}

// ---- Outputs that would collide ----

TEST(Raw2bmp, SecondSourceForTheSameOutputIsRefused)
{
    TempDir dir;
    write_file(dir / "scan.raw", distinct_rows());
    // Filled with a constant, unlike scan.raw, so the content of scan.bmp tells which of the two
    // sources it came from.
    write_file(dir / "scan.dat", Bytes(conversion::raw_size, 7));

    const Result result = run_in(dir, {"scan.raw", "scan.dat"});

    EXPECT_EQ(result.status, 1);
    // The message names both the bitmap and the source that took it first. The earlier argument
    // wins.
    EXPECT_EQ(result.err, "raw2bmp: scan.dat: scan.bmp was already written from scan.raw in this run\n");
    EXPECT_EQ(read_file(dir / "scan.bmp"), reference_bitmap()) << "the first bitmap stays";
}

TEST(Raw2bmp, SameNameFromTwoFoldersIntoOneOutputDirIsRefused)
{
    TempDir dir;
    for (const char* folder : {"a", "b", "out"})
        fs::create_directory(dir / folder);
    write_file(dir / "a/scan.raw", distinct_rows());
    write_file(dir / "b/scan.raw", Bytes(conversion::raw_size, 7));

    // The output folder drops the folder part of each source, so a/scan.raw and b/scan.raw both
    // become out/scan.bmp.
    const Result result = run_in(dir, {"-o", "out", "a/scan.raw", "b/scan.raw"});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "raw2bmp: b/scan.raw: out/scan.bmp was already written from a/scan.raw in this run\n");
    EXPECT_EQ(read_file(dir / "out/scan.bmp"), reference_bitmap());
}

TEST(Raw2bmp, SameFileGivenTwiceConvertsOnceSilently)
{
    TempDir dir;
    write_file(dir / "scan.raw", distinct_rows());
    // This folder has to exist for sub/../scan.raw to resolve to the file.
    fs::create_directory(dir / "sub");

    // Three spellings of one file. The comparison must go by the file they lead to, not by their
    // text, or the second would be refused as a collision.
    const Result result = run_in(dir, {"-v", "scan.raw", "./scan.raw", "sub/../scan.raw"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // One line, with the name as it was first given.
    EXPECT_EQ(result.out, "'scan.raw' -> 'scan.bmp'\n");
    EXPECT_EQ(read_file(dir / "scan.bmp"), reference_bitmap());
}

// ---- Options ----

TEST(Raw2bmp, OutputDirTakesTheLastComponentsName)
{
    TempDir dir;
    fs::create_directories(dir / "in/deep");
    fs::create_directory(dir / "out");
    write_file(dir / "in/deep/head.raw", distinct_rows());
    // A leading dot starts a hidden name and not an extension, so nothing is cut off and the
    // bitmap is called .raw.bmp.
    write_file(dir / "in/.raw", distinct_rows());

    const Result result = run({"--output-dir", dir / "out", dir / "in/deep/head.raw", dir / "in/.raw"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "out/head.bmp"), reference_bitmap());
    EXPECT_EQ(read_file(dir / "out/.raw.bmp"), reference_bitmap());
    // With an output folder nothing is written beside the source.
    EXPECT_FALSE(fs::exists(dir / "in/deep/head.bmp"));
}

TEST(Raw2bmp, OutputDirMustExistAndStillNeverOverwritesTheSource)
{
    TempDir dir;
    // A raw file that already ends in .bmp: its bitmap would have the same name, so writing to its
    // own folder would destroy it.
    write_file(dir / "x.bmp", distinct_rows());
    const Bytes source = read_file(dir / "x.bmp");

    const Result missing = run({"-o", dir / "nowhere", dir / "x.bmp"});
    // The value is joined to -o without a space, and the folder is the one the source lives in.
    // Naming it explicitly must not get round the protection of the source.
    const Result onto_source = run({"-o" + dir.path().string(), dir / "x.bmp"});

    EXPECT_EQ(missing.status, 1);
    // The complaint is about the folder, not about the source that would have gone there.
    EXPECT_EQ(missing.err, "raw2bmp: output folder " + (dir / "nowhere") + ": No such file or directory\n");
    EXPECT_EQ(onto_source.status, 1);
    EXPECT_EQ(onto_source.err,
              "raw2bmp: " + (dir / "x.bmp") + ": this is the source file itself; it will not be overwritten\n");
    EXPECT_EQ(read_file(dir / "x.bmp"), source);
}

TEST(Raw2bmp, NoClobberLeavesAnExistingFileAndSaysSo)
{
    TempDir dir;
    write_file(dir / "a.raw", distinct_rows());
    write_file(dir / "b.raw", distinct_rows());
    // Three bytes that no bitmap could be mistaken for, so any replacement shows.
    write_file(dir / "a.bmp", Bytes{'o', 'l', 'd'});

    // a.bmp exists and is kept, while b.bmp doesn't and is written: the skip concerns one file and
    // not the batch.
    const Result result = run_in(dir, {"-n", "a.raw", "b.raw"});
    const Result quiet = run_in(dir, {"--no-clobber", "-q", "a.raw"});

    // Leaving a file alone as asked is not a failure, so the status is 0; -q hides the notice as
    // well.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "raw2bmp: a.raw: a.bmp already exists; not replaced\n");
    EXPECT_EQ(read_file(dir / "a.bmp"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(read_file(dir / "b.bmp"), reference_bitmap());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(Raw2bmp, VerboseNamesEachBitmapWrittenAsCpDoes)
{
    TempDir dir;
    write_file(dir / "a.raw", distinct_rows());
    write_file(dir / "it's.raw", distinct_rows());
    write_file(dir / "bad", Bytes{});
    fs::create_directory(dir / "dir.raw");

    const Result result = run_in(dir, {"--verbose", "a.raw", "dir.raw", "it's.raw"});

    EXPECT_EQ(result.status, 1);
    // The folder fails and so gets no line here. A name with an apostrophe is put in double
    // quotes, where single ones would end too early.
    EXPECT_EQ(result.out, "'a.raw' -> 'a.bmp'\n\"it's.raw\" -> \"it's.bmp\"\n");
}

TEST(Raw2bmp, StandardInputToStandardOutputMatchesTheFileRoad)
{
    const MemoryFile in(distinct_rows());
    const MemoryFile out;
    const MemoryFile err;
    // The entry point takes pointers to char that are not const, so the argument must live in a
    // writable string and not in a literal. The array starts with the first argument; no program
    // name comes before it.
    std::string dash = "-";
    char* arguments[] = {dash.data()};

    const int status = cli::run_raw2bmp(arguments, {in.fd(), out.fd(), err.fd()}, {});

    EXPECT_EQ(status, 0) << err.text();
    // The same bytes as a conversion from file to file, with nothing else mixed into standard
    // output.
    EXPECT_EQ(out.contents(), reference_bitmap());
}

TEST(Raw2bmp, RefusesToWriteABitmapToATerminal)
{
    int controller = -1;
    int terminal = -1;
    // A pseudo-terminal counts as a real terminal to the program, so the test also works where
    // none is attached.
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    const MemoryFile in(distinct_rows());
    const MemoryFile err;
    std::string dash = "-";
    char* arguments[] = {dash.data()};

    const int status = cli::run_raw2bmp(arguments, {in.fd(), terminal, err.fd()}, {});
    close(terminal);
    close(controller);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.text(), "raw2bmp: -: will not write a bitmap to a terminal; redirect standard output\n");
}

TEST(Raw2bmp, AFileNamedDashIsGivenAsDotSlash)
{
    TempDir dir;
    write_file(dir / "-", distinct_rows());

    // The bare '-' would mean standard input; with ./ in front it is an ordinary path.
    const Result result = run_in(dir, {"./-"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "-.bmp"), reference_bitmap());
}

// ---- Other geometries ----

struct GeometryCase {
    const char* name;
    std::vector<std::string> options;
    // Width, height and offset repeat in numbers what `options` says in text. The expected bitmap
    // is built from them without parsing, so the two must be kept in step.
    std::size_t width;
    std::size_t height;
    std::size_t offset;
};

// As for UsageCase, this must stay beside its type for GoogleTest to find it.
void PrintTo(const GeometryCase& c, std::ostream* out)
{
    *out << c.name;
}

class Raw2bmpGeometry : public testing::TestWithParam<GeometryCase> {};

// The rows come out bottom-up, each padded with zeros to a multiple of 4.
TEST_P(Raw2bmpGeometry, WritesEachRowBottomUpWithItsPadding)
{
    const GeometryCase& c = GetParam();
    TempDir dir;
    // The file has exactly the bytes that the offset and the picture need, so a size warning would
    // be an error too; the test expects empty standard error.
    const Bytes raw = distinct_rows(c.offset + c.width * c.height);
    write_file(dir / "image.raw", raw);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(dir / "image.raw");

    const Result result = run(arguments);

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "image.bmp"), test_support::reference_bmp_of_raw(raw, c.width, c.height, c.offset));
}

// The widths try the padding: 513 is filled up to 516, 7 to 8 and 1 to 4, while 512, 256, 64 and
// 32768 need none. The two long shapes use the largest side allowed, and 4097 is an offset one
// past a multiple of 4096.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Raw2bmpGeometry,
    testing::Values(GeometryCase{"Default", {}, 512, 512, 0},
                    GeometryCase{"Square256", {"-s", "256x256"}, 256, 256, 0},
                    GeometryCase{"OnePixel", {"--size=1x1"}, 1, 1, 0},
                    GeometryCase{"PaddedRows", {"-s513x2"}, 513, 2, 0},
                    GeometryCase{"WidestRow", {"--size", "32768x1"}, 32768, 1, 0},
                    GeometryCase{"TallestColumn", {"-s", "1x32768"}, 1, 32768, 0},
                    GeometryCase{"Offset", {"--offset=100", "-s", "7x5"}, 7, 5, 100},
                    GeometryCase{"PageOffset", {"--offset", "4097", "-s", "64x64"}, 64, 64, 4097}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Raw2bmp, OffsetPastTheEndGivesAWhitePictureWithAWarning)
{
    TempDir dir;
    // Ten black bytes, fewer than the offset. If one of them reached the picture it would stand
    // out against the expected white.
    write_file(dir / "tiny.raw", Bytes(10, 0));

    const Result result = run({"--offset=100", "-s", "2x2", dir / "tiny.raw"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "raw2bmp: " + (dir / "tiny.raw") +
                              ": warning: file is 10 bytes, with nothing after offset 100; the picture is all white\n");
    // Four white pixels, 255 each, laid out as 2 x 2.
    EXPECT_EQ(read_file(dir / "tiny.bmp"), test_support::reference_bmp(Bytes(4, 255), 2, 2));
}

}  // namespace

namespace {

// ---- A pool of workers ----

// A batch with every kind of outcome, in an order that a pool finishing out
// of turn would scramble.
struct MixedBatch {
    TempDir dir;
    // The arguments in the order they are given to the program, which is also the order its
    // messages must follow.
    std::vector<std::string> files;

    // Six kinds of source repeat four times: whole, short, missing, long, filled with one value,
    // and one with another extension. The folder, the collision and the repeated file come last. A
    // missing source is still listed in `files`.
    MixedBatch()
    {
        fs::create_directory(dir / "folder.raw");
        for (int i = 0; i < 24; ++i) {
            const std::string name = std::to_string(i);
            switch (i % 6) {
            case 0: write_file(dir / (name + ".raw"), distinct_rows()); break;
            // The length differs each time, 1001, 1007, 1013 and 1019, so the warnings can be told
            // apart.
            case 1: write_file(dir / (name + ".raw"), distinct_rows(1000 + static_cast<std::size_t>(i))); break;
            case 2: break;  // missing
            case 3: write_file(dir / (name + ".raw"), distinct_rows(300000)); break;
            // The fill value is the index, so a bitmap written under the wrong number would be
            // noticed.
            case 4: write_file(dir / (name + ".raw"), Bytes(conversion::raw_size, static_cast<std::uint8_t>(i))); break;
            default: write_file(dir / (name + ".dat"), distinct_rows()); break;  // collides with name.raw below
            }
            files.push_back(dir / (name + (i % 6 == 5 ? ".dat" : ".raw")));
        }
        files.push_back(dir / "folder.raw");
        files.push_back(dir / "5.raw");  // the output of 5.dat, once more
        write_file(dir / "5.raw", distinct_rows());
        // 0.raw was converted at the start, so this adds neither a message nor another bitmap.
        files.push_back(dir / "0.raw");  // the same file again
    }

    // One entry per index, so that a position in the vector is the number in the name. The four
    // missing sources have no bitmap, and their entries come back empty.
    [[nodiscard]] std::vector<Bytes> bitmaps() const
    {
        std::vector<Bytes> all;
        for (int i = 0; i < 24; ++i)
            all.push_back(read_file(dir / (std::to_string(i) + ".bmp")));
        return all;
    }
    // Removing a file that isn't there is no error for fs::remove, so the gaps of the missing
    // sources need no special case.
    void remove_bitmaps() const
    {
        for (int i = 0; i < 24; ++i)
            fs::remove(dir / (std::to_string(i) + ".bmp"));
    }
};

TEST(Raw2bmpJobs, AnyNumberOfWorkersGivesTheSameBitmapsAndTheSameMessagesInOrder)
{
    MixedBatch batch;
    std::vector<Result> results;
    std::vector<std::vector<Bytes>> bitmaps;
    for (const char* jobs : {"1", "2", "4"}) {
        std::vector<std::string> arguments{"-v", "-j", jobs};
        arguments.insert(arguments.end(), batch.files.begin(), batch.files.end());
        results.push_back(run(arguments));
        bitmaps.push_back(batch.bitmaps());
        // Without this the next run could write nothing and still pass on the bitmaps of the run
        // before.
        batch.remove_bitmaps();
    }

    const Result& one = results.front();
    EXPECT_EQ(one.status, 1);
    // In the order of the arguments: a short file, a missing one, a long one,
    // a collision, and so on round the cycle.
    const std::string d = batch.dir.path().string() + "/";
    // Files 0, 4, 5 and 6 convert without a message, so the warning of 7 follows directly on that
    // of 3.
    EXPECT_TRUE(one.err.starts_with(
        "raw2bmp: " + d + "1.raw: warning: file is 1001 bytes, not 262144; the rest is padded with white\n"
        "raw2bmp: " + d + "2.raw: No such file or directory\n"
        "raw2bmp: " + d + "3.raw: warning: file is 300000 bytes, not 262144; the bytes past 262144 are ignored\n"
        "raw2bmp: " + d + "7.raw: warning: file is 1007 bytes"))
        << one.err;
    // The repeated 0.raw comes after this in the arguments, so ending here also shows that it
    // stayed silent.
    EXPECT_TRUE(one.err.ends_with("raw2bmp: " + d + "folder.raw: Is a directory\n"
                                  "raw2bmp: " + d + "5.raw: " + d + "5.bmp was already written from " + d +
                                  "5.dat in this run\n"))
        << one.err;
    // The line of 3.raw follows that of 1.raw because the missing 2.raw wrote nothing.
    EXPECT_TRUE(one.out.starts_with("'" + d + "0.raw' -> '" + d + "0.bmp'\n'" + d + "1.raw' -> '" + d + "1.bmp'\n'" +
                                    d + "3.raw' -> '" + d + "3.bmp'\n"))
        << one.out;
    // The single worker's results are the standard, and the runs with 2 and 4 must equal them to
    // the byte.
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].status, one.status) << i;
        EXPECT_EQ(results[i].err, one.err) << i;
        EXPECT_EQ(results[i].out, one.out) << i;
        EXPECT_EQ(bitmaps[i], bitmaps.front()) << i;
    }
    EXPECT_EQ(bitmaps.front()[0], reference_bitmap());
    EXPECT_TRUE(bitmaps.front()[2].empty()) << "a missing source writes nothing";
}

// ---- Standard input and output ----

TEST(Raw2bmpStandardInput, RefusesWhenStandardOutputIsTheSameFile)
{
    const MemoryFile both(distinct_rows());
    const MemoryFile err;
    std::string dash = "-";
    char* arguments[] = {dash.data()};

    // One descriptor serves as both input and output, so a bitmap written there would overwrite
    // the image while it was being read.
    const int status = cli::run_raw2bmp(arguments, {both.fd(), both.fd(), err.fd()}, {});

    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.text(), "raw2bmp: -: input file is output file\n");
    EXPECT_EQ(both.contents(), distinct_rows()) << "the input is untouched";
}

// Neither end may be a terminal, and both are checked before a byte is read.
TEST(Raw2bmpStandardInput, RefusesATerminalOnEitherSideBeforeReading)
{
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    const MemoryFile in(distinct_rows());
    const MemoryFile out;
    // A separate error file for each run, so that each message can be compared whole.
    const MemoryFile err_out;
    const MemoryFile err_in;
    std::string dash = "-";
    char* arguments[] = {dash.data()};

    const int to_terminal = cli::run_raw2bmp(arguments, {in.fd(), terminal, err_out.fd()}, {});
    // Asks for the position without moving it. Zero means that nothing was consumed, and it must
    // be asked before contents() could move it.
    const off_t read_to_terminal = lseek(in.fd(), 0, SEEK_CUR);
    // Without the refusal a read from this terminal would wait for typing that never comes.
    const int from_terminal = cli::run_raw2bmp(arguments, {terminal, out.fd(), err_in.fd()}, {});
    close(terminal);
    close(controller);

    EXPECT_EQ(to_terminal, 1);
    EXPECT_EQ(err_out.text(), "raw2bmp: -: will not write a bitmap to a terminal; redirect standard output\n");
    EXPECT_EQ(read_to_terminal, 0) << "standard input was read before refusing";
    EXPECT_EQ(from_terminal, 1);
    EXPECT_EQ(err_in.text(), "raw2bmp: -: will not read a raw image from a terminal; redirect standard input\n");
    EXPECT_EQ(out.contents(), Bytes{});
}

// The offset counts from where standard input stands, seekable or not.
TEST(Raw2bmpStandardInput, OffsetCountsFromTheCurrentPosition)
{
    const Bytes bytes = distinct_rows(200);
    // Position 100 plus offset 10 makes 110 the first pixel. The 2 x 2 picture is bytes 110 to
    // 113; the lower row, 112 and 113, is stored first, and each row of 2 is padded with zeros to
    // 4.
    const Bytes expected{bytes[112], bytes[113], 0, 0, bytes[110], bytes[111], 0, 0};

    const MemoryFile file(bytes);
    ASSERT_EQ(lseek(file.fd(), 100, SEEK_SET), 100);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // 200 bytes fit in the pipe's buffer, so this write doesn't wait for a reader.
    ASSERT_EQ(write(pipe_ends[1], bytes.data(), bytes.size()), 200);
    // With the last writing end closed, a reader that goes past the data gets an end of file
    // instead of waiting.
    close(pipe_ends[1]);
    std::array<std::uint8_t, 100> ahead{};
    // A pipe can't seek, so 100 bytes are read off to bring it to the same place as the file.
    ASSERT_EQ(read(pipe_ends[0], ahead.data(), ahead.size()), 100);

    for (const int in : {file.fd(), pipe_ends[0]}) {
        const Result result = run({"-s", "2x2", "--offset=10", "-q", "-"}, {}, in);
        ASSERT_EQ(result.status, 0) << result.err;
        // The pixels start at 1078, after 14 bytes of file header, 40 of info header and 1024 of
        // palette.
        EXPECT_EQ(Bytes(result.out.begin() + 1078, result.out.end()), expected) << "input " << in;
    }
    close(pipe_ends[0]);
}

// ---- Offsets past the end ----

// An offset that no file system can seek to is past the end on all of them.
TEST(Raw2bmpOffset, HugeOffsetIsPastTheEndEverywhere)
{
    // Just 807 below the largest signed 64-bit number, so it is still accepted as an option value.
    constexpr const char* huge = "9223372036854775000";
    const std::string warning = ": warning: file is 50 bytes, with nothing after offset 9223372036854775000; the "
                                "picture is all white\n";
    TempDir disk;
    write_file(disk / "a.raw", distinct_rows(50));
    std::vector<std::string> sources{disk / "a.raw"};
    if (fs::is_directory("/dev/shm")) {  // tmpfs
        // This file lies outside the temporary folder. The process id keeps test programs running
        // at the same time from sharing it, and it must be removed by hand at the end.
        sources.push_back("/dev/shm/raw2bmp_test_" + std::to_string(getpid()) + ".raw");
        write_file(sources.back(), distinct_rows(50));
    }
    for (const std::string& source : sources) {
        const Result result = run({"--offset", huge, "-s", "2x2", source});
        EXPECT_EQ(result.status, 0) << source;
        EXPECT_EQ(result.err, "raw2bmp: " + source + warning);
        const std::string bitmap = conversion::output_path(source);
        const Bytes bmp = read_file(bitmap);
        // Two rows of two white pixels, each padded with two zeros.
        EXPECT_EQ(Bytes(bmp.begin() + 1078, bmp.end()), (Bytes{255, 255, 0, 0, 255, 255, 0, 0})) << source;
    }
    const MemoryFile memory(distinct_rows(50));
    const Result piped = run({"--offset", huge, "-s", "2x2", "-"}, {}, memory.fd());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "raw2bmp: -" + warning);
    // A second source exists only if /dev/shm was there; otherwise the temporary folder holds
    // everything.
    if (sources.size() > 1) {
        fs::remove(sources.back());
        fs::remove(conversion::output_path(sources.back()));
    }
}

// ---- Decided before reading ----

TEST(Raw2bmp, RefusalsAndSkipsComeBeforeAnySizeWarning)
{
    TempDir dir;
    fs::create_directory(dir / "scans");
    // Both sources are 1000 bytes, short enough for a size warning. The exact messages below show
    // that the refusal and the skip are decided first.
    write_file(dir / "scans/head.bmp", distinct_rows(1000));
    write_file(dir / "short.raw", distinct_rows(1000));
    write_file(dir / "short.bmp", Bytes{'o', 'l', 'd'});

    const Result source_itself = run_in(dir, {"scans/head.bmp"});
    const Result kept = run_in(dir, {"-n", "short.raw"});
    const Result folder = run_in(dir, {"scans/"});

    EXPECT_EQ(source_itself.status, 1);
    EXPECT_EQ(source_itself.err, "raw2bmp: scans/head.bmp: this is the source file itself; it will not be overwritten\n");
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "raw2bmp: short.raw: short.bmp already exists; not replaced\n");
    EXPECT_EQ(read_file(dir / "short.bmp"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "raw2bmp: scans/: Is a directory\n");
    // The name that replacing the extension of an empty last component would have produced.
    EXPECT_FALSE(fs::exists(dir / "scans/.bmp"));
}

// ---- What a replaced bitmap keeps ----

TEST(Raw2bmp, ReplacedBitmapKeepsItsPermissionBits)
{
    TempDir dir;
    write_file(dir / "a.raw", distinct_rows());
    write_file(dir / "b.raw", distinct_rows());
    write_file(dir / "a.bmp", Bytes{'o', 'l', 'd'});
    write_file(dir / "b.bmp", Bytes{'o', 'l', 'd'});
    // The two modes differ, so with two workers a mode given to the wrong bitmap would show.
    ASSERT_EQ(chmod((dir / "a.bmp").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir / "b.bmp").c_str(), 0640), 0);

    const Result result = run({"-j", "2", dir / "a.raw", dir / "b.raw"});

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "a.bmp"), reference_bitmap());
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(stat((dir / "a.bmp").c_str(), &a), 0);
    ASSERT_EQ(stat((dir / "b.bmp").c_str(), &b), 0);
    // The mask drops the bits for the file type and keeps the permissions, together with the
    // set-id and sticky bits.
    EXPECT_EQ(a.st_mode & 07777, 0600U);
    EXPECT_EQ(b.st_mode & 07777, 0640U);
}

}  // namespace
