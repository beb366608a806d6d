// SPDX-License-Identifier: MIT
#include "plan.h"

#include "conversion/output_path.h"
#include "conversion/quote.h"
#include "conversion/size_from_name.h"
#include "layout_options/read_messages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

using conversion::FileId;
using conversion::quote;

namespace {

bool before(const FileId& a, const FileId& b)
{
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// A directory entry: the folder, and the name in it without ".bmp". With
// --frame=all, the entry of a file's first image stands for all of them.
struct Entry {
    FileId folder;
    std::string stem;
    std::size_t index;        // of the job whose output it is
    std::uint64_t image = 0;  // with --frame=all, 1
    [[nodiscard]] bool same(const Entry& other) const { return folder == other.folder && stem == other.stem; }
    bool operator<(const Entry& other) const
    {
        if (!(folder == other.folder))
            return before(folder, other.folder);
        return stem != other.stem ? stem < other.stem : index < other.index;
    }
};

std::optional<struct stat> look_at(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0)
        return std::nullopt;
    return status;
}

std::optional<FileId> identity(const char* path)
{
    const std::optional<struct stat> status = look_at(path);
    return status ? std::optional<FileId>({status->st_dev, status->st_ino}) : std::nullopt;
}

// What "-" comes to: checked before anything is read.
Report standard_io_check(const Streams& streams)
{
    Report report;
    struct stat in {};
    struct stat out {};
    if (isatty(streams.out) == 1)
        refuse(report, "-", "will not write a bitmap to a terminal; redirect standard output");
    else if (isatty(streams.in) == 1)
        refuse(report, "-", "will not read a raw image from a terminal; redirect standard input");
    else if (fstat(streams.in, &in) == 0 && fstat(streams.out, &out) == 0 && S_ISREG(out.st_mode) &&
             in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        refuse(report, "-", "input file is output file");
    return report;
}

// The folders of the outputs, each looked at once.
class Folders {
public:
    explicit Folders(const char* output_dir)
        : output_dir_(output_dir), output_folder_(output_dir != nullptr ? identity(output_dir) : std::nullopt)
    {
    }

    // The directory entry the bitmap of `source` would be.
    std::optional<Entry> entry_of(std::string_view source, std::size_t index)
    {
        const std::size_t name_start = source.rfind('/') + 1;  // npos + 1 == 0
        const std::optional<FileId> folder = output_dir_ != nullptr ? output_folder_ : of(source.substr(0, name_start));
        return folder ? std::optional<Entry>({*folder, std::string(conversion::output_stem(source)), index}) : std::nullopt;
    }

private:
    std::optional<FileId> of(std::string_view folder)
    {
        if (folder != last_ || !looked_) {
            last_ = folder;
            last_id_ = identity(folder.empty() ? "." : std::string(folder).c_str());
            looked_ = true;
        }
        return last_id_;
    }

    const char* output_dir_;
    std::optional<FileId> output_folder_;
    // Batches come folder by folder: the last one looked at is remembered.
    std::string_view last_;
    std::optional<FileId> last_id_;
    bool looked_ = false;
};

// The bytes a file holds, read through: a file of /proc says it has none.
std::optional<std::uint64_t> bytes_read_through(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<char, 65536> scratch;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = TEMP_FAILURE_RETRY(read(fd, scratch.data(), scratch.size()));
        if (got <= 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return got == 0 ? std::optional<std::uint64_t>(total) : std::nullopt;
        }
        total += static_cast<std::uint64_t>(got);
    }
}

// With --frame=all, the images `job` holds, counted from its length before
// anything is read: each is a bitmap, all named up front.
void count_images(const Options& options, Job& job, const std::optional<struct stat>& status, Report& report)
{
    if (status && S_ISREG(status->st_mode) && status->st_size == 0) {
        job.length = bytes_read_through(job.source);
        if (!job.length) {
            refuse(report, job.source, reason(errno));
            job.convert = false;
            return;
        }
    }
    if (!status)
        refuse(report, job.source, reason(errno));
    else if (S_ISDIR(status->st_mode))
        refuse(report, job.source, reason(EISDIR));
    else if (!job.length)
        refuse(report, job.source, "--frame=all takes regular files only, to count their images");
    else if (const auto images = conversion::images_in_file(job.source, *job.length, options.geometry))
        job.images = *images;
    else
        refuse(report, job.source, std::string(layout_options::unknown_size_reason));
    job.convert = !report.failed;
}

// The same source named again converts once: every later naming is dropped.
void drop_repeated_sources(std::vector<Job>& jobs)
{
    std::vector<std::pair<FileId, std::size_t>> ids;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].convert && jobs[i].id)
            ids.emplace_back(*jobs[i].id, i);
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
        return a.first == b.first ? a.second < b.second : before(a.first, b.first);
    });
    for (std::size_t k = 1; k < ids.size(); ++k)
        if (ids[k].first == ids[k - 1].first)
            jobs[ids[k].second].convert = false;
}

// Two sources whose bitmaps would be one directory entry: the later is refused.
void refuse_colliding_outputs(const Options& options, std::vector<Job>& jobs, Reports& reports)
{
    Folders folders(options.output_dir);
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i].convert || std::string_view(jobs[i].source) == "-")
            continue;
        const std::optional<Entry> entry = folders.entry_of(jobs[i].source, i);
        if (!entry)
            continue;
        // The bitmaps of two files' images, NAME-K.bmp with K of as many
        // digits as each file's count, are the same entries exactly when
        // their first ones are: the same NAME and as many digits. (Names
        // of other lengths differ, and a NAME that ends in "-" and digits
        // puts its "-" where the other has a digit.)
        if (jobs[i].images == 0)
            entries.push_back(*entry);
        else
            entries.push_back({entry->folder, entry->stem + conversion::image_suffix(1, jobs[i].images), i, 1});
    }
    std::sort(entries.begin(), entries.end());
    for (std::size_t k = 1, first = 0; k < entries.size(); ++k) {
        if (!entries[k].same(entries[first])) {
            first = k;
            continue;
        }
        Job& job = jobs[entries[k].index];
        if (!job.convert)  // refused already, for another of its images
            continue;
        job.convert = false;
        Report report;
        std::string output = output_for(options, job.source);
        if (entries[k].image != 0)
            output = conversion::image_output_path(output, entries[k].image, job.images);
        refuse(report, job.source, quote(output) + " was already written from " +
                                       quote(jobs[entries[first].index].source) + " in this run");
        keep(reports, entries[k].index, std::move(report));
    }
}

}  // namespace

void plan(const Options& options, const Streams& streams, std::vector<Job>& jobs, Reports& reports)
{
    jobs.resize(options.files.size());
    reports.resize(options.files.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const char* source = options.files[i];
        const std::string_view name = source;
        Report report;
        if (name == "-") {
            report = standard_io_check(streams);
        } else if (name.ends_with('/')) {
            refuse(report, source, reason(identity(source) ? EISDIR : errno));
        }
        Job& job = jobs[i];
        job = {source, std::nullopt, std::nullopt, !report.failed};
        const std::optional<struct stat> status = name == "-" ? std::nullopt : look_at(source);
        if (status) {
            job.id = FileId{status->st_dev, status->st_ino};
            if (S_ISREG(status->st_mode))
                job.length = static_cast<std::uint64_t>(status->st_size);
        }
        if (options.frames.all && job.convert)
            count_images(options, job, status, report);
        keep(reports, i, std::move(report));
    }
    drop_repeated_sources(jobs);
    refuse_colliding_outputs(options, jobs, reports);
}

std::uint64_t bitmap_count(const std::vector<Job>& jobs)
{
    std::uint64_t count = 0;
    for (const Job& job : jobs)
        if (job.convert)
            count += std::max<std::uint64_t>(job.images, 1);
    return count;
}

}  // namespace cli
