// SPDX-License-Identifier: MIT
#include "program_start.h"

#include "safe_write.h"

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

constexpr std::array<int, 4> cleaned_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_temporary_files_and_die(int signal_number)
{
    remove_temporary_files();
    // SA_RESETHAND has brought back the default action, and SA_NODEFER lets
    // the signal land at once: the program ends as the signal meant.
    raise(signal_number);
}

}  // namespace

void remove_temporary_files_on_signals()
{
    for (const int signal_number : cleaned_signals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_temporary_files_and_die;
        // The others wait, so that one handler's sweep is never cut short.
        sigemptyset(&action.sa_mask);
        for (const int other : cleaned_signals)
            if (other != signal_number)
                sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace conversion
