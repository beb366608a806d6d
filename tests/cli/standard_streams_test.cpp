// SPDX-License-Identifier: MIT
// The built raw2bmp started with standard input, output or error closed, as
// `<&-`, `>&-` or `2>&-` leave it. The files its workers open must not take
// those numbers: its messages would land inside a bitmap, and "-" would read
// another worker's raw file.

#include "tests/support/reference_bmp.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct ClosedCase {
    const char* name;
    int closed;                      // the descriptor closed at start
    std::vector<std::string> options;
    bool dash;                       // "-" amid the files
    std::size_t file_size;           // of each raw file: short ones bring a warning
    int status;
};

void PrintTo(const ClosedCase& c, std::ostream* out)
{
    *out << c.name;
}

class Raw2bmpClosedStream : public testing::TestWithParam<ClosedCase> {};

// Runs raw2bmp on `arguments` with `closed` closed, standard input from
// /dev/null otherwise, and the other two into `out` and `err`. Returns the
// wait status.
int run_with_closed(int closed, const std::vector<std::string>& arguments, const std::string& out,
                    const std::string& err)
{
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv = test_support::argv_of(copy);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int in_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
            dup2(err_fd, 2) < 0)
            _exit(126);
        close(in_fd);
        close(out_fd);
        close(err_fd);
        close(closed);
        execv(RAW2BMP_PATH, argv.data());
        _exit(127);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

TEST_P(Raw2bmpClosedStream, BitmapsHoldOnlyTheirPicturesAndDashReadsNoOtherFile)
{
    const ClosedCase& c = GetParam();
    constexpr int files = 300;
    TempDir dir;
    std::vector<std::string> arguments{RAW2BMP_PATH, "-j", "16", "-s", "32x32"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    std::vector<Bytes> raws;
    for (int i = 0; i < files; ++i) {
        Bytes raw(c.file_size);
        for (std::size_t k = 0; k < raw.size(); ++k)
            raw[k] = static_cast<std::uint8_t>((k * 7 + static_cast<std::size_t>(i)) % 253);
        write_file(dir / ("f" + std::to_string(i) + ".raw"), raw);
        arguments.push_back(dir / ("f" + std::to_string(i) + ".raw"));
        raws.push_back(std::move(raw));
        // Once workers are busy, with many files still to open while it is read.
        if (c.dash && i == 8)
            arguments.emplace_back("-");
    }

    // The workers' timing decides whether a message meets a bitmap: a few
    // runs, each of which must come out right.
    for (int run = 0; run < 4; ++run) {
        const int status = run_with_closed(c.closed, arguments, dir / "out", dir / "err");

        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        for (int i = 0; i < files; ++i) {
            const std::string bitmap = dir / ("f" + std::to_string(i) + ".bmp");
            ASSERT_EQ(read_file(bitmap), test_support::reference_bmp_of_raw(raws[static_cast<std::size_t>(i)], 32, 32))
                << "f" << i << ".bmp, run " << run;
            std::filesystem::remove(bitmap);
        }
        if (c.closed != STDOUT_FILENO) {
            ASSERT_TRUE(read_file(dir / "out").empty()) << "standard output got something, run " << run;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, Raw2bmpClosedStream,
    testing::Values(
        // Every file is short: each has a warning for the closed standard error.
        ClosedCase{"StandardError", STDERR_FILENO, {}, false, 1000, 0},
        // -v lines for a closed standard output: a write error, as cp -v has it.
        ClosedCase{"StandardOutput", STDOUT_FILENO, {"-v"}, false, 1024, 1},
        // "-" amid the files, with standard input closed: it cannot be read.
        ClosedCase{"StandardInput", STDIN_FILENO, {}, true, 1024, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
