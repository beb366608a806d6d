// SPDX-License-Identifier: MIT
#pragma once
// The raw2bmp command: converts many raw files in one run, for scripts and
// for users with whole folders of scans.

#include <chrono>
#include <span>
#include <unistd.h>

namespace cli {

// When to draw the progress bar. It is drawn only where someone watches
// (stderr is a terminal), and only once a batch has run for `delay`, so that
// short runs print nothing.
struct ProgressPolicy {
    bool enabled = false;
    std::chrono::milliseconds delay{500};
    std::chrono::milliseconds interval{100};
};

// Where raw2bmp reads "-" from and writes to.
struct Streams {
    int in = STDIN_FILENO;
    int out = STDOUT_FILENO;  // help, version, -v, and the bitmap of "-"
    int err = STDERR_FILENO;  // warnings, errors, notes, progress
};

// Runs raw2bmp with its arguments (without the program name), which it reads
// in place. Returns the exit status: 0 when every file converted (or was
// skipped by -n), 1 when any failed or standard output could not be written,
// 2 on a usage error.
int run_raw2bmp(std::span<char* const> arguments, const Streams& streams, const ProgressPolicy& progress);

}  // namespace cli
