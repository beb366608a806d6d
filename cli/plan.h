// SPDX-License-Identifier: MIT
#pragma once
// Planning a batch: what each file operand comes to, decided up front in the
// order of the arguments, before anything is read.

#include "batch.h"

#include <cstdint>
#include <vector>

namespace cli {

// Decides, before anything is read, which sources are the same file (they
// convert once), which outputs would be the same directory entry (the later
// source is refused), and what "-" or a name ending in "/" come to. Fills
// the reports of the jobs that will not convert.
void plan(const Options& options, const Streams& streams, std::vector<Job>& jobs, Reports& reports);

// The bitmaps the jobs that convert make: one each, or one an image with
// --frame=all.
std::uint64_t bitmap_count(const std::vector<Job>& jobs);

}  // namespace cli
