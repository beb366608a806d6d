// SPDX-License-Identifier: MIT
#include "raw2bmp.h"

#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // A file-size limit then fails the write, which is reported and cleaned
    // up, instead of killing the process halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Names are quoted by what iswprint calls printable, which needs an
    // encoding that knows the characters: the user's, or else UTF-8.
    if (std::setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");

    cli::ProgressPolicy progress;
    progress.enabled = isatty(STDERR_FILENO) == 1;
    return cli::run_raw2bmp({argv + 1, argv + argc}, {}, progress);
}
