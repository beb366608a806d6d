// SPDX-License-Identifier: MIT
#include "raw2bmp.h"

#include "conversion/program_start.h"

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (!conversion::open_standard_descriptors())
        return 1;
    // Before any file is written, and while this is the only thread.
    conversion::remove_temporary_files_on_signals();
    // A file-size limit then fails the write, which is reported and cleaned
    // up, instead of killing the process halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Names are quoted by what iswprint calls printable, which needs an
    // encoding that knows the characters: the user's, or else UTF-8. Only
    // names beyond ASCII need it, and loading it costs memory.
    const bool ascii = std::all_of(argv + 1, argv + argc, [](const char* argument) {
        return std::all_of(argument, argument + std::strlen(argument), [](char c) { return (c & 0x80) == 0; });
    });
    if (!ascii && (std::setlocale(LC_CTYPE, "") == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    // The workers allocate little: one heap for all keeps the peak down.
    mallopt(M_ARENA_MAX, 1);
    // The only threads are the workers, whose calls are shallow: 256 KiB of
    // stack each, not 8 MiB, leaves an address-space limit to the images.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, std::size_t{256} << 10);
        pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }

    cli::ProgressPolicy progress;
    progress.enabled = isatty(STDERR_FILENO) == 1;
    return cli::run_raw2bmp({argv + 1, argv + argc}, {}, progress);
}
