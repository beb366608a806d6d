// SPDX-License-Identifier: MIT
// A thread from start_thread blocks every signal that may end the program,
// so that it lands on the thread that started it; the faults stay the
// thread's own; and the starting thread's mask is as it was, also when no
// thread could be had.
#include "threads/start_thread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

sigset_t mask_of_this_thread()
{
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

std::vector<int> blocked_in(const sigset_t& mask)
{
    std::vector<int> blocked;
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (sigismember(&mask, signal) == 1)
            blocked.push_back(signal);
    return blocked;
}

// The starting thread blocks one signal of its own, which must stay blocked
// after, and no other.
class StartThread : public testing::Test {
protected:
    void SetUp() override
    {
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, SIGWINCH);
        pthread_sigmask(SIG_SETMASK, &own, &original_);
        before_ = blocked_in(mask_of_this_thread());
        ASSERT_EQ(before_, std::vector<int>{SIGWINCH});
    }
    void TearDown() override { pthread_sigmask(SIG_SETMASK, &original_, nullptr); }

    template <class Thread>
    void expect_blocked_in_the_thread_only()
    {
        sigset_t inside;
        sigemptyset(&inside);
        std::optional<Thread> thread = threads::start_thread<Thread>([&inside] { inside = mask_of_this_thread(); });
        ASSERT_TRUE(thread);
        thread->join();
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                 SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX, SIGWINCH})
            EXPECT_EQ(sigismember(&inside, signal), 1) << "signal " << signal << " is blocked in the thread";
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
            EXPECT_EQ(sigismember(&inside, fault), 0) << "fault " << fault << " is not blocked in the thread";
        EXPECT_EQ(blocked_in(mask_of_this_thread()), before_) << "the starting thread's mask is as it was";
    }

    sigset_t original_{};
    std::vector<int> before_;
};

TEST_F(StartThread, BlocksTheEndingSignalsButNotTheFaults)
{
    expect_blocked_in_the_thread_only<std::thread>();
    expect_blocked_in_the_thread_only<std::jthread>();
}

// Work that cannot be handed to a thread fails as pthread_create does when
// the process may have no more threads.
struct NoThreadToBeHad {
    NoThreadToBeHad() = default;
    NoThreadToBeHad(const NoThreadToBeHad& /*other*/)
    {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    NoThreadToBeHad& operator=(const NoThreadToBeHad&) = delete;
    ~NoThreadToBeHad() = default;
    void operator()() const {}
};

TEST_F(StartThread, NoThreadToBeHadIsNothingAndLeavesTheMask)
{
    const NoThreadToBeHad work;
    EXPECT_FALSE(threads::start_thread<std::thread>(work));
    EXPECT_FALSE(threads::start_thread<std::jthread>(work));
    EXPECT_EQ(blocked_in(mask_of_this_thread()), before_);
}

}  // namespace
