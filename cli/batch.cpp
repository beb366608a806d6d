// SPDX-License-Identifier: MIT
#include "batch.h"

#include "probe_files.h"

#include "conversion/output_path.h"
#include "conversion/quote.h"
#include "conversion/size_from_name.h"
#include "layout_options/read_messages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <new>
#include <fcntl.h>
#include <sched.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace cli {

using conversion::FileId;
using conversion::quote;
using conversion::quote_always;
using conversion::ReadResult;
using conversion::WriteResult;
using conversion::WriteStatus;

std::string reason(int error_number)
{
    return std::generic_category().message(error_number);
}

namespace {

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

void keep(Reports& reports, std::size_t index, Report&& report)
{
    if (report.failed || !report.err.empty() || !report.out.empty())
        reports[index] = std::make_unique<Report>(std::move(report));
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
        const ssize_t got = read(fd, scratch.data(), scratch.size());
        if (got < 0 && errno == EINTR)
            continue;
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

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(fd_); }

private:
    int fd_;
};

conversion::Replace replace_for(const Options& options)
{
    return options.no_clobber ? conversion::Replace::never : conversion::Replace::existing;
}

}  // namespace

Converter::Converter(const Options& options, const Streams& streams, const conversion::BmpHead& head,
                     std::shared_mutex* full_disk_retry_lock)
    : options_(options), streams_(streams), head_(head), full_disk_retry_lock_(full_disk_retry_lock)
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
        return report;
    }
}

void Converter::take_size(const ReadResult& read)
{
    width_ = read.width;
    height_ = read.height;
    if (options_.geometry.size_from_file()) {
        const auto info = conversion::make_info_header(static_cast<int>(width_), static_cast<int>(height_));
        own_head_ = conversion::encode_head(conversion::make_file_header(info), info, conversion::make_grey_palette());
    }
}

conversion::PixelRows Converter::rows() const
{
    return {reader_.pixels(), static_cast<std::ptrdiff_t>(width_), width_, height_};
}

const conversion::BmpHead& Converter::head() const
{
    return options_.geometry.size_from_file() ? own_head_ : head_;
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
    const Descriptor closed_at_return(fd);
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
        return conversion::write_bitmap(target, head(), rows(), source, replace_for(options_));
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
        refuse(report, target, "this is the source file itself; it will not be overwritten");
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
    std::vector<iovec> pieces;
    conversion::lay_out_bitmap(head(), rows(), pieces);
    if (const int error = conversion::write_all(streams_.out, pieces); error != 0)
        refuse(report, "-", "cannot write the bitmap to standard output: " + reason(error));
    return report;
}

namespace {

// Workers that the descriptor limit leaves room for. Each holds at most three
// at once: the raw file, the new bitmap, and the bitmap it replaces.
std::size_t workers_the_descriptors_allow()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return max_jobs;
    // The lowest free descriptor tells how many are in use already.
    const int probe = open("/", O_PATH | O_CLOEXEC);
    if (probe < 0)
        return 1;
    close(probe);
    const auto in_use = static_cast<rlim_t>(probe);
    const rlim_t left = limit.rlim_cur > in_use ? limit.rlim_cur - in_use : 0;
    return std::max<std::size_t>(static_cast<std::size_t>(left / 3), 1);
}

// Workers whose buffers stay under memory_budget in all, each as large as the
// largest image of the batch.
std::size_t workers_the_memory_allows(const Options& options, const std::vector<Job>& jobs)
{
    std::size_t largest = 1;
    for (const Job& job : jobs) {
        if (!job.convert)
            continue;
        if (const auto size = conversion::largest_image_size(options.geometry, job.source, job.length)) {
            // The image, and the pieces that lay its bitmap out.
            const std::size_t each =
                conversion::buffer_size(*size, options.geometry) + sizeof(iovec) * (2 * size->height + 1);
            largest = std::max(largest, each);
        }
    }
    return std::max<std::size_t>(memory_budget / largest, 1);
}

std::size_t processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

bool by_workers(const Job& job)
{
    // "-" is converted on the calling thread, in its turn, so that standard
    // input and output (and a SIGPIPE) meet the program as with one worker.
    return job.convert && std::string_view(job.source) != "-";
}

}  // namespace

std::uint64_t bitmap_count(const std::vector<Job>& jobs)
{
    std::uint64_t count = 0;
    for (const Job& job : jobs)
        if (job.convert)
            count += std::max<std::uint64_t>(job.images, 1);
    return count;
}

unsigned worker_count(const Options& options, const std::vector<Job>& jobs)
{
    // A worker spends much of each file waiting for the disk (the old
    // bitmap's blocks to be freed, the new one's to be sent), when a
    // processor could convert another.
    const std::size_t wanted =
        options.jobs != 0 ? options.jobs : std::min<std::size_t>(workers_per_processor * processors(), max_jobs);
    std::uint64_t bitmaps = 0;
    for (const Job& job : jobs)
        if (by_workers(job))
            bitmaps += std::max<std::uint64_t>(job.images, 1);
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bitmaps));
    if (most <= 1)
        return 1;
    return static_cast<unsigned>(
        std::min({most, workers_the_descriptors_allow(), workers_the_memory_allows(options, jobs)}));
}

namespace {

// One bitmap to make: a job, and with --frame=all which of its images.
struct Unit {
    std::size_t job = 0;
    std::uint64_t image = 0;  // 0: the one the options say
    std::uint64_t images = 1;  // with --frame=all, more: the rest of the file, not to be tried
};

// After the disk was found full for one of its images, the images of a
// file that follow are not tried; they are told in one line at its end.
class FullDisk {
public:
    explicit FullDisk(std::size_t jobs) : full_(jobs) {}

    [[nodiscard]] bool skips(const Unit& unit) const { return unit.image != 0 && full_[unit.job].load(); }
    void note(const Unit& unit, const Report& report)
    {
        if (unit.image != 0 && report.disk_full)
            full_[unit.job].store(true);
    }

private:
    std::vector<std::atomic<bool>> full_;
};

// The units of the jobs that workers convert, in order: each job once, or
// each of its images with --frame=all.
class Units {
public:
    Units(const std::vector<Job>& jobs, const FullDisk& full_disk) : jobs_(jobs), full_disk_(full_disk)
    {
        skip_to_work();
    }

    [[nodiscard]] bool done() const { return next_.job >= jobs_.size(); }
    Unit take()
    {
        Unit unit = next_;
        // The rest of a file whose disk is full is one unit, not tried.
        if (full_disk_.skips(unit))
            unit.images = jobs_[unit.job].images - unit.image + 1;
        if (unit.images == 1 && next_.image != 0 && next_.image < jobs_[next_.job].images) {
            ++next_.image;
        } else {
            ++next_.job;
            skip_to_work();
        }
        return unit;
    }

private:
    void skip_to_work()
    {
        while (next_.job < jobs_.size() && !by_workers(jobs_[next_.job]))
            ++next_.job;
        next_.image = next_.job < jobs_.size() && jobs_[next_.job].images != 0 ? 1 : 0;
    }

    const std::vector<Job>& jobs_;
    const FullDisk& full_disk_;
    Unit next_;
};

// The units the workers take, in order, and what they came to, for the
// thread that prints. Workers run at most `window` units ahead of it, so
// that what waits to be printed stays small however many images a file
// holds.
class WorkerResults {
public:
    enum class State : char { pending, done, given_back };

    WorkerResults(const std::vector<Job>& jobs, const FullDisk& full_disk, std::size_t window)
        : units_(jobs, full_disk), slots_(window)
    {
    }

    void started()
    {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    void stopped()
    {
        {
            const std::lock_guard lock(mutex_);
            --running_;
        }
        printer_.notify_one();
    }
    // The next unit for a worker, and its number, once it fits in the
    // window; nothing when none is left or the workers are to stop.
    std::optional<std::pair<std::size_t, Unit>> take()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        workers_.wait(lock, [this] { return stopping_ || units_.done() || taken_ < printed_ + slots_.size(); });
        --waiting_;
        if (stopping_ || units_.done())
            return std::nullopt;
        const std::size_t number = taken_++;
        return std::pair{number, units_.take()};
    }
    void finish(std::size_t number, Report report)
    {
        const std::lock_guard lock(mutex_);
        Slot& slot = slots_[number % slots_.size()];
        slot.report = std::move(report);
        set(number, State::done);
    }
    // The unit could not be done for want of memory: it is done again later.
    void give_back(std::size_t number)
    {
        const std::lock_guard lock(mutex_);
        set(number, State::given_back);
    }
    // Waits until a worker has done unit `number` or given it back, or
    // until no worker runs any more. Its report, when it was done.
    std::optional<Report> wait_for(std::size_t number)
    {
        std::unique_lock lock(mutex_);
        awaited_ = number;
        Slot& slot = slots_[number % slots_.size()];
        printer_.wait(lock, [this, &slot] { return slot.state != State::pending || running_ == 0; });
        awaited_ = none;
        std::optional<Report> report;
        if (slot.state == State::done)
            report = std::move(slot.report);
        slot = {};
        ++printed_;
        // One more unit fits: one waiting worker may take it.
        const bool wake = waiting_ != 0;
        lock.unlock();
        if (wake)
            workers_.notify_one();
        return report;
    }
    // Workers take no more units: the rest is done on the printing thread.
    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workers_.notify_all();
    }

private:
    struct Slot {
        State state = State::pending;
        Report report;
    };

    // Called with the mutex held.
    void set(std::size_t number, State state)
    {
        slots_[number % slots_.size()].state = state;
        // The printing thread sleeps until the unit it waits for is in.
        if (number == awaited_)
            printer_.notify_one();
    }

    static constexpr std::size_t none = SIZE_MAX;
    std::mutex mutex_;
    std::condition_variable printer_;
    std::condition_variable workers_;
    Units units_;
    std::vector<Slot> slots_;
    std::size_t taken_ = 0;
    std::size_t printed_ = 0;
    std::size_t running_ = 0;
    std::size_t awaited_ = none;
    std::size_t waiting_ = 0;  // workers waiting for room in the window
    bool stopping_ = false;
};

// Starts up to `count` threads running `work` with the catchable signals
// blocked, so that they land on the calling thread, whose handler removes
// every worker's temporary name. A thread that cannot be had means fewer.
std::vector<std::jthread> start_workers(unsigned count, WorkerResults& results, const std::function<void()>& work)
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
        while (threads.size() < count) {
            results.started();
            try {
                threads.emplace_back(work);
            } catch (const std::exception&) {
                results.stopped();
                throw;
            }
        }
    } catch (const std::exception&) {  // std::system_error or std::bad_alloc
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return threads;
}

// Units ahead of the printing thread, for each worker: enough that one slow
// file does not hold the others up.
constexpr std::size_t window_per_worker = 16;

// One run of the jobs: the workers, and the printing thread that takes
// what they did in order.
class Run {
public:
    Run(const Options& options, const Streams& streams, const conversion::BmpHead& head, unsigned workers,
        const std::vector<Job>& jobs)
        : options_(options), streams_(streams), head_(head), workers_(workers), jobs_(jobs), full_disk_(jobs.size()),
          results_(jobs, full_disk_, window_per_worker * workers), inline_converter_(options, streams, head)
    {
        if (workers > 1)
            threads_ = start_workers(workers, results_, [this] { work(); });
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run()
    {
        // Workers waiting for room in the window would wait for ever.
        results_.stop();
        threads_.clear();
    }

    // Prints what job `index` came to, image by image with --frame=all.
    void print_job(std::size_t index, Reports& reports, const std::function<void(const Report&, std::uint64_t)>& print)
    {
        static const Report nothing;
        const Job& job = jobs_[index];
        if (!by_workers(job)) {
            if (job.convert)
                keep(reports, index, inline_converter_.convert(job, 0));
            // Only what converts counts: a file refused up front, or named
            // again, has nothing to wait for.
            if (job.convert)
                ++done_;
            print(reports[index] ? *reports[index] : nothing, done_);
            reports[index].reset();  // printed: its memory goes back
            return;
        }
        // Once the disk was full for one image of the file, the others it
        // was full for, or that were not tried, make one line at its end.
        bool full = false;
        std::uint64_t more = 0;
        for (Unit unit{index, job.images != 0 ? 1U : 0U};; ++unit.image) {
            const Report report = take(unit);
            if (report.skipped != 0) {
                more += report.skipped;
                done_ += report.skipped;
                unit.image += report.skipped - 1;
                print(nothing, done_);
            } else if (full && report.disk_full) {
                ++more;
                print(nothing, ++done_);
            } else {
                full = full || report.disk_full;
                print(report, ++done_);
            }
            if (unit.image >= job.images)
                break;
        }
        if (more != 0) {
            Report rest;
            rest.failed = true;
            rest.err = "raw2bmp: and " + std::to_string(more) + " more " + (more == 1 ? "image" : "images") + " of " +
                       quote(job.source) + "\n";
            print(rest, done_);
        }
    }

private:
    Report convert(Converter& converter, const Unit& unit)
    {
        if (full_disk_.skips(unit)) {
            Report skipped;
            skipped.skipped = unit.images;
            return skipped;
        }
        Report report = converter.convert(jobs_[unit.job], unit.image);
        full_disk_.note(unit, report);
        return report;
    }

    void work()
    {
        {
            Converter converter(options_, streams_, head_, &full_disk_retry_lock_);
            while (const auto next = results_.take()) {
                Report report = convert(converter, next->second);
                // Other workers hold memory that this file may need: it
                // waits until they are done, and this worker stops.
                if (report.no_memory) {
                    results_.give_back(next->first);
                    break;
                }
                results_.finish(next->first, std::move(report));
            }
        }  // the buffer goes back before the others learn that this worker stopped
        results_.stopped();
    }

    // What the next unit, `unit`, came to.
    Report take(const Unit& unit)
    {
        if (workers_ > 1) {
            if (std::optional<Report> report = results_.wait_for(taken_++))
                return std::move(*report);
        }
        // Given back for want of memory, or never taken: converted here
        // once every worker has stopped, as one worker would.
        results_.stop();
        threads_.clear();  // joins them
        // One image at a time: the workers may have done later ones.
        return convert(inline_converter_, unit);
    }

    const Options& options_;
    const Streams& streams_;
    const conversion::BmpHead& head_;
    unsigned workers_;
    const std::vector<Job>& jobs_;
    std::shared_mutex full_disk_retry_lock_;
    FullDisk full_disk_;
    WorkerResults results_;
    Converter inline_converter_;
    std::size_t taken_ = 0;  // units taken from the workers' results
    std::uint64_t done_ = 0;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

void run_jobs(const Options& options, const Streams& streams, const conversion::BmpHead& head, unsigned workers,
              const std::vector<Job>& jobs, Reports& reports,
              const std::function<void(const Report&, std::uint64_t done)>& print)
{
    Run run(options, streams, head, workers, jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        run.print_job(i, reports, print);
}

}  // namespace cli
