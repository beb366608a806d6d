// SPDX-License-Identifier: MIT
#pragma once
// The pool of workers that converts a planned batch: how many to run, and
// running them, with what each file came to printed in order.

#include "batch.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace cli {

// Workers for each processor this process may run on, unless -j says.
inline constexpr std::size_t workers_per_processor = 4;

// How many workers to run for `jobs`: `options.jobs`, or
// workers_per_processor for each processor this process may run on, up to
// max_jobs; no more than the bitmaps they make; so that the descriptor
// limit leaves three descriptors to each; and so that their buffers, each
// as large as the largest image of the batch, stay under 256 MiB in all.
// Never fewer than one.
unsigned worker_count(const Options& options, const std::vector<Job>& jobs);

// Converts every job, on `workers` threads (none when 1), each with a buffer
// of its own, and hands each report to `print` on the calling thread, with
// the count of bitmaps done so far (see bitmap_count), in the
// order of the jobs and of their images, as soon as it and all earlier ones
// are done. With --frame=all the images of one file are spread over the
// workers too. A worker that finds no memory for a file stops, and the file
// is converted again once the others have stopped too: fewer workers,
// never fewer files.
void run_jobs(const Options& options, const Streams& streams, unsigned workers, const std::vector<Job>& jobs, Reports& reports,
              const std::function<void(const Report&, std::uint64_t done)>& print);

}  // namespace cli
