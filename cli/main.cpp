// SPDX-License-Identifier: MIT
#include "raw2bmp.h"

#include <csignal>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // A file-size limit then fails the write, which is reported and cleaned
    // up, instead of killing the process halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);

    cli::ProgressPolicy progress;
    progress.enabled = isatty(STDERR_FILENO) == 1;
    return cli::run_raw2bmp({argv + 1, argv + argc}, {}, progress);
}
