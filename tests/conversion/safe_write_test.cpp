// SPDX-License-Identifier: MIT
// The one safe-write function, on both of its roads: unnamed files where the
// file system has them, and hidden temporary names where it does not.

#include "conversion/safe_write.h"
#include "conversion/testing.h"
#include "tests/support/interrupt.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using conversion::Replace;
using test_support::Bytes;
using test_support::distinct_rows;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

int write_bytes(const std::string& target, const Bytes& bytes, Replace replace, conversion::FileId* id = nullptr)
{
    // Two pieces, as a header and pixels would come.
    const iovec pieces[] = {{const_cast<std::uint8_t*>(bytes.data()), 100},
                            {const_cast<std::uint8_t*>(bytes.data()) + 100, bytes.size() - 100}};
    return conversion::write_file_atomically(target, pieces, replace, id);
}

class SafeWrite : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { conversion::testing::use_named_temporaries(GetParam()); }
    void TearDown() override { conversion::testing::use_named_temporaries(false); }
};

TEST_P(SafeWrite, ReplacesWholeAndTellsWhichFileItMade)
{
    TempDir dir;
    write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});
    const Bytes bytes = distinct_rows(5000);
    conversion::FileId id;

    ASSERT_EQ(write_bytes(dir / "out.bmp", bytes, Replace::existing, &id), 0);

    EXPECT_EQ(read_file(dir / "out.bmp"), bytes);
    struct stat status {};
    ASSERT_EQ(stat((dir / "out.bmp").c_str(), &status), 0);
    EXPECT_EQ(id, (conversion::FileId{status.st_dev, status.st_ino}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bmp"}) << "no temporary name is left";
}

TEST_P(SafeWrite, NeverReplaceRefusesAnExistingFileAndLeavesNothing)
{
    TempDir dir;
    write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});

    EXPECT_EQ(write_bytes(dir / "out.bmp", distinct_rows(5000), Replace::never), EEXIST);
    EXPECT_EQ(read_file(dir / "out.bmp"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bmp"});

    EXPECT_EQ(write_bytes(dir / "new.bmp", distinct_rows(5000), Replace::never), 0);
    EXPECT_EQ(read_file(dir / "new.bmp"), distinct_rows(5000));
}

TEST_P(SafeWrite, FailuresNameTheReasonAndLeaveNoTemporary)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "ro");
    chmod((dir / "ro").c_str(), 0555);

    EXPECT_EQ(write_bytes(dir / "gone/out.bmp", distinct_rows(5000), Replace::existing), ENOENT);
    // As root, in a child that has become nobody: root would write anywhere.
    EXPECT_EQ(test_support::run_unprivileged(
                  [&dir] { return write_bytes(dir / "ro/out.bmp", distinct_rows(5000), Replace::existing); }),
              EACCES);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "ro"));
    chmod((dir / "ro").c_str(), 0755);
}

// Interrupts a child that writes one file after another, each time caught
// in the middle of a file, the first, second or fifth time it is caught so.
// The directory then holds complete files only, and the child ends by the
// signal, as the shell expects.
TEST_P(SafeWrite, InterruptionLeavesNothingButCompleteFiles)
{
    const Bytes bytes = distinct_rows(1 << 20);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (const int nth : {1, 2, 5}) {
            TempDir dir;
            const auto write_forever = [&dir, &bytes] {
                for (int i = 0;; ++i)
                    if (write_bytes(dir / ("out" + std::to_string(i % 3) + ".bmp"), bytes, Replace::existing) != 0)
                        _exit(3);
            };
            const int status = test_support::interrupt_while_writing(write_forever, signal_number, dir.path(), nth);

            ASSERT_NE(status, -1) << "the child was never caught writing a file";
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), signal_number);
            for (const std::string& name : dir.names()) {
                EXPECT_TRUE(name == "out0.bmp" || name == "out1.bmp" || name == "out2.bmp")
                    << name << " left after signal " << signal_number << " in file " << nth;
                EXPECT_EQ(read_file(dir / name), bytes) << name;
            }
        }
    }
}

// The permission tests above are worth something as root only if the child
// they run in really lost root's rights: it must be refused where root is not.
TEST(Unprivileged, ChildIsRefusedWhereRootIsNot)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "ro");
    chmod((dir / "ro").c_str(), 0555);
    const std::string probe = dir / "ro/probe";
    const auto create = [&probe] {
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
        }
        return error;
    };

    EXPECT_EQ(test_support::run_unprivileged(create), EACCES) << "the child could write into a read-only folder";
    if (geteuid() == 0) {
        EXPECT_EQ(create(), 0) << "root itself writes there: that is why the child must give it up";
    }
    chmod((dir / "ro").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Roads, SafeWrite, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "UnnamedFile"; });

TEST(WriteAll, WritesEveryPieceInOrderAcrossManyCalls)
{
    TempDir dir;
    // More pieces than one writev takes, some empty.
    Bytes expected;
    std::vector<Bytes> parts;
    for (int i = 0; i < 2500; ++i)
        parts.push_back(Bytes(static_cast<std::size_t>(i % 5), static_cast<std::uint8_t>(i)));
    std::vector<iovec> pieces;
    for (Bytes& part : parts) {
        pieces.push_back({part.data(), part.size()});
        expected.insert(expected.end(), part.begin(), part.end());
    }

    ASSERT_EQ(conversion::write_file_atomically(dir / "many", pieces, Replace::existing), 0);

    EXPECT_EQ(read_file(dir / "many"), expected);
}

}  // namespace
