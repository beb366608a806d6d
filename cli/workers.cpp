// SPDX-License-Identifier: MIT
#include "workers.h"

#include "converter.h"

#include "conversion/quote.h"
#include "threads/start_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <sched.h>
#include <shared_mutex>
#include <string_view>
#include <sys/resource.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace cli {

using conversion::quote;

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
    std::vector<std::jthread> started;
    try {
        started.reserve(count);
    } catch (const std::bad_alloc&) {
        return started;
    }
    while (started.size() < count) {
        results.started();
        std::optional<std::jthread> thread = threads::start_thread<std::jthread>(work);
        if (!thread) {
            results.stopped();
            break;
        }
        started.push_back(std::move(*thread));
    }
    return started;
}

// Units ahead of the printing thread, for each worker: enough that one slow
// file does not hold the others up.
constexpr std::size_t window_per_worker = 16;

// One run of the jobs: the workers, and the printing thread that takes
// what they did in order.
class Run {
public:
    Run(const Options& options, const Streams& streams, unsigned workers, const std::vector<Job>& jobs)
        : options_(options), streams_(streams), workers_(workers), jobs_(jobs), full_disk_(jobs.size()),
          results_(jobs, full_disk_, window_per_worker * workers), inline_converter_(options, streams)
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
            Converter converter(options_, streams_, &full_disk_retry_lock_);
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

void run_jobs(const Options& options, const Streams& streams, unsigned workers, const std::vector<Job>& jobs,
              Reports& reports, const std::function<void(const Report&, std::uint64_t done)>& print)
{
    Run run(options, streams, workers, jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        run.print_job(i, reports, print);
}

}  // namespace cli
