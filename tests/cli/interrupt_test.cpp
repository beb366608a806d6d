// SPDX-License-Identifier: MIT
// The built raw2bmp, interrupted in the middle of a batch: it must leave only
// complete bitmaps beside the sources, and end by the signal it got.

#include "tests/support/interrupt.h"
#include "tests/support/reference_bmp.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sstream>

namespace {

using test_support::Bytes;
using test_support::distinct_rows;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr int batch = 300;

TEST(Raw2bmpInterrupted, LeavesOnlySourcesAndCompleteBitmaps)
{
    TempDir dir;
    // Two workers: with more threads than processors, a stop seldom finds
    // one of them with a file open for writing, and a batch is caught too
    // rarely. raw2bmp_limits_test.sh stops and signals a pool of four.
    std::vector<std::string> arguments{RAW2BMP_PATH, "-j", "2"};
    const auto rows = distinct_rows();
    for (int i = 0; i < batch; ++i) {
        write_file(dir / (std::to_string(i) + ".raw"), rows);
        arguments.push_back(dir / (std::to_string(i) + ".raw"));
    }
    const auto expected = test_support::reference_bmp_of_raw(rows);
    std::vector<char*> argv = test_support::argv_of(arguments);
    argv.push_back(nullptr);

    // Caught writing a bitmap the first, second or fourth time. A batch that
    // ends before that, on a busy machine, proves nothing: it runs again. So
    // does one caught only once its last bitmap was named.
    const auto bitmap_count = [&dir] {
        return std::ranges::count_if(dir.names(), [](const std::string& name) { return name.ends_with(".bmp"); });
    };
    for (const int signal_number : {SIGINT, SIGTERM}) {
        for (const int nth : {1, 2, 4}) {
            int status = 0;
            for (int attempt = 0; attempt < 5; ++attempt) {
                for (const auto& name : dir.names())
                    if (name.ends_with(".bmp"))
                        std::filesystem::remove(dir / name);
                status = test_support::interrupt_while_writing([&argv] { execv(RAW2BMP_PATH, argv.data()); },
                                                               signal_number, dir.path(), nth);
                const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                const bool too_late = WIFSIGNALED(status) && bitmap_count() == batch;
                if (!finished && !too_late)
                    break;
            }

            ASSERT_NE(status, -1) << "raw2bmp was never caught writing a bitmap";
            ASSERT_TRUE(WIFSIGNALED(status)) << "the batch finished before the signal; exit " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), signal_number) << "so the shell sees " << 128 + signal_number;
            int bitmaps = 0;
            for (const std::string& name : dir.names()) {
                ASSERT_TRUE(name.ends_with(".raw") || name.ends_with(".bmp"))
                    << name << " left after signal " << signal_number << ", catch " << nth;
                if (name.ends_with(".bmp")) {
                    ++bitmaps;
                    ASSERT_EQ(read_file(dir / name), expected) << name << " is not complete";
                }
            }
            EXPECT_LT(bitmaps, batch);
        }
    }
}

// The other signals whose default ends the process, and the same signal
// twice, as a wrapper that forwards Ctrl-C sends it, on the real program.
TEST(Raw2bmpInterrupted, ByAnyEndingSignalOrTwiceLeavesNoTemporary)
{
    TempDir dir;
    std::vector<std::string> arguments{RAW2BMP_PATH, "-j", "2"};
    const auto rows = distinct_rows();
    const auto expected = test_support::reference_bmp_of_raw(rows);
    for (int i = 0; i < batch; ++i) {
        write_file(dir / (std::to_string(i) + ".raw"), rows);
        // The bitmaps are there: each write replaces one, through a temporary name.
        write_file(dir / (std::to_string(i) + ".bmp"), expected);
        arguments.push_back(dir / (std::to_string(i) + ".raw"));
    }
    std::vector<char*> argv = test_support::argv_of(arguments);
    argv.push_back(nullptr);
    const auto run = [&argv] { execv(RAW2BMP_PATH, argv.data()); };
    const auto only_sources_and_bitmaps = [&dir, &expected](const std::string& what) {
        for (const std::string& name : dir.names()) {
            ASSERT_TRUE(name.ends_with(".raw") || name.ends_with(".bmp")) << name << " left after " << what;
            if (name.ends_with(".bmp")) {
                ASSERT_EQ(read_file(dir / name), expected) << name << " is not complete";
            }
        }
    };

    for (const int signal_number : {SIGQUIT, SIGALRM, SIGUSR1, SIGXCPU}) {
        const int status = test_support::interrupt_while_writing(run, signal_number, dir.path(), 2);
        ASSERT_NE(status, -1) << "raw2bmp was never caught writing a bitmap";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number) << "so the shell sees " << 128 + signal_number;
        only_sources_and_bitmaps("signal " + std::to_string(signal_number));
    }
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const int status = test_support::interrupt_twice_while_naming(run, signal_number, dir.path());
        ASSERT_NE(status, -1) << "raw2bmp was never caught handling a signal with a temporary name";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        only_sources_and_bitmaps("signal " + std::to_string(signal_number) + " twice");
    }
}

// Each image of --frame=all has its -v line out as soon as it is in place:
// an interruption halfway through a file loses none of them.
TEST(Raw2bmpInterrupted, FrameAllHasTheLineOfEveryImageInPlaceOut)
{
    TempDir dir;
    constexpr int images = 300;
    const auto rows = distinct_rows(256 * 256);
    Bytes file;
    for (int k = 0; k < images; ++k)
        file.insert(file.end(), rows.begin(), rows.end());
    write_file(dir / "cine.raw", file);
    const std::string out = dir / "out.txt";
    std::vector<std::string> arguments{RAW2BMP_PATH, "-v", "-j", "1", "-s", "256x256", "--frame=all", dir / "cine.raw"};
    std::vector<char*> argv = test_support::argv_of(arguments);
    argv.push_back(nullptr);
    const auto run = [&argv, &out] {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(3);
        execv(RAW2BMP_PATH, argv.data());
    };

    // Halfway through the file, whatever the load: looks at the same first
    // bitmap may be many on a busy machine.
    const auto bitmaps_in_place = [&dir] {
        return std::ranges::count_if(dir.names(), [](const std::string& name) { return name.ends_with(".bmp"); }) >= 20;
    };
    const int status = test_support::interrupt_while_writing_once(run, SIGINT, dir.path(), bitmaps_in_place);

    ASSERT_NE(status, -1) << "raw2bmp was never caught writing a bitmap";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    std::vector<std::string> bitmaps;
    for (const std::string& name : dir.names())
        if (name.ends_with(".bmp"))
            bitmaps.push_back(name);
    const Bytes text = read_file(out);
    std::istringstream lines(std::string(text.begin(), text.end()));
    int printed = 0;
    for (std::string line; std::getline(lines, line); ++printed) {
        const std::string named = line.substr(line.rfind('/') + 1);
        EXPECT_TRUE(std::ranges::count(bitmaps, named.substr(0, named.size() - 1)) == 1) << line << " is not in place";
    }
    ASSERT_GE(bitmaps.size(), 10U) << "caught too early to tell";
    ASSERT_LT(bitmaps.size(), static_cast<std::size_t>(images));
    // The bitmap being written when the signal came may be in place, its
    // line not yet out.
    EXPECT_GE(printed + 1, static_cast<int>(bitmaps.size())) << printed << " lines for " << bitmaps.size() << " bitmaps";
}

}  // namespace
