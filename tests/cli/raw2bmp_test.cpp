#include "cli/raw2bmp.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::distinct_rows;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result run(const std::vector<std::string>& arguments, const cli::ProgressPolicy& progress = {})
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run_raw2bmp(arguments, out, err, progress);
    return {status, out.str(), err.str()};
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* out_part;
    const char* err_part;
};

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
    if (c.status == 0)
        EXPECT_EQ(result.err, "");
    else
        EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, Raw2bmpUsage,
    testing::Values(UsageCase{"LongHelp", {"--help"}, 0, "Usage: raw2bmp [OPTION]... FILE...", ""},
                    UsageCase{"ShortHelp", {"-h"}, 0, "-q ", ""},
                    UsageCase{"Version", {"--version"}, 0, "raw2bmp " RAW2BMP_VERSION "\n", ""},
                    UsageCase{"UnknownShort", {"-x", "a.raw"}, 2, "", "raw2bmp: unknown option '-x'\nUsage: raw2bmp"},
                    UsageCase{"UnknownInBundle", {"-qz"}, 2, "", "unknown option '-z'"},
                    UsageCase{"UnknownLong", {"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
                    UsageCase{"NoArguments", {}, 2, "", "raw2bmp: no files given\n"},
                    UsageCase{"OnlyOptions", {"-q"}, 2, "", "no files given"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Raw2bmp, ConvertsEveryFileSilentlyWhenAllGoesWell)
{
    TempDir dir;
    write_file(dir / "a.raw", distinct_rows());
    write_file(dir / "b", distinct_rows());

    const Result result = run({dir / "a.raw", dir / "b"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "a.bmp").size(), 263222U);
    EXPECT_EQ(read_file(dir / "b.bmp"), read_file(dir / "a.bmp"));
}

TEST(Raw2bmp, ReportsEachFailureAndGoesOnWithTheRest)
{
    TempDir dir;
    write_file(dir / "a.raw", distinct_rows());
    write_file(dir / "c.raw", distinct_rows());
    std::filesystem::create_directory(dir / "b.raw");

    const Result result = run({dir / "missing.raw", dir / "a.raw", dir / "b.raw", dir / "c.raw"});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "raw2bmp: " + (dir / "missing.raw") + ": No such file or directory\n" +
                              "raw2bmp: " + (dir / "b.raw") + ": Is a directory\n");
    EXPECT_EQ(read_file(dir / "a.bmp").size(), 263222U);
    EXPECT_EQ(read_file(dir / "c.bmp").size(), 263222U);
}

TEST(Raw2bmp, WarnsWithTheActualSizeUnlessQuiet)
{
    TempDir dir;
    write_file(dir / "short.raw", distinct_rows(1000));
    write_file(dir / "long.raw", distinct_rows(300000));

    const Result loud = run({dir / "short.raw", dir / "long.raw"});
    const Result quiet = run({"-q", dir / "short.raw", dir / "long.raw"});

    EXPECT_EQ(loud.status, 0);
    EXPECT_TRUE(contains(loud.err, "raw2bmp: " + (dir / "short.raw") + ": warning: file is 1000 bytes"))
        << loud.err;
    EXPECT_TRUE(contains(loud.err, "raw2bmp: " + (dir / "long.raw") + ": warning: file is 300000 bytes"))
        << loud.err;
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read_file(dir / "short.bmp").size(), 263222U);
    EXPECT_EQ(read_file(dir / "long.bmp").size(), 263222U);
}

TEST(Raw2bmp, DoubleDashEndsTheOptions)
{
    TempDir dir;
    write_file(dir / "-q.raw", distinct_rows());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    const Result as_option = run({"-q.raw"});
    const Result as_file = run({"--", "-q.raw"});
    std::filesystem::current_path(previous);

    EXPECT_EQ(as_option.status, 2);
    EXPECT_EQ(as_file.status, 0) << as_file.err;
    EXPECT_EQ(read_file(dir / "-q.bmp").size(), 263222U);
}

TEST(Raw2bmp, ProgressBarOnlyWhereEnabledAndClearedAtTheEnd)
{
    TempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"1.raw", "2.raw", "3.raw"}) {
        write_file(dir / name, distinct_rows());
        files.push_back(dir / name);
    }
    cli::ProgressPolicy watched;
    watched.enabled = true;
    watched.delay = std::chrono::milliseconds{0};
    watched.interval = std::chrono::milliseconds{0};

    const Result shown = run(files, watched);
    const Result hidden = run(files);

    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(contains(shown.err, "] 1/3")) << shown.err;
    EXPECT_TRUE(contains(shown.err, "] 3/3")) << shown.err;
    EXPECT_TRUE(shown.err.ends_with("\r\033[K")) << "the bar is cleared when done";
    EXPECT_EQ(hidden.err, "");
}

}  // namespace
