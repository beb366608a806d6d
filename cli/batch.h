// SPDX-License-Identifier: MIT
#pragma once
// A batch: what each file operand comes to, decided up front in the order of
// the arguments, then the conversions, done by workers that each convert
// whole files.

#include "conversion/bitmap_file.h"
#include "conversion/raw_reader.h"
#include "options.h"
#include "raw2bmp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace cli {

// What the workers' buffers hold at most in all; and what a stream is read
// into memory up to, to be probed.
inline constexpr std::size_t memory_budget = std::size_t{256} << 20U;

// What one file operand came to: the lines to print for it, in order.
struct Report {
    std::string err;  // warnings, notes and errors, whole lines
    std::string out;  // the -v line
    bool failed = false;
    // Failed for want of memory before anything was written: it may convert
    // with fewer workers.
    bool no_memory = false;
    bool disk_full = false;  // failed for want of room on the disk
    // With --frame=all, the images not tried, as the disk was full for an
    // earlier one of their file.
    std::uint64_t skipped = 0;
};

// Reports are kept only when they say something: most files say nothing.
using Reports = std::vector<std::unique_ptr<Report>>;

struct Job {
    const char* source = nullptr;
    std::optional<conversion::FileId> id;  // the source's identity, when it could be looked at
    std::optional<std::uint64_t> length;   // the source's size, when it is a regular file
    bool convert = false;                  // false: its report was decided up front
    std::uint64_t images = 0;              // with --frame=all, the images the file holds, each a bitmap
};

// Decides, before anything is read, which sources are the same file (they
// convert once), which outputs would be the same directory entry (the later
// source is refused), and what "-" or a name ending in "/" come to. Fills
// the reports of the jobs that will not convert.
void plan(const Options& options, const Streams& streams, std::vector<Job>& jobs, Reports& reports);

// Converts one file at a time, into a buffer of its own.
class Converter {
public:
    // `full_disk_retry_lock`, when workers write at once: a write that finds
    // the disk full is tried again once no other write is running.
    Converter(const Options& options, const Streams& streams, const conversion::BmpHead& head,
              std::shared_mutex* full_disk_retry_lock = nullptr);
    // Converts `job`, or with --frame=all its image `image` (from 1). Never
    // throws: a failure, memory included, is in the report.
    Report convert(const Job& job, std::uint64_t image);

private:
    // Converts image `image` of `source` (0: as the options say) to `target`.
    Report convert_file(const char* source, const std::optional<conversion::FileId>& id, std::uint64_t image,
                        const std::string& target);
    // Reads `source` into the buffer; false when the read failed, which
    // `report` then says, as it says the read's warnings.
    bool read_source(Report& report, const char* source, std::optional<conversion::FileId>& read_id,
                     const conversion::Geometry& geometry);
    conversion::WriteResult write_target(const std::string& target, const std::optional<conversion::FileId>& source) const;
    Report convert_standard_input();
    // Takes the size of the picture just read, with its own head when each
    // file has its own size.
    void take_size(const conversion::ReadResult& read);
    // The picture just read, ready to write, and the head for it.
    [[nodiscard]] conversion::PixelRows rows() const;
    [[nodiscard]] const conversion::BmpHead& head() const;
    void warn(Report& report, const char* source, const conversion::ReadResult& read,
              const conversion::Geometry& geometry) const;

    const Options& options_;
    const Streams& streams_;
    const conversion::BmpHead& head_;
    std::shared_mutex* full_disk_retry_lock_;
    conversion::RawReader reader_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    conversion::BmpHead own_head_{};
};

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
void run_jobs(const Options& options, const Streams& streams, const conversion::BmpHead& head, unsigned workers,
              const std::vector<Job>& jobs, Reports& reports,
              const std::function<void(const Report&, std::uint64_t done)>& print);

// The bitmaps the jobs that convert make: one each, or one an image with
// --frame=all.
std::uint64_t bitmap_count(const std::vector<Job>& jobs);

// The system's words for the errno value `error_number`.
std::string reason(int error_number);

}  // namespace cli
