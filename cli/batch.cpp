// SPDX-License-Identifier: MIT
#include "batch.h"

#include "conversion/output_path.h"
#include "conversion/quote.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <new>
#include <sched.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace cli {

using conversion::FileId;
using conversion::quote;
using conversion::quote_always;
using conversion::ReadResult;
using conversion::WriteResult;
using conversion::WriteStatus;

namespace {

std::string reason(int error_number)
{
    return std::generic_category().message(error_number);
}

// "raw2bmp: PATH: what" and a newline.
std::string line(std::string_view path, std::string_view what)
{
    std::string text = "raw2bmp: ";
    text += quote(path);
    text += ": ";
    text += what;
    text += '\n';
    return text;
}

void refuse(Report& report, std::string_view path, std::string_view what)
{
    report.err += line(path, what);
    report.failed = true;
}

std::string output_for(const Options& options, const char* source)
{
    return options.output_dir != nullptr ? conversion::output_path_in(options.output_dir, source)
                                         : conversion::output_path(source);
}

struct FileIdHash {
    std::size_t operator()(const FileId& id) const
    {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                          static_cast<std::uint64_t>(id.device));
    }
};

// A directory entry: the folder, and the name in it without ".bmp" (the
// part of the source's last component that output_path keeps).
struct Entry {
    FileId folder;
    std::string_view stem;
    bool operator==(const Entry&) const = default;
};

struct EntryHash {
    std::size_t operator()(const Entry& entry) const
    {
        return FileIdHash{}(entry.folder) ^ std::hash<std::string_view>{}(entry.stem);
    }
};

std::optional<FileId> identity(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0)
        return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

class Planner {
public:
    Planner(const Options& options, const Streams& streams) : options_(options), streams_(streams)
    {
        if (options.output_dir != nullptr)
            output_folder_ = identity(options.output_dir);
    }

    Job decide(std::size_t index, Report& report)
    {
        const char* source = options_.files[index];
        Job job{source, false, std::nullopt};
        const std::string_view name = source;
        if (name == "-") {
            job.convert = standard_io_usable(report);
            return job;
        }
        if (name.ends_with('/')) {
            refuse(report, source, reason(identity(source) ? EISDIR : errno));
            return job;
        }
        job.id = identity(source);
        // The same file named twice converts once.
        if (job.id && !sources_.try_emplace(*job.id, index).second)
            return job;
        if (const std::optional<Entry> entry = entry_of(name)) {
            const auto [earlier, fresh] = outputs_.try_emplace(*entry, index);
            if (!fresh) {
                refuse(report, source, quote(output_for(options_, source)) + " was already written from " +
                                           quote(options_.files[earlier->second]) + " in this run");
                return job;
            }
        }
        job.convert = true;
        return job;
    }

private:
    bool standard_io_usable(Report& report) const
    {
        struct stat in {};
        struct stat out {};
        if (isatty(streams_.out) == 1)
            refuse(report, "-", "will not write a bitmap to a terminal; redirect standard output");
        else if (isatty(streams_.in) == 1)
            refuse(report, "-", "will not read a raw image from a terminal; redirect standard input");
        else if (fstat(streams_.in, &in) == 0 && fstat(streams_.out, &out) == 0 && S_ISREG(out.st_mode) &&
                 in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            refuse(report, "-", "input file is output file");
        return !report.failed;
    }

    // The directory entry the bitmap of `source` would be.
    std::optional<Entry> entry_of(std::string_view source)
    {
        const std::size_t name_start = source.rfind('/') + 1;  // npos + 1 == 0
        const std::size_t dot = source.rfind('.');
        const std::size_t stem_end = dot != std::string_view::npos && dot > name_start ? dot : source.size();
        const std::string_view stem = source.substr(name_start, stem_end - name_start);
        if (options_.output_dir != nullptr)
            return output_folder_ ? std::optional<Entry>({*output_folder_, stem}) : std::nullopt;
        const std::string_view folder = source.substr(0, name_start);
        auto found = folders_.find(folder);
        if (found == folders_.end())
            found = folders_.emplace(folder, identity(folder.empty() ? "." : std::string(folder).c_str())).first;
        return found->second ? std::optional<Entry>({*found->second, stem}) : std::nullopt;
    }

    const Options& options_;
    const Streams& streams_;
    std::optional<FileId> output_folder_;
    std::unordered_map<FileId, std::size_t, FileIdHash> sources_;
    std::unordered_map<Entry, std::size_t, EntryHash> outputs_;
    std::unordered_map<std::string_view, std::optional<FileId>> folders_;
};

}  // namespace

void plan(const Options& options, const Streams& streams, std::vector<Job>& jobs, std::vector<Report>& reports)
{
    Planner planner(options, streams);
    jobs.resize(options.files.size());
    reports.resize(options.files.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        jobs[i] = planner.decide(i, reports[i]);
}

Converter::Converter(const Options& options, const Streams& streams, const conversion::BmpHead& head,
                     std::shared_mutex* room)
    : options_(options), streams_(streams), head_(head), room_(room)
{
}

Report Converter::convert(const Job& job)
{
    try {
        if (std::string_view(job.source) == "-")
            return convert_standard_input();
        return convert_file(job.source, job.id);
    } catch (const std::bad_alloc&) {
        Report report;
        refuse(report, job.source, reason(ENOMEM));
        return report;
    }
}

conversion::PixelRows Converter::rows() const
{
    const auto width = static_cast<std::ptrdiff_t>(options_.geometry.width);
    return {reader_.pixels(), width, options_.geometry.width, options_.geometry.height};
}

void Converter::warn(Report& report, const char* source, const ReadResult& read) const
{
    if (read.kind != ReadResult::Kind::ok && !options_.quiet)
        report.err += line(source, "warning: " + conversion::size_warning(read, options_.geometry));
}

WriteResult Converter::write(const std::string& target, const FileId& source)
{
    const conversion::Replace replace = options_.no_clobber ? conversion::Replace::never : conversion::Replace::existing;
    if (room_ == nullptr)
        return conversion::write_bitmap(target, head_, rows(), source, replace);
    WriteResult result;
    {
        const std::shared_lock others_too(*room_);
        result = conversion::write_bitmap(target, head_, rows(), source, replace);
    }
    // A replacement needs room for the old file and the new one; while other
    // workers replace theirs, a nearly full disk may have room for one only.
    if (result.status == WriteStatus::failed && (result.error == ENOSPC || result.error == EDQUOT)) {
        const std::unique_lock alone(*room_);
        result = conversion::write_bitmap(target, head_, rows(), source, replace);
    }
    return result;
}

Report Converter::convert_file(const char* source, const std::optional<FileId>& id)
{
    Report report;
    const std::string target = output_for(options_, source);
    // Both are decided before the source is read: it may be a FIFO, and its
    // warnings would be for nothing.
    WriteResult result = conversion::check_target(
        target, id, options_.no_clobber ? conversion::Replace::never : conversion::Replace::existing);
    if (result.status == WriteStatus::ready) {
        const ReadResult read = reader_.read_file(source, options_.geometry);
        if (read.failed()) {
            refuse(report, source, reason(read.error));
            return report;
        }
        warn(report, source, read);
        result = write(target, read.source);
    }
    switch (result.status) {
    case WriteStatus::source_itself:
        refuse(report, target, "this is the source file itself; it will not be overwritten");
        break;
    case WriteStatus::kept:
        if (!options_.quiet)
            report.err += line(source, quote(target) + " already exists; not replaced");
        break;
    case WriteStatus::failed: refuse(report, target, reason(result.error)); break;
    default:
        if (options_.verbose)
            report.out = quote_always(source) + " -> " + quote_always(target) + "\n";
    }
    return report;
}

Report Converter::convert_standard_input()
{
    Report report;
    const ReadResult read = reader_.read(streams_.in, options_.geometry);
    if (read.failed()) {
        refuse(report, "-", reason(read.error));
        return report;
    }
    warn(report, "-", read);
    std::vector<iovec> pieces;
    conversion::lay_out_bitmap(head_, rows(), pieces);
    if (const int error = conversion::write_all(streams_.out, pieces); error != 0)
        refuse(report, "-", "cannot write the bitmap to standard output: " + reason(error));
    return report;
}

unsigned worker_count(const Options& options, std::size_t jobs)
{
    std::size_t wanted = options.jobs;
    if (wanted == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        wanted = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
    }
    constexpr std::size_t memory = std::size_t{256} << 20;
    // The image with its extra byte, and the pieces that lay it out.
    const std::size_t each = options.geometry.size() + 1 + sizeof(iovec) * (2 * options.geometry.height + 1);
    const std::size_t fit = std::max<std::size_t>(memory / each, 1);
    return static_cast<unsigned>(std::max<std::size_t>(std::min({wanted, fit, jobs, conversion::max_writers}), 1));
}

namespace {

// Reports handed from the workers to the thread that prints.
class Handover {
public:
    explicit Handover(std::size_t count) : done_(count, 0) {}
    void finish(std::size_t index, Report report, std::vector<Report>& reports)
    {
        bool awaited = false;
        {
            const std::lock_guard lock(mutex_);
            reports[index] = std::move(report);
            done_[index] = 1;
            awaited = index == awaited_;
        }
        // The printing thread sleeps until the report it waits for is in.
        if (awaited)
            changed_.notify_one();
    }
    void wait_for(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        awaited_ = index;
        changed_.wait(lock, [this, index] { return done_[index] != 0; });
        awaited_ = none;
    }

private:
    static constexpr std::size_t none = SIZE_MAX;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> done_;
    std::size_t awaited_ = none;
};

// Starts up to `count` threads running `work` with the catchable signals
// blocked, so that they land on the calling thread, whose handler removes
// every worker's temporary name. A thread that cannot be had means fewer.
std::vector<std::jthread> start_workers(unsigned count, const std::function<void()>& work)
{
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::vector<std::jthread> threads;
    try {
        threads.reserve(count);
        while (threads.size() < count)
            threads.emplace_back(work);
    } catch (const std::exception&) {  // std::system_error or std::bad_alloc
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return threads;
}

}  // namespace

void run_jobs(const Options& options, const Streams& streams, const conversion::BmpHead& head, unsigned workers,
              const std::vector<Job>& jobs, std::vector<Report>& reports,
              const std::function<void(std::size_t, Report&)>& print)
{
    std::shared_mutex room;
    Handover handover(jobs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        Converter converter(options, streams, head, &room);
        for (std::size_t i = next++; i < jobs.size(); i = next++)
            if (jobs[i].convert)
                handover.finish(i, converter.convert(jobs[i]), reports);
    };
    std::vector<std::jthread> threads;
    if (workers > 1)
        threads = start_workers(workers, work);
    Converter inline_converter(options, streams, head);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].convert && threads.empty())
            reports[i] = inline_converter.convert(jobs[i]);
        else if (jobs[i].convert)
            handover.wait_for(i);
        print(i, reports[i]);
        reports[i] = Report{};  // printed: its memory goes back
    }
}

}  // namespace cli
