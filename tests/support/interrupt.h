// SPDX-License-Identifier: MIT
#pragma once
// Runs work in a child process and interrupts it partway, as Ctrl-C would.

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {

// Forks a child that runs `work` (which should not return) with every signal
// at its default action, as a foreground job starts; sends it
// `signal_number` after `delay`, and returns its wait status, or -1.
inline int interrupt_child(const std::function<void()>& work, int signal_number, std::chrono::milliseconds delay)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(s, SIG_DFL);
        work();
        _exit(0);
    }
    std::this_thread::sleep_for(delay);
    kill(child, signal_number);
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

}  // namespace test_support
