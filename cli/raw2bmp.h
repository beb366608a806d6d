#pragma once
// The raw2bmp command: converts many raw files in one run, for scripts and
// for users with whole folders of scans.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// When to draw the progress bar. It is drawn only where someone watches
// (stderr is a terminal), and only once a batch has run for `delay`, so that
// short runs print nothing.
struct ProgressPolicy {
    bool enabled = false;
    std::chrono::milliseconds delay{500};
    std::chrono::milliseconds interval{100};
};

// Runs raw2bmp with its arguments (without the program name). Results go to
// `out` (help and version only) and `err` (warnings, errors, progress).
// Returns the exit status: 0 when every file converted, 1 when any failed,
// 2 on a usage error.
int run_raw2bmp(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err, const ProgressPolicy& progress);

}  // namespace cli
