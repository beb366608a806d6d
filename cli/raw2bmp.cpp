// SPDX-License-Identifier: MIT
#include "raw2bmp.h"

#include "conversion/output_path.h"
#include "conversion/raw_reader.h"
#include "conversion/safe_write.h"
#include "options.h"
#include "conversion/quote.h"
#include "side_work.h"
#include "written_outputs.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace cli {

using conversion::quote;
using conversion::quote_always;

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

// Writes all of `text`; a failure on stderr has nowhere else to be told.
void say(int fd, std::string_view text)
{
    const iovec piece{const_cast<char*>(text.data()), text.size()};
    (void)conversion::write_all(fd, {&piece, 1});
}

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
    void say(const std::string& text) const { cli::say(fd_, text); }

    int fd_;
    ProgressPolicy policy_;
    std::size_t total_;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    bool shown_ = false;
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
    // -n found a file at the target: a note, and no failure.
    bool keep_existing(ProgressBar& bar, const char* source) const
    {
        if (!options_.quiet)
            tell(bar, source, quote(target_) + " already exists; not replaced");
        return true;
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
    say(streams_.err, line);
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
        if (options_.no_clobber)
            return keep_existing(bar, source);
    }

    FileId output;
    const int error = conversion::write_file_atomically(
        target_, pieces_, options_.no_clobber ? conversion::Replace::never : conversion::Replace::existing,
        written_.enabled() ? &output : nullptr);
    if (error == 0 && replaced >= 0)
        closer_->close_later(replaced);
    else
        close_replaced();
    // The file may have appeared since it was looked at; the rename refused it.
    if (error == EEXIST && options_.no_clobber)
        return keep_existing(bar, source);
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
    say(err, text);
}

// Like gnulib's close_stdout: output that never arrived is a failure.
int finish(TextOut& out, int err, int status)
{
    out.flush();
    if (out.error() == 0)
        return status;
    say(err, std::string(program) + ": write error: " + reason(out.error()) + "\n");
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
            say(streams.err, std::string(program) + ": " + quote(options.output_dir) + ": " +
                                 reason(status != 0 ? errno : ENOTDIR) + "\n");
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
