// SPDX-License-Identifier: MIT
#include "program_start.h"

#include "temporary_names.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace conversion {

bool open_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0)
            continue;
        // The lowest free number is this one, since those below are open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            if (opened >= 0)
                close(opened);
            return false;
        }
    }
    return true;
}

namespace {

// Every signal whose default action ends the process and that a handler may
// catch, as GNU sort cleans up on, but the faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGABRT, SIGSYS), which are the program's own; and the
// real-time signals after them.
constexpr std::array ending_signals{SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,   SIGUSR1, SIGUSR2,
                                    SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM, SIGPOLL, SIGSTKFLT, SIGPWR};

template <class Each>
void each_ending_signal(const Each& each)
{
    for (const int signal_number : ending_signals)
        each(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        each(signal_number);
}

extern "C" void remove_temporary_files_and_die(int signal_number)
{
    // Every ending signal waits while this runs, another copy of this one
    // too, so that the sweep is never cut short.
    remove_temporary_files();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    // Back at its default and let through, the signal ends the program as
    // it meant to, and the shell sees 128 + its number.
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

}  // namespace

void remove_temporary_files_on_signals()
{
    struct sigaction action {};
    action.sa_handler = remove_temporary_files_and_die;
    sigemptyset(&action.sa_mask);
    each_ending_signal([&action](int signal_number) { sigaddset(&action.sa_mask, signal_number); });
    each_ending_signal([&action](int signal_number) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            return;
        sigaction(signal_number, &action, nullptr);
    });
}

}  // namespace conversion
