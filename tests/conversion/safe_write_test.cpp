// SPDX-License-Identifier: MIT
// The one safe-write function, both ways it writes: unnamed files where the
// file system has them, and hidden temporary names where it does not.

#include "conversion/program_start.h"
#include "conversion/safe_write.h"
#include "conversion/testing.h"
#include "tests/support/interrupt.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>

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

// The work of a child that the interruption tests stop: with the signal
// handlers in place, it replaces out0.bmp, out1.bmp and out2.bmp in `dir`
// in turn, for ever.
std::function<void()> replace_three_files_for_ever(const TempDir& dir, const Bytes& bytes)
{
    return [&dir, &bytes] {
        conversion::remove_temporary_files_on_signals();
        for (int i = 0;; ++i)
            if (write_bytes(dir / ("out" + std::to_string(i % 3) + ".bmp"), bytes, Replace::existing) != 0)
                _exit(3);
    };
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
            const auto write_forever = replace_three_files_for_ever(dir, bytes);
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

// Every other signal whose default ends the process, as a soft `ulimit -t`
// (SIGXCPU), a timer or a user's kill sends it, cleans up just the same;
// those whose default leaves a core too.
TEST_P(SafeWrite, EveryEndingSignalLeavesNothingButCompleteFiles)
{
    const Bytes bytes = distinct_rows(1 << 20);
    for (const int signal_number :
         {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGRTMIN, SIGRTMAX}) {
        TempDir dir;
        const auto write_forever = replace_three_files_for_ever(dir, bytes);
        const int status = test_support::interrupt_while_writing(write_forever, signal_number, dir.path(), 2);

        ASSERT_NE(status, -1) << "the child was never caught writing a file";
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << ": exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        for (const std::string& name : dir.names())
            EXPECT_TRUE(name == "out0.bmp" || name == "out1.bmp" || name == "out2.bmp")
                << name << " left after signal " << signal_number;
    }
}

// The same signal twice, the second while the first is being handled: the
// second waits until every temporary name is gone.
TEST_P(SafeWrite, TheSameSignalTwiceLeavesNothingButCompleteFiles)
{
    const Bytes bytes = distinct_rows(1 << 20);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        TempDir dir;
        for (int i = 0; i < 3; ++i)
            write_file(dir / ("out" + std::to_string(i) + ".bmp"), bytes);
        const auto write_forever = replace_three_files_for_ever(dir, bytes);
        const int status = test_support::interrupt_twice_while_naming(write_forever, signal_number, dir.path());

        ASSERT_NE(status, -1) << "the child was never caught handling the signal with a temporary name";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        for (const std::string& name : dir.names())
            EXPECT_TRUE(name == "out0.bmp" || name == "out1.bmp" || name == "out2.bmp")
                << name << " left after signal " << signal_number << " twice";
    }
}

TEST_P(SafeWrite, ReplacementKeepsThePermissionBits)
{
    TempDir dir;
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
        write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});
        ASSERT_EQ(chmod((dir / "out.bmp").c_str(), mode), 0);

        ASSERT_EQ(write_bytes(dir / "out.bmp", distinct_rows(5000), Replace::existing), 0);

        struct stat status {};
        ASSERT_EQ(stat((dir / "out.bmp").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(read_file(dir / "out.bmp"), distinct_rows(5000));
    }
}

TEST_P(SafeWrite, ReplacementKeepsTheOwnerWhereTheProcessMay)
{
    // A test of its own (conversion_tests_as_root), which CTest counts as
    // skipped here.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    write_file(dir / "out.bmp", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chown((dir / "out.bmp").c_str(), 65534, 65534), 0);  // nobody, nogroup

    ASSERT_EQ(write_bytes(dir / "out.bmp", distinct_rows(5000), Replace::existing), 0);

    struct stat status {};
    ASSERT_EQ(stat((dir / "out.bmp").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534U);
    EXPECT_EQ(status.st_gid, 65534U);
}

// Several threads replace files while the process is stopped, terminated and
// continued, as a shell's `kill %1` does to a stopped job. Each round stops
// the process until it is caught with a temporary name in the folder. The
// signal lands on the one thread that does not write; its handler must
// remove every thread's temporary name, and no thread may make a new one
// after it.
TEST_P(SafeWrite, SignalOnTheMainThreadRemovesTheTemporariesOfEveryThread)
{
    const Bytes bytes = distinct_rows(1 << 20);
    constexpr int threads = 4;
    for (int round = 0; round < 12; ++round) {
        TempDir dir;
        for (int t = 0; t < threads; ++t)
            write_file(dir / ("out" + std::to_string(t) + ".bmp"), bytes);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                signal(s, SIG_DFL);
            conversion::remove_temporary_files_on_signals();
            sigset_t all;
            sigset_t previous;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &previous);
            for (int t = 0; t < threads; ++t)
                std::thread([&dir, &bytes, t] {
                    while (write_bytes(dir / ("out" + std::to_string(t) + ".bmp"), bytes, Replace::existing) == 0) {
                    }
                    // Once the handler runs, a write fails (EINTR, or its
                    // temporary name removed): the process is ending.
                    for (;;)
                        pause();
                }).detach();
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            for (;;)
                pause();
        }
        bool caught = false;
        for (int look = 0; look < 20000 && !caught; ++look) {
            kill(child, SIGSTOP);
            int stopped = 0;
            ASSERT_EQ(waitpid(child, &stopped, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(stopped)) << "wait status " << stopped;
            caught = test_support::has_hidden_name(dir.path());
            if (!caught) {
                kill(child, SIGCONT);
                // Not a wait for the condition but the gap between two looks at it,
                // which the loop bounds: it lets the writers run on, and its length
                // varies so that the looks never fall in step with their writes.
                std::this_thread::sleep_for(std::chrono::microseconds(100 + look % 300));
            }
        }
        kill(child, caught ? SIGTERM : SIGKILL);
        kill(child, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        ASSERT_TRUE(caught) << "round " << round << " never caught a temporary name";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        for (const std::string& name : dir.names()) {
            EXPECT_TRUE(name.ends_with(".bmp") && !name.starts_with(".")) << name << " left in round " << round;
            EXPECT_EQ(read_file(dir / name), bytes) << name;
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

INSTANTIATE_TEST_SUITE_P(Ways, SafeWrite, testing::Values(false, true),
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

namespace {

// What inotify saw created in a folder: the names, in order.
std::vector<std::string> names_created_during(const std::string& folder, const std::function<void()>& work)
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    work();
    std::vector<std::string> names;
    alignas(inotify_event) std::array<char, 65536> buffer{};
    for (ssize_t got; (got = ::read(watch, buffer.data(), buffer.size())) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return names;
}

}  // namespace

// A new file is linked straight to its name: a kill -9 at any moment leaves
// nothing but a complete file or no file. Only a replacement takes a
// temporary name.
TEST(SafeWriteUnnamed, OnlyAReplacementEverHasATemporaryName)
{
    TempDir dir;
    conversion::testing::use_named_temporaries(false);

    const auto created = names_created_during(dir.path(), [&dir] {
        ASSERT_EQ(write_bytes(dir / "out.bmp", distinct_rows(5000), Replace::existing), 0);
        ASSERT_EQ(write_bytes(dir / "kept.bmp", distinct_rows(5000), Replace::never), 0);
    });
    const auto replaced = names_created_during(dir.path(), [&dir] {
        ASSERT_EQ(write_bytes(dir / "out.bmp", distinct_rows(6000), Replace::existing), 0);
    });

    EXPECT_EQ(created, (std::vector<std::string>{"out.bmp", "kept.bmp"}));
    ASSERT_EQ(replaced.size(), 2U);
    EXPECT_TRUE(replaced[0].starts_with(".out.bmp.") && replaced[0].ends_with(".tmp")) << replaced[0];
    EXPECT_EQ(replaced[1], "out.bmp");
    EXPECT_EQ(read_file(dir / "out.bmp"), distinct_rows(6000));
}
