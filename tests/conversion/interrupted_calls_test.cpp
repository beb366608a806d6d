// SPDX-License-Identifier: MIT
// Reads and writes that a signal interrupts go on where they were, and the
// owner of a descriptor closes it once.
#include "conversion/file_descriptor.h"
#include "conversion/raw_reader.h"
#include "conversion/safe_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using conversion::FileDescriptor;

bool is_open(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}

TEST(FileDescriptor, ClosesOnceWhoeverOwnsItLast)
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        FileDescriptor first(fd);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): what a move leaves
        FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(third.get(), fd);
        EXPECT_TRUE(is_open(fd)) << "moving closes nothing";
    }
    EXPECT_FALSE(is_open(fd));

    const int kept = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    {
        FileDescriptor owner(kept);
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(is_open(kept)) << "a released descriptor is the caller's";
    close(kept);

    const int replaced = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(replaced, 0);
    FileDescriptor owner(replaced);
    owner = FileDescriptor();
    EXPECT_FALSE(is_open(replaced)) << "an owner given another descriptor closes its own";
}

extern "C" void ignore_alarm(int /*signal_number*/) {}

// SIGALRM every half millisecond for as long as it lives, caught by a
// handler installed without SA_RESTART, so that every blocked read or write
// of the thread that lets it in returns EINTR.
class Alarms {
public:
    Alarms()
    {
        struct sigaction action {};
        action.sa_handler = ignore_alarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &previous_);
        const itimerval every{{0, 500}, {0, 500}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    Alarms(const Alarms&) = delete;
    Alarms& operator=(const Alarms&) = delete;
    ~Alarms()
    {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }

private:
    struct sigaction previous_ {};
};

// Runs `work` on a thread that never takes SIGALRM, so that the alarms
// land on the calling thread.
template <class Work>
std::thread without_alarms(Work work)
{
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &alarm, &previous);
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(InterruptedCalls, AReadGoesOnAfterASignal)
{
    constexpr std::size_t side = 64;
    const std::vector<std::uint8_t> bytes = pattern(side * side);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    conversion::RawReader reader;
    conversion::Geometry geometry;
    geometry.width = side;
    geometry.height = side;
    conversion::ReadResult result;
    {
        const Alarms alarms;
        // A row at a time, slowly: the reader waits for each, and the alarms cut its waits short.
        std::thread writer = without_alarms([&bytes, &write_end] {
            for (std::size_t at = 0; at < bytes.size(); at += side) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (write(write_end.get(), bytes.data() + at, side) != static_cast<ssize_t>(side))
                    break;
            }
            write_end.reset();
        });
        result = reader.read(read_end.get(), geometry);
        writer.join();
    }
    ASSERT_EQ(result.kind, conversion::ReadResult::Kind::ok) << "errno " << result.error;
    EXPECT_EQ(std::vector<std::uint8_t>(reader.pixels(), reader.pixels() + bytes.size()), bytes);
}

TEST(InterruptedCalls, AWriteGoesOnAfterASignal)
{
    // Many times a pipe's buffer, taken slowly: the writer waits, and the
    // alarms cut its waits short, whole and in the middle of a piece.
    const std::vector<std::uint8_t> bytes = pattern(std::size_t{4} << 20);
    const std::vector<iovec> pieces{{const_cast<std::uint8_t*>(bytes.data()), 1000},
                                    {const_cast<std::uint8_t*>(bytes.data()) + 1000, bytes.size() - 1000}};
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    std::vector<std::uint8_t> received;
    int error = -1;
    {
        const Alarms alarms;
        std::thread drain = without_alarms([&read_end, &received] {
            std::vector<std::uint8_t> chunk(16384);
            for (;;) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                const ssize_t got = read(read_end.get(), chunk.data(), chunk.size());
                if (got <= 0)
                    break;
                received.insert(received.end(), chunk.begin(), chunk.begin() + got);
            }
        });
        error = conversion::write_all(write_end.get(), pieces);
        write_end.reset();
        drain.join();
    }
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(received == bytes) << received.size() << " bytes of " << bytes.size();
}

}  // namespace
