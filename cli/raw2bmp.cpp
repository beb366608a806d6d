// SPDX-License-Identifier: MIT
#include "raw2bmp.h"

#include "conversion/output_path.h"
#include "conversion/raw_reader.h"
#include "conversion/safe_write.h"
#include "options.h"
#include "quote.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {

namespace {

using conversion::FileId;
using conversion::ReadResult;

constexpr std::string_view program = "raw2bmp";

constexpr std::string_view help_text = R"(Usage: raw2bmp [OPTION]... FILE...
Convert grey raw images (one byte a pixel, top row first, no header) to
uncompressed 8-bit BMP files with a 256-level grey palette. Images are
512 x 512 unless -s says otherwise.

Each FILE is written beside itself, its extension replaced by ".bmp" (or ".bmp"
added when it has none). An existing file there is replaced whole, or not at
all. A file shorter than the image is padded with white, a longer one is cut;
both get a warning. A lone "-" reads standard input and writes the bitmap to
standard output; a file named "-" is given as ./-.

  -o, --output-dir=DIR  write the bitmaps into DIR, which must exist
  -n, --no-clobber      never replace an existing file; say so and go on
  -s, --size=WxH        the image is W pixels wide and H high (1 to 32768;
                          default 512x512)
      --offset=BYTES    skip BYTES bytes of header before the first pixel
  -v, --verbose         print 'SOURCE' -> 'OUTPUT' for each bitmap written
  -q, --quiet           do not warn about files of the wrong size, nor note
                          the files -n skips
  -h, --help            show this help and exit
      --version         show the version and exit
  --                    end the options; every later argument is a file

Exit status: 0 when every file converted (or -n skipped it), 1 when any failed,
2 on a usage error.
)";

// Text for a descriptor: kept until flush, or until it grows large.
class TextOut {
public:
    explicit TextOut(int fd) : fd_(fd) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut() { flush(); }

    TextOut& operator<<(std::string_view text)
    {
        buffer_ += text;
        if (buffer_.size() >= 16384)
            flush();
        return *this;
    }
    // Writes what is kept; the first failure is remembered in error().
    void flush()
    {
        if (!buffer_.empty() && error_ == 0) {
            const iovec piece{buffer_.data(), buffer_.size()};
            error_ = conversion::write_all(fd_, {&piece, 1});
        }
        buffer_.clear();
    }
    [[nodiscard]] int error() const { return error_; }

private:
    int fd_;
    std::string buffer_;
    int error_ = 0;
};

std::string reason(int error_number)
{
    return std::generic_category().message(error_number);
}

// A one-line bar that redraws itself in place on a terminal.
class ProgressBar {
public:
    ProgressBar(int fd, const ProgressPolicy& policy, std::size_t total)
        : fd_(fd), policy_(policy), total_(total), start_(policy.enabled ? Clock::now() : Clock::time_point{})
    {
    }

    void update(std::size_t done)
    {
        if (!policy_.enabled || total_ < 2)
            return;
        const auto now = Clock::now();
        if (now - start_ < policy_.delay || (shown_ && now - last_draw_ < policy_.interval))
            return;
        constexpr std::size_t width = 40;
        const std::size_t filled = done * width / total_;
        say("\r[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " + std::to_string(done) +
            '/' + std::to_string(total_));
        shown_ = true;
        last_draw_ = now;
    }

    // Clears the bar before other text, so messages never share its line.
    void clear()
    {
        if (shown_)
            say("\r\033[K");
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    void say(const std::string& text) const
    {
        const iovec piece{const_cast<char*>(text.data()), text.size()};
        (void)conversion::write_all(fd_, {&piece, 1});
    }

    int fd_;
    ProgressPolicy policy_;
    std::size_t total_;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    bool shown_ = false;
};

// The outputs written in this run, so that two sources with one output are
// caught. A slot keeps a 32-bit fingerprint of the output's identity and
// where its source stands among the arguments: 8 bytes a file, so memory
// stays small for large batches. The caller confirms a match, which only a
// true collision (or one in four billion) gives. Sized once for the batch.
class WrittenOutputs {
public:
    explicit WrittenOutputs(std::size_t files)
    {
        std::size_t capacity = 4;
        while (capacity * 3 < files * 4)
            capacity *= 2;
        if (files > 1)
            slots_.resize(capacity);
    }

    // The source that wrote `id`, as `confirm(index)` agrees, or -1.
    template <class Confirm>
    [[nodiscard]] long find(const FileId& id, const Confirm& confirm) const
    {
        if (slots_.empty())
            return -1;
        const std::uint32_t tag = fingerprint(id);
        for (std::size_t i = tag & mask();; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.source == 0)
                return -1;
            if (slot.tag == tag && confirm(slot.source - 1))
                return static_cast<long>(slot.source - 1);
        }
    }
    void add(const FileId& id, std::size_t source)
    {
        if (slots_.empty())
            return;
        const std::uint32_t tag = fingerprint(id);
        std::size_t i = tag & mask();
        while (slots_[i].source != 0)
            i = (i + 1) & mask();
        slots_[i] = {tag, static_cast<std::uint32_t>(source + 1)};
    }
    [[nodiscard]] bool enabled() const { return !slots_.empty(); }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t source = 0;  // argument index + 1; 0 for a free slot
    };
    static std::uint32_t fingerprint(const FileId& id)
    {
        std::uint64_t z = static_cast<std::uint64_t>(id.inode) ^ (static_cast<std::uint64_t>(id.device) << 32 | static_cast<std::uint64_t>(id.device) >> 32);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::uint32_t>(z ^ (z >> 31));
    }
    [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
    std::vector<Slot> slots_;
};

// A second thread and what it waits on. When destroyed it tells the thread
// to stop and waits for it; declared last in its owner, it goes before
// anything the thread uses.
struct HelperThread {
    HelperThread() = default;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread()
    {
        if (!thread.joinable())
            return;
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::thread thread;
};

// Closes the files that bitmaps replaced on a second thread. The last close
// of a replaced file frees its blocks, which costs about as much as writing
// them; done there, it overlaps the next file's work instead of adding to it.
// A one-file run never starts the thread.
class DeferredCloser {
public:
    void close_later(int fd)
    {
        if (!helper_.thread.joinable())
            helper_.thread = std::thread([this] { run(); });
        std::size_t waiting = 0;
        {
            const std::lock_guard lock(helper_.mutex);
            fds_.push_back(fd);
            waiting = fds_.size();
        }
        // Woken for a handful at a time, the thread costs the batch little.
        if (waiting >= batch)
            helper_.changed.notify_one();
    }

private:
    void run()
    {
        std::vector<int> taken;
        for (;;) {
            {
                std::unique_lock lock(helper_.mutex);
                helper_.changed.wait(lock, [this] { return helper_.stop || fds_.size() >= batch; });
                if (fds_.empty())
                    return;
                taken.swap(fds_);
            }
            for (const int fd : taken)
                close(fd);
            taken.clear();
        }
    }

    static constexpr std::size_t batch = 16;
    std::vector<int> fds_;
    HelperThread helper_;
};

// One source, read: what came of it, and its pixels.
struct SourceRead {
    const char* source = nullptr;
    std::size_t index = 0;  // where it stands among the arguments
    int open_error = 0;     // errno of a failed open, or 0
    ReadResult read;
    const std::uint8_t* pixels = nullptr;
};

// Reads the sources in order. With `ahead`, a second thread reads the next
// source into the other of two buffers while the current one is written, so
// that reading and writing, both copies of the whole image, run on two cores.
class Sources {
public:
    Sources(std::span<char* const> arguments, const conversion::Geometry& geometry, int in, bool ahead)
        : files_(arguments), geometry_(geometry), in_(in)
    {
        if (ahead)
            helper_.thread = std::thread([this] { read_ahead(); });
    }

    // The next source, or nullptr after the last. Its pixels stay valid
    // until the next call.
    const SourceRead* next()
    {
        if (!helper_.thread.joinable()) {
            const char* source = files_.next();
            if (source == nullptr)
                return nullptr;
            read_into(0, source, files_.index());
            return &slots_.front();
        }
        const std::size_t slot = taken_ % 2;
        std::unique_lock lock(helper_.mutex);
        if (taken_ > 0)
            full_[(taken_ - 1) % 2] = false;  // the caller is done with it
        helper_.changed.notify_all();
        helper_.changed.wait(lock, [&] { return full_[slot] || (ended_ && total_ == taken_); });
        if (!full_[slot])
            return nullptr;
        ++taken_;
        return &slots_[slot];
    }

private:
    void read_into(std::size_t slot, const char* source, std::size_t index)
    {
        SourceRead& into = slots_[slot];
        into = {source, index, 0, {}, nullptr};
        const bool standard_input = std::string_view(source) == "-";
        const int fd = standard_input ? in_ : open(source, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            into.open_error = errno;
            return;
        }
        into.read = readers_[slot].read(fd, geometry_);
        if (!standard_input)
            close(fd);
        into.pixels = readers_[slot].pixels();
    }

    void read_ahead()
    {
        for (std::size_t count = 0;; ++count) {
            const char* source = files_.next();
            const std::size_t slot = count % 2;
            {
                std::unique_lock lock(helper_.mutex);
                helper_.changed.wait(lock, [&] { return helper_.stop || !full_[slot]; });
                if (helper_.stop)
                    return;
                if (source == nullptr) {
                    ended_ = true;
                    total_ = count;
                    helper_.changed.notify_all();
                    return;
                }
            }
            read_into(slot, source, files_.index());
            {
                const std::lock_guard lock(helper_.mutex);
                full_[slot] = true;
            }
            helper_.changed.notify_all();
        }
    }

    FileOperands files_;
    conversion::Geometry geometry_;
    int in_;
    std::array<SourceRead, 2> slots_;
    std::array<conversion::RawReader, 2> readers_;

    std::array<bool, 2> full_{};  // holds a source the caller has yet to finish
    bool ended_ = false;
    std::size_t total_ = 0;  // sources read, once ended_
    std::size_t taken_ = 0;  // sources handed to the caller
    HelperThread helper_;
};

class Batch {
public:
    Batch(std::span<char* const> arguments, const Options& options, const Streams& streams, TextOut& out)
        : arguments_(arguments),
          options_(options),
          streams_(streams),
          out_(out),
          info_(conversion::make_info_header(static_cast<int>(options.geometry.width),
                                             static_cast<int>(options.geometry.height))),
          head_(conversion::encode_head(conversion::make_file_header(info_), info_, conversion::make_grey_palette())),
          written_(options.file_count),
          closer_(options.file_count > 1 && !options.no_clobber ? std::make_unique<DeferredCloser>() : nullptr)
    {
    }

    // Converts one source, read; false when it failed.
    bool convert(const SourceRead& from, ProgressBar& bar);

private:
    void tell(ProgressBar& bar, std::string_view path, const std::string& what) const;
    bool fail(ProgressBar& bar, std::string_view path, const std::string& what) const
    {
        tell(bar, path, what);
        return false;
    }
    void lay_out_pieces(const std::uint8_t* pixels);
    bool write_to_standard_output(ProgressBar& bar);
    // The source that wrote `target` earlier in this run, when it did.
    const char* earlier_writer(const FileId& target) const;
    [[nodiscard]] std::string output_for(const char* source) const;

    std::span<char* const> arguments_;
    const Options& options_;
    const Streams& streams_;
    TextOut& out_;
    conversion::BITMAPINFOHEADER info_;
    conversion::BmpHead head_;
    std::vector<iovec> pieces_;
    std::string target_;
    WrittenOutputs written_;
    // Batches that replace files free the old ones on the side.
    std::unique_ptr<DeferredCloser> closer_;
};

void Batch::tell(ProgressBar& bar, std::string_view path, const std::string& what) const
{
    bar.clear();
    std::string line(program);
    line += ": ";
    line += quote(path);
    line += ": ";
    line += what;
    line += '\n';
    const iovec piece{line.data(), line.size()};
    (void)conversion::write_all(streams_.err, {&piece, 1});
}

// The head, then the picture's rows from the bottom up, each followed by its
// padding: straight from the pixels read, with no copy.
void Batch::lay_out_pieces(const std::uint8_t* pixels)
{
    static const std::array<std::uint8_t, 3> padding{};
    const std::size_t width = options_.geometry.width;
    const std::size_t height = options_.geometry.height;
    const std::size_t pad = conversion::row_stride(width) - width;
    pieces_.clear();
    pieces_.reserve(1 + height * (pad > 0 ? 2 : 1));
    pieces_.push_back({head_.data(), head_.size()});
    for (std::size_t row = height; row-- > 0;) {
        pieces_.push_back({const_cast<std::uint8_t*>(pixels + row * width), width});
        if (pad > 0)
            pieces_.push_back({const_cast<std::uint8_t*>(padding.data()), pad});
    }
}

bool Batch::write_to_standard_output(ProgressBar& bar)
{
    if (isatty(streams_.out) == 1)
        return fail(bar, "-", "will not write a bitmap to a terminal; redirect standard output");
    if (const int error = conversion::write_all(streams_.out, pieces_); error != 0)
        return fail(bar, "-", "cannot write the bitmap to standard output: " + reason(error));
    return true;
}

const char* Batch::earlier_writer(const FileId& target) const
{
    const long index = written_.find(target, [this, &target](std::size_t earlier) {
        const std::string path = output_for(arguments_[earlier]);
        struct stat status {};
        return stat(path.c_str(), &status) == 0 && FileId{status.st_dev, status.st_ino} == target;
    });
    return index < 0 ? nullptr : arguments_[static_cast<std::size_t>(index)];
}

std::string Batch::output_for(const char* source) const
{
    return options_.output_dir != nullptr ? conversion::output_path_in(options_.output_dir, source)
                                          : conversion::output_path(source);
}

bool Batch::convert(const SourceRead& from, ProgressBar& bar)
{
    const char* source = from.source;
    const ReadResult& read = from.read;
    if (from.open_error != 0)
        return fail(bar, source, reason(from.open_error));
    if (read.failed())
        return fail(bar, source, reason(read.error));
    if (read.kind != ReadResult::Kind::ok && !options_.quiet)
        tell(bar, source, "warning: " + conversion::size_warning(read, options_.geometry));
    lay_out_pieces(from.pixels);
    if (std::string_view(source) == "-")
        return write_to_standard_output(bar);

    target_ = output_for(source);
    // A replaced file is held open, to be closed on the side (see DeferredCloser).
    const int replaced = closer_ ? open(target_.c_str(), O_PATH | O_CLOEXEC) : -1;
    const auto close_replaced = [replaced] {
        if (replaced >= 0)
            close(replaced);
    };
    struct stat existing {};
    if (replaced >= 0 ? fstat(replaced, &existing) == 0 : stat(target_.c_str(), &existing) == 0) {
        const FileId id{existing.st_dev, existing.st_ino};
        if (id == read.source) {
            close_replaced();
            return fail(bar, target_, "this is the source file itself; it will not be overwritten");
        }
        if (const char* earlier = earlier_writer(id)) {
            close_replaced();
            struct stat earlier_status {};
            // The same file named twice converts once.
            if (stat(earlier, &earlier_status) == 0 && FileId{earlier_status.st_dev, earlier_status.st_ino} == read.source)
                return true;
            return fail(bar, source, quote(target_) + " was already written from " + quote(earlier) + " in this run");
        }
        if (options_.no_clobber) {
            if (!options_.quiet)
                tell(bar, source, quote(target_) + " already exists; not replaced");
            return true;
        }
    }

    FileId output;
    const int error = conversion::write_file_atomically(
        target_, pieces_, options_.no_clobber ? conversion::Replace::never : conversion::Replace::existing,
        written_.enabled() ? &output : nullptr);
    if (error == 0 && replaced >= 0)
        closer_->close_later(replaced);
    else
        close_replaced();
    if (error == EEXIST && options_.no_clobber) {
        if (!options_.quiet)
            tell(bar, source, quote(target_) + " already exists; not replaced");
        return true;
    }
    if (error != 0)
        return fail(bar, target_, reason(error));
    if (written_.enabled())
        written_.add(output, from.index);
    if (options_.verbose)
        out_ << quote_always(source) << " -> " << quote_always(target_) << "\n";
    return true;
}

void usage_error(int err, const std::string& message)
{
    std::string text;
    if (!message.empty())
        text = std::string(program) + ": " + message + "\n";
    text += "Usage: raw2bmp [OPTION]... FILE...\nTry 'raw2bmp --help' for more information.\n";
    const iovec piece{text.data(), text.size()};
    (void)conversion::write_all(err, {&piece, 1});
}

// Like gnulib's close_stdout: output that never arrived is a failure.
int finish(TextOut& out, int err, int status)
{
    out.flush();
    if (out.error() == 0)
        return status;
    const std::string text = std::string(program) + ": write error: " + reason(out.error()) + "\n";
    const iovec piece{const_cast<char*>(text.data()), text.size()};
    (void)conversion::write_all(err, {&piece, 1});
    return 1;
}

}  // namespace

int run_raw2bmp(std::span<char* const> arguments, const Streams& streams, const ProgressPolicy& progress)
{
    Options options;
    std::string error;
    if (!parse_options(arguments, options, error)) {
        usage_error(streams.err, error);
        return 2;
    }
    TextOut out(streams.out);
    if (options.help) {
        out << help_text;
        return finish(out, streams.err, 0);
    }
    if (options.version) {
        out << program << " " << RAW2BMP_VERSION << "\n";
        return finish(out, streams.err, 0);
    }
    if (options.file_count == 0) {
        usage_error(streams.err, "no files given");
        return 2;
    }
    if (options.output_dir != nullptr) {
        struct stat directory {};
        const int status = stat(options.output_dir, &directory);
        if (status != 0 || !S_ISDIR(directory.st_mode)) {
            const std::string text = std::string(program) + ": " + quote(options.output_dir) + ": " +
                                     reason(status != 0 ? errno : ENOTDIR) + "\n";
            const iovec piece{const_cast<char*>(text.data()), text.size()};
            (void)conversion::write_all(streams.err, {&piece, 1});
            return 1;
        }
    }

    Batch batch(arguments, options, streams, out);
    ProgressBar bar(streams.err, progress, options.file_count);
    bool any_failed = false;
    Sources sources(arguments, options.geometry, streams.in, options.file_count > 1);
    std::size_t done = 0;
    while (const SourceRead* source = sources.next()) {
        any_failed = !batch.convert(*source, bar) || any_failed;
        bar.update(++done);
    }
    bar.clear();
    return finish(out, streams.err, any_failed ? 1 : 0);
}

}  // namespace cli
