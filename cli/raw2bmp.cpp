#include "raw2bmp.h"

#include "conversion/raw_image.h"

#include <memory>
#include <ostream>
#include <string_view>

namespace cli {

namespace {

constexpr std::string_view program = "raw2bmp";

constexpr std::string_view help_text = R"(Usage: raw2bmp [OPTION]... FILE...
Convert 512 x 512 grey raw images (one byte a pixel, top row first, no header)
to uncompressed 8-bit BMP files with a 256-level grey palette.

Each FILE is written beside itself, its extension replaced by ".bmp" (or ".bmp"
added when it has none). An existing file there is replaced. A file shorter than
262144 bytes is padded with white, a longer one is cut; both get a warning.

  -q           do not warn about files of the wrong size
  -h, --help   show this help and exit
      --version
               show the version and exit
  --           end the options; every later argument is a file

Exit status: 0 when every file converted, 1 when any failed, 2 on a usage error.
)";

struct Options {
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

// Options may come anywhere before "--"; short ones may be bundled ("-qh").
// A lone "-" is a file name, as with other tools.
bool parse(const std::vector<std::string>& arguments, Options& options, std::ostream& err)
{
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            options.files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument.starts_with("--")) {
            err << program << ": unknown option '" << argument << "'\n";
            return false;
        } else {
            for (const char letter : std::string_view(argument).substr(1)) {
                if (letter == 'q') {
                    options.quiet = true;
                } else if (letter == 'h') {
                    options.help = true;
                } else {
                    err << program << ": unknown option '-" << letter << "'\n";
                    return false;
                }
            }
        }
    }
    return true;
}

int usage_error(std::ostream& err)
{
    err << "Usage: " << program << " [OPTION]... FILE...\n"
        << "Try '" << program << " --help' for more information.\n";
    return 2;
}

// A one-line bar that redraws itself in place on a terminal.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, const ProgressPolicy& policy, std::size_t total)
        : err_(err), policy_(policy), total_(total), start_(Clock::now())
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
        err_ << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
             << done << '/' << total_ << std::flush;
        shown_ = true;
        last_draw_ = now;
    }

    // Clears the bar before other text, so messages never share its line.
    void clear()
    {
        if (shown_)
            err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    ProgressPolicy policy_;
    std::size_t total_;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    bool shown_ = false;
};

}  // namespace

int run_raw2bmp(const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err, const ProgressPolicy& progress)
{
    Options options;
    if (!parse(arguments, options, err))
        return usage_error(err);
    if (options.help) {
        out << help_text;
        return 0;
    }
    if (options.version) {
        out << program << ' ' << RAW2BMP_VERSION << '\n';
        return 0;
    }
    if (options.files.empty()) {
        err << program << ": no files given\n";
        return usage_error(err);
    }

    // One store for the whole batch keeps memory flat however many files come.
    const auto image = std::make_unique<conversion::RawImage>();
    const auto info_header = conversion::make_info_header();
    const auto file_header = conversion::make_file_header(info_header);
    const auto palette = conversion::make_grey_palette();

    ProgressBar bar(err, progress, options.files.size());
    bool any_failed = false;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        image->file_name = options.files[i];
        conversion::Outcome outcome = image->read_raw();
        if (outcome.kind == conversion::Outcome::Kind::warning && !options.quiet) {
            bar.clear();
            err << program << ": " << outcome.path << ": warning: " << outcome.reason << '\n';
        }
        if (!outcome.failed())
            outcome = image->save_bmp(file_header, info_header, palette);
        if (outcome.failed()) {
            any_failed = true;
            bar.clear();
            err << program << ": " << outcome.message() << '\n';
        }
        bar.update(i + 1);
    }
    bar.clear();
    return any_failed ? 1 : 0;
}

}  // namespace cli
