// SPDX-License-Identifier: MIT
#pragma once
// A batch: what each file operand comes to, decided up front in the order of
// the arguments, then the conversions, done by a pool of workers that each
// convert whole files.

#include "conversion/bitmap_file.h"
#include "conversion/raw_reader.h"
#include "options.h"
#include "raw2bmp.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <shared_mutex>
#include <string>
#include <vector>

namespace cli {

// What one file operand came to: the lines to print for it, in order.
struct Report {
    std::string err;  // warnings, notes and errors, whole lines
    std::string out;  // the -v line
    bool failed = false;
};

// Reports are kept only when they say something: most files say nothing.
using Reports = std::vector<std::unique_ptr<Report>>;

struct Job {
    const char* source = nullptr;
    std::optional<conversion::FileId> id;  // the source's identity, when it could be looked at
    bool convert = false;                  // false: its report was decided up front
    std::uint64_t images = 0;              // with --frame=all, the images the file holds, each a bitmap
};

// Decides, before anything is read, which sources are the same file (they
// convert once), which outputs would be the same directory entry (the later
// source is refused), and what "-" or a name ending in "/" come to. Fills
// the reports of the jobs that will not convert.
void plan(const Options& options, const Streams& streams, std::vector<Job>& jobs, Reports& reports);

// Image buffers shared by the workers. A worker needs one only from the read
// of a file to the end of its write, and spends the rest of the file naming
// it and waiting on the disk, so a few buffers serve many workers.
class ReaderPool {
public:
    // At most max_writers.
    explicit ReaderPool(std::size_t count);
    // Waits for a free reader.
    conversion::RawReader& take();
    void give_back(conversion::RawReader& reader);

private:
    std::vector<conversion::RawReader> readers_;
    std::vector<conversion::RawReader*> free_;
    std::mutex mutex_;
    // Not a condition variable: a semaphore spins a moment before it sleeps,
    // and a buffer is usually given back within that moment.
    std::counting_semaphore<conversion::max_writers> available_;
};

// Converts one file at a time, with a buffer of its own or one from a pool.
class Converter {
public:
    // `room`, when workers write at once: a write that finds the disk full
    // is tried again once no other write is running. `pool`: where the
    // buffers come from, when not the converter's own.
    Converter(const Options& options, const Streams& streams, const conversion::BmpHead& head,
              std::shared_mutex* room = nullptr, ReaderPool* pool = nullptr);
    // Never throws: a failure, memory included, is in the report.
    Report convert(const Job& job);

private:
    // Converts image `image` of `source` (0: as the options say) to `target`.
    Report convert_file(const char* source, const std::optional<conversion::FileId>& id, std::uint64_t image,
                        const std::string& target);
    // Reads `source` and writes its bitmap to `target`; nothing when the read
    // failed, which `report` then says, as it says the read's warnings.
    std::optional<conversion::WriteResult> read_and_write(Report& report, const char* source,
                                                          const std::string& target,
                                                          const conversion::Geometry& geometry);
    Report convert_standard_input();
    // Takes the size of the picture just read, with its own head when each
    // file has its own size.
    void take_size(const conversion::ReadResult& read);
    // The picture `reader` read, ready to write, and the head for it.
    [[nodiscard]] conversion::PixelRows rows(const conversion::RawReader& reader) const;
    [[nodiscard]] const conversion::BmpHead& head() const;
    void warn(Report& report, const char* source, const conversion::ReadResult& read,
              const conversion::Geometry& geometry) const;

    const Options& options_;
    const Streams& streams_;
    const conversion::BmpHead& head_;
    std::shared_mutex* room_;
    ReaderPool* pool_;
    conversion::RawReader own_reader_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    conversion::BmpHead own_head_{};
};

// Workers for each processor this process may run on, unless -j says.
inline constexpr std::size_t workers_per_processor = 4;

// How many workers to run for `jobs`: `options.jobs`, or
// workers_per_processor for each processor this process may run on, capped
// at max_writers, and so that the descriptor limit leaves three descriptors
// to each (one is always allowed).
unsigned worker_count(const Options& options, std::size_t jobs);

// How many image buffers `workers` workers share: one for each processor this
// process may run on, no more than the workers, and so that the buffers stay
// under 256 MiB in all (one is always allowed).
unsigned buffer_count(const Options& options, unsigned workers);

// Converts every job, on `workers` threads (none when 1) sharing
// buffer_count buffers, and hands each report to `print` on the calling
// thread, in the order of the jobs, as soon as it and all earlier ones are
// done.
void run_jobs(const Options& options, const Streams& streams, const conversion::BmpHead& head, unsigned workers,
              const std::vector<Job>& jobs, Reports& reports,
              const std::function<void(std::size_t, const Report&)>& print);

}  // namespace cli
