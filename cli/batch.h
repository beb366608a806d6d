// SPDX-License-Identifier: MIT
#pragma once
// A batch: the job each file operand comes to, and the report of what it
// came to, shared by the planning (plan.h), the converting (converter.h) and
// the workers (workers.h).

#include "conversion/raw_reader.h"
#include "options.h"
#include "raw2bmp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Puts `report` at `index` of `reports` when it says something.
void keep(Reports& reports, std::size_t index, Report&& report);

// "raw2bmp: PATH: what" and a newline.
std::string line(std::string_view path, std::string_view what);

// Adds line(path, what) to `report`, which has failed.
void refuse(Report& report, std::string_view path, std::string_view what);

// Where the bitmap of `source` goes: beside it, or into -o's folder.
std::string output_for(const Options& options, const char* source);

// The system's words for the errno value `error_number`.
std::string reason(int error_number);

}  // namespace cli
