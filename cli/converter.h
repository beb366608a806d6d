// SPDX-License-Identifier: MIT
#pragma once
// Converting one file of a batch, or one image of it, into a buffer of the
// converter's own.

#include "batch.h"

#include "conversion/bitmap_file.h"
#include "conversion/raw_reader.h"

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>

namespace cli {

// Converts one file at a time, into a buffer of its own.
class Converter {
public:
    // `full_disk_retry_lock`, when workers write at once: a write that finds
    // the disk full is tried again once no other write is running.
    Converter(const Options& options, const Streams& streams, std::shared_mutex* full_disk_retry_lock = nullptr);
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
    // Takes the size of the picture just read.
    void take_size(const conversion::ReadResult& read);
    // The picture just read, ready to write.
    [[nodiscard]] conversion::PixelRows rows() const;
    void warn(Report& report, const char* source, const conversion::ReadResult& read,
              const conversion::Geometry& geometry) const;

    const Options& options_;
    const Streams& streams_;
    std::shared_mutex* full_disk_retry_lock_;
    conversion::RawReader reader_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
};

}  // namespace cli
