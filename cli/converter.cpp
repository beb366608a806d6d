// SPDX-License-Identifier: MIT
#include "converter.h"

#include "stream_io.h"

#include "conversion/file_descriptor.h"
#include "conversion/output_path.h"
#include "conversion/quote.h"
#include "layout_options/read_messages.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace cli {

using conversion::FileId;
using conversion::quote;
using conversion::quote_always;
using conversion::ReadResult;
using conversion::WriteResult;
using conversion::WriteStatus;

namespace {

conversion::Replace replace_for(const Options& options)
{
    return options.no_clobber ? conversion::Replace::never : conversion::Replace::existing;
}

}  // namespace

Converter::Converter(const Options& options, const Streams& streams, std::shared_mutex* full_disk_retry_lock)
    : options_(options), streams_(streams), full_disk_retry_lock_(full_disk_retry_lock)
{
}

Report Converter::convert(const Job& job, std::uint64_t image)
{
    try {
        if (std::string_view(job.source) == "-")
            return convert_standard_input();
        const std::string target = output_for(options_, job.source);
        return convert_file(job.source, job.id, image, image == 0 ? target : conversion::image_output_path(target, image, job.images));
    } catch (const std::bad_alloc&) {
        Report report;
        refuse(report, job.source, reason(ENOMEM));
        // As when the reader finds no memory (the probe's own may run out
        // too): the file is given back, to be read once the other workers
        // are done. Standard input cannot be read again.
        report.no_memory = std::string_view(job.source) != "-";
        return report;
    }
}

void Converter::take_size(const ReadResult& read)
{
    width_ = read.width;
    height_ = read.height;
}

conversion::PixelRows Converter::rows() const
{
    return {reader_.pixels(), static_cast<std::ptrdiff_t>(width_), width_, height_};
}

void Converter::warn(Report& report, const char* source, const ReadResult& read,
                     const conversion::Geometry& geometry) const
{
    if (read.kind == ReadResult::Kind::ok || options_.quiet)
        return;
    // Of the images of one file, the one meant.
    const std::string image = options_.frames.all ? "image " + std::to_string(geometry.frame) + ": " : "";
    report.err += line(source, "warning: " + image + layout_options::size_warning(read, geometry));
}

bool Converter::read_source(Report& report, const char* source, std::optional<FileId>& read_id,
                            const conversion::Geometry& geometry)
{
    const int fd = open(source, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refuse(report, source, reason(errno));
        return false;
    }
    const conversion::FileDescriptor closed_at_return(fd);
    const ReadResult read = reader_.read(fd, geometry, source);
    if (read.failed()) {
        refuse(report, source, layout_options::failure_reason(read));
        report.no_memory = read.kind == ReadResult::Kind::error && read.error == ENOMEM;
        return false;
    }
    take_size(read);
    warn(report, source, read, geometry);
    read_id = read.source;
    return true;
}

WriteResult Converter::write_target(const std::string& target, const std::optional<FileId>& source) const
{
    // The pieces that lay the bitmap out are had before any file is made.
    try {
        return conversion::write_bitmap(target, rows(), source, replace_for(options_));
    } catch (const std::bad_alloc&) {
        return {WriteStatus::failed, ENOMEM};
    }
}

Report Converter::convert_file(const char* source, const std::optional<FileId>& id, std::uint64_t image,
                               const std::string& target)
{
    Report report;
    conversion::Geometry geometry = options_.geometry;
    if (image != 0)
        geometry.frame = image;
    // The source itself is refused, and a bitmap that -n keeps skipped,
    // before the source is read: it may be a FIFO, and its warnings would be
    // for nothing.
    WriteResult result = conversion::check_target(target, id, replace_for(options_));
    if (result.status == WriteStatus::ready) {
        std::shared_lock<std::shared_mutex> others_too;
        if (full_disk_retry_lock_ != nullptr)
            others_too = std::shared_lock(*full_disk_retry_lock_);
        std::optional<FileId> read_id;
        if (!read_source(report, source, read_id, geometry))
            return report;
        result = write_target(target, read_id);
        // A replacement needs room for the old file and the new one; while
        // other workers replace theirs, a nearly full disk may have room for
        // one only.
        if (others_too && result.status == WriteStatus::failed &&
            (result.error == ENOSPC || result.error == EDQUOT)) {
            others_too.unlock();
            const std::unique_lock alone(*full_disk_retry_lock_);
            result = write_target(target, read_id);
        }
    }
    switch (result.status) {
    case WriteStatus::source_itself:
        refuse(report, target, layout_options::source_itself_reason);
        break;
    case WriteStatus::kept:
        if (!options_.quiet)
            report.err += line(source, quote(target) + " already exists; not replaced");
        break;
    case WriteStatus::failed:
        refuse(report, target, reason(result.error));
        report.no_memory = result.error == ENOMEM;
        report.disk_full = result.error == ENOSPC || result.error == EDQUOT;
        break;
    default:
        if (options_.verbose)
            report.out = quote_always(source) + " -> " + quote_always(target) + "\n";
    }
    return report;
}

Report Converter::convert_standard_input()
{
    Report report;
    const conversion::Geometry& geometry = options_.geometry;
    ReadResult read;
    // A stream has no length: to probe it, it is read whole first.
    if (geometry.size_from_file() || geometry.samples_from_file || geometry.offset_from_file) {
        std::vector<std::uint8_t> bytes;
        if (!read_stream(streams_.in, bytes, memory_budget)) {
            refuse(report, "-",
                   errno == EFBIG ? "standard input is longer than the " + std::to_string(memory_budget >> 20U) +
                                        " MiB that 'auto' reads to probe; give -s WxH, --format=NAME and --offset=N"
                                  : "cannot read standard input: " + reason(errno));
            return report;
        }
        read = reader_.read(bytes, geometry, "-");
    } else {
        read = reader_.read(streams_.in, geometry);
    }
    if (read.failed()) {
        refuse(report, "-", layout_options::failure_reason(read));
        return report;
    }
    take_size(read);
    warn(report, "-", read, options_.geometry);
    if (const int error = conversion::write_bitmap_to(streams_.out, rows()); error != 0)
        refuse(report, "-", "cannot write the bitmap to standard output: " + reason(error));
    return report;
}

}  // namespace cli
