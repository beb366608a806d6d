// SPDX-License-Identifier: MIT
#include "raw2bmp.h"

#include "plan.h"
#include "workers.h"
#include "conversion/licence_notice.h"
#include "probe_files.h"
#include "stream_io.h"
#include "conversion/quote.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace cli {

namespace {

constexpr std::string_view program = "raw2bmp";

// A raw string: it ends at the first closing parenthesis followed directly by a double quote, so
// the text may not hold that pair. Some of its numbers are set elsewhere and must be changed
// together with them: the 64 of -j is max_jobs, and the half second before the bar is the default
// delay of ProgressPolicy.
constexpr std::string_view help_text = R"(Usage: raw2bmp [OPTION]... FILE...
Convert grey raw images (one byte a pixel, top row first, no header) to
uncompressed 8-bit BMP files with a 256-level grey palette. Images are
512 x 512 unless -s says otherwise. --format names other sample layouts,
whose values --levels maps to the 256 grey levels.

Each FILE is written beside itself, its extension replaced by ".bmp" (or ".bmp"
added when it has none). An existing file there is replaced whole, or not at
all. A file shorter than the image is padded with white, a longer one is cut;
both get a warning. A lone "-" reads standard input and writes the bitmap to
standard output (with an auto size, format or offset, it reads it whole
first, up to 256 MiB); a file named "-" is given as ./-.

  -o, --output-dir=DIR  write the bitmaps into DIR, which must exist
  -n, --no-clobber      never replace an existing file; say so and go on
  -s, --size=WxH        the image is W pixels wide and H high (1 to 32768;
                          default 512x512); with -s auto, each file's size
                          is the last WxH in its name (scan_640x480.raw) or,
                          failing that, what its pixels tell when --probe
                          would be sure, or the square its length makes
      --offset=BYTES    skip BYTES bytes of header before the first pixel;
                          auto takes each file's header when --probe would
                          be sure of it, and fails the file otherwise
      --stride=BYTES    bytes from the start of one row to the start of the
                          next (default: the row's own); the rest is skipped
      --frame=N|all     the file holds images one after another: convert
                          image N (from 1), or all of them, image K of
                          NAME.raw to NAME-K.bmp
      --frame-gap=BYTES bytes skipped between one image and the next
                          (default 0): image K starts at offset +
                          (K-1) x (H x stride + BYTES)
      --format=NAME     the sample layout: gray (the default), gray16le,
                          gray16be, gray10le, gray10be, gray12le, gray12be,
                          gray14le, gray14be (n bits in 16-bit words), s16le,
                          s16be (signed), gray32le, gray32be, s32le, s32be
                          (32-bit, unsigned and signed), grayf32le,
                          grayf32be, grayf64le, grayf64be (floats, doubles),
                          y10p, y12p (MIPI CSI-2 packed RAW10 and RAW12); auto
                          takes each file's own when --probe would be sure
                          of it, and fails the file otherwise
      --depth=8|16      short for --format=gray or gray16le (gray16be with
                          --endian=big)
      --endian=little|big
                        the byte order of 16-bit words (default little)
      --levels=LOW:HIGH
                        the sample values that become black and white
                          (signed for s16 and s32, decimals for grayf32 and
                          grayf64); auto takes each image's own lowest and
                          highest; default 0:255 for gray, 0:2^n-1 for n-bit
                          samples, auto for gray16, s16, gray32, s32,
                          grayf32 and grayf64
      --invert          white is zero: each grey g becomes 255 - g
      --probe           convert nothing: for each file print the options
                          that would convert it (its size, sample format and
                          any header), as told by its pixels, then (sure) or
                          (doubtful) and, in doubt, up to three alternatives;
                          the layout options given are kept, not guessed;
                          --levels, --invert, --frame, -o, -n, -j, -v and -q
                          are taken and change nothing. A header (up to half
                          the file) ends before the first rows alike as a
                          picture's are (below 0.8 of the rows a few pixels
                          aside); lines of text are header, never pixels. A
                          length of N whole images of the size given, or
                          rows unlike at each boundary of a frame height
                          and alike a frame apart, is a stack: --frame=all
                          (sure: N images)
  -v, --verbose         print 'SOURCE' -> 'OUTPUT' for each bitmap written
  -q, --quiet           do not warn about files of the wrong size, nor note
                          the files -n skips
  -j, --jobs=N          convert N files (or images of --frame=all) at a time,
                          from 1 to 64 (default: four for each processor this
                          process may run on)
  -h, --help            show this help and exit
      --version         show the version and exit
  --                    end the options; every later argument is a file

Messages and -v lines come out in the order of the files, and of the images
of --frame=all, each as soon as it is done. When standard error is a
terminal, a batch still running after half a second shows a bar there,
[####    ] 300/1200, that counts the bitmaps written (each image of
--frame=all one; a file named twice counts once).

Exit status: 0 when every file converted (or -n skipped it), 2 on a usage
error, and 1 when any file failed (unreadable, unwritable, refused, or of a
size that cannot be told), when the -o folder is missing or not a folder,
when standard output could not be written, or when memory ran out.
With --probe: 0 when every file could be read, else 1.

Examples:
  raw2bmp scans/*.raw
  raw2bmp -v -o bitmaps scans/*.raw
  set -o pipefail
  gzip -dc scan.raw.gz | raw2bmp -s 640x480 --offset=128 - > scan.bmp || rm -f scan.bmp
  raw2bmp --depth=16 -s auto scans/*.raw
  raw2bmp --probe dump.bin
  raw2bmp --format=auto -s auto dumps/*.bin
  raw2bmp --format=y10p -s 1920x1080 --stride=2432 --frame=all cam.raw
)";


// A one-line bar that redraws itself in place on a terminal.
class ProgressBar {
public:
    // The delay counts from here, so the bar is made just before the work starts. When the policy
    // is off the clock is not read at all.
    ProgressBar(int fd, const ProgressPolicy& policy, std::uint64_t total)
        : fd_(fd), policy_(policy), total_(total), start_(policy.enabled ? Clock::now() : Clock::time_point{})
    {
    }

    // Draws only when three things hold: the bar is enabled with at least two bitmaps to make, the
    // delay has passed, and the last draw is an interval old. A call that comes too soon is
    // dropped, not queued; a later one shows the newer count.
    void update(std::uint64_t done)
    {
        // A single bitmap has no progress to show, and a total of zero must not reach the division
        // below.
        if (!policy_.enabled || total_ < 2)
            return;
        const auto now = Clock::now();
        // The end is always drawn, however soon it follows the last draw.
        if (now - start_ < policy_.delay || (shown_ && done < total_ && now - last_draw_ < policy_.interval))
            return;
        constexpr std::size_t width = 40;
        // Multiplied before dividing, since done / total_ in whole numbers would be 0 until the
        // end: 300 of 1200 gives 300 * 40 / 1200 = 10 marks. Rounding down keeps the bar from
        // looking full before the last bitmap is done.
        const auto filled = static_cast<std::size_t>(done * width / total_);
        // The carriage return goes back to the start of the line and there is no newline, so each
        // draw covers the one before. Nothing of the old text sticks out as long as `done` does
        // not fall, because the brackets have a fixed width.
        say("\r[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " + std::to_string(done) +
            '/' + std::to_string(total_));
        shown_ = true;
        last_draw_ = now;
    }

    // Clears the bar before other text, so messages never share its line.
    void clear()
    {
        // Back to the first column, then the terminal's sequence that erases to the end of the
        // line. Nothing is sent when no bar is drawn, so a log without a bar gets no control
        // characters.
        if (shown_)
            say("\r\033[K");
        // This also lets the next update draw without waiting for the interval, so the bar comes
        // back soon after a message.
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    // The member hides the free function of the same name, hence the qualified call. A failed
    // write is ignored: losing the bar must not fail the batch.
    void say(const std::string& text) const { (void)cli::say(fd_, text); }

    int fd_;
    ProgressPolicy policy_;
    std::uint64_t total_;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    bool shown_ = false;
};

// With an empty message only the two usage lines are printed. The caller supplies the exit status,
// 2.
void usage_error(int err, const std::string& message)
{
    std::string text;
    if (!message.empty())
        text = std::string(program) + ": " + message + "\n";
    text += "Usage: raw2bmp [OPTION]... FILE...\nTry 'raw2bmp --help' for more information.\n";
    (void)say(err, text);
}

// Like gnulib's close_stdout: output that never arrived is a failure.
int finish(int out_error, int err, int status)
{
    // `out_error` is 0 or the errno value of the first failed write to standard output. Such a
    // failure turns even a status of 0 into 1.
    if (out_error == 0)
        return status;
    (void)say(err, std::string(program) + ": write error: " + reason(out_error) + "\n");
    return 1;
}

// The folder of -o must be one; false, with the message printed, when not.
bool output_folder_usable(const char* folder, int err)
{
    struct stat status {};
    // stat follows symbolic links, so a link to a folder will do. When it succeeds on something
    // else it has set no error, which is why ENOTDIR is supplied for that case.
    const int result = stat(folder, &status);
    if (result == 0 && S_ISDIR(status.st_mode))
        return true;
    (void)say(err, std::string(program) + ": output folder " + conversion::quote(folder) + ": " +
                       reason(result != 0 ? errno : ENOTDIR) + "\n");
    return false;
}

// Runs the batch in three steps: plan settles which jobs convert and writes the reports of those
// refused, run_jobs does the work and hands each report to `print`, and finish turns the outcome
// into the exit status.
int convert_all(const Options& options, const Streams& streams, const ProgressPolicy& progress)
{
    std::vector<Job> jobs;
    Reports reports;
    plan(options, streams, jobs, reports);

    // The bitmaps to make: a file named twice converts once, one refused
    // before anything is read has nothing to wait for, and with --frame=all
    // each image counts.
    ProgressBar bar(streams.err, progress, bitmap_count(jobs));
    // The count the bar was last given; `print` compares against it.
    std::uint64_t converted = 0;
    bool any_failed = false;
    int out_error = 0;
    // On the calling thread, in the order of the files, as soon as each is done.
    const auto print = [&](const Report& report, std::uint64_t done) {
        if (!report.err.empty()) {
            // The bar has to go before the message is written, or the text would start in the
            // middle of its line.
            bar.clear();
            (void)say(streams.err, report.err);
        }
        // Only the first error is kept. Later -v lines are dropped, while the conversions and
        // their messages on standard error go on.
        if (!report.out.empty() && out_error == 0)
            out_error = say(streams.out, report.out);
        any_failed = any_failed || report.failed;
        // A report that adds no bitmap, such as one for a refused file, leaves the count as it was
        // and draws nothing.
        if (done != converted)
            bar.update(converted = done);
    };
    run_jobs(options, streams, worker_count(options, jobs), jobs, reports, print);
    // Before finish, so that neither a write error nor the shell's prompt lands on the bar's line.
    bar.clear();
    return finish(out_error, streams.err, any_failed ? 1 : 0);
}

// The order of the checks matters: --help and --version work without files, and --probe comes
// before the folder of -o is looked at, since it writes no bitmap there.
int run(std::span<char* const> arguments, const Streams& streams, const ProgressPolicy& progress)
{
    // getopt_long reorders what it reads: a copy of the pointers, after a program name.
    static std::array<char, 8> name{"raw2bmp"};
    // options.files will point into this vector, so it must outlive every use of `options` and
    // must not grow after parsing.
    std::vector<char*> argv{name.data()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // parse_options requires the closing null pointer, as in the argv of main.
    argv.push_back(nullptr);
    Options options;
    std::string error;
    if (!parse_options(argv, options, error)) {
        usage_error(streams.err, error);
        return 2;
    }
    // Help that could not be written is a failure too: say's result goes through finish, which
    // then gives 1.
    if (options.help)
        return finish(say(streams.out, help_text), streams.err, 0);
    if (options.version)
        return finish(say(streams.out, std::string(program) + " " + RAW2BMP_VERSION + "\n" +
                                           std::string(conversion::licence_notice)),
                      streams.err, 0);
    if (options.files.empty()) {
        usage_error(streams.err, "no files given");
        return 2;
    }
    if (options.probe)
        return probe_all(options, streams);
    // Checked once before planning, so a wrong folder gives one message instead of one for each
    // file.
    if (options.output_dir != nullptr && !output_folder_usable(options.output_dir, streams.err))
        return 1;
    return convert_all(options, streams, progress);
}

}  // namespace

int run_raw2bmp(std::span<char* const> arguments, const Streams& streams, const ProgressPolicy& progress)
{
    // Memory running out on this thread ends the run with a message and status 1. Other exceptions
    // are not caught here.
    try {
        return run(arguments, streams, progress);
    } catch (const std::bad_alloc&) {
        (void)say(streams.err, std::string(program) + ": " + reason(ENOMEM) + "\n");
        return 1;
    }
}

}  // namespace cli
