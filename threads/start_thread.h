// SPDX-License-Identifier: MIT
#pragma once
// Starting a thread that leaves the signals that end the program to the
// thread that started it, whose handler then removes the temporary names of
// the bitmaps being written, whichever thread made them. raw2bmp's workers
// and the toolkit's background threads start so.

#include <csignal>
#include <exception>
#include <optional>
#include <utility>

namespace threads {

// While it lives, the calling thread blocks every signal but the faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS), which must
// reach the thread that causes them; a thread started meanwhile starts so.
class SignalsBlocked {
public:
    SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
    ~SignalsBlocked();

private:
    sigset_t previous_{};
};

// A `Thread` (std::thread or std::jthread) running `work` with those
// signals blocked; nothing when no thread can be had (std::system_error) or
// no memory (std::bad_alloc).
template <class Thread, class Work>
std::optional<Thread> start_thread(Work&& work)
{
    const SignalsBlocked blocked;
    try {
        return std::optional<Thread>(std::in_place, std::forward<Work>(work));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace threads
