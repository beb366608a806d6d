// SPDX-License-Identifier: MIT
#include "probe_files.h"

#include "stream_io.h"

#include "conversion/quote.h"
#include "layout_options/read_messages.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

// A stream has no length to probe by: it is read whole, up to this much.
constexpr std::size_t most_stream_bytes = std::size_t{1} << 30U;

// Probes the open file `fd`; false with the errno value in `error`.
bool probe_open(int fd, const conversion::ProbeKnown& known, conversion::ProbeResult& result, int& error)
{
    // The open descriptor is asked, not the path, so the kind and length are those of the very
    // file that is then read.
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = errno;
        return false;
    }
    // Opening a directory with O_RDONLY succeeds, so one is caught only here.
    if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
        return false;
    }
    if (S_ISREG(status.st_mode))
        return conversion::probe_file(fd, static_cast<std::uint64_t>(status.st_size), known, result, error);
    std::vector<std::uint8_t> bytes;
    if (!read_stream(fd, bytes, most_stream_bytes)) {
        error = errno;
        return false;
    }
    result = conversion::probe_bytes(bytes, known);
    return true;
}

}  // namespace

conversion::ProbeKnown known_layout(const Options& options)
{
    conversion::ProbeKnown known;
    // The default 512x512 must not pass for something the user fixed: width and height count as
    // known only when -s was given, and not as auto.
    if (!options.size_option.empty() && !options.geometry.size_from_file()) {
        known.width = options.geometry.width;
        known.height = options.geometry.height;
    }
    const conversion::SampleFormat& samples = options.geometry.samples;
    if (options.samples.depth)
        known.bytes = *options.samples.depth / 8;
    known.order = options.samples.order;
    // --depth=16 alone leaves the byte order to the probe.
    const bool word = samples.layout->order.has_value();
    const bool named = options.samples.format && !options.geometry.samples_from_file;
    // --depth=16 alone fixes two bytes a sample and no more; with --endian=big as well, the whole
    // format is known. A layout without a byte order needs only its depth. A --format counts
    // unless each file is to tell its own.
    if (named || (options.samples.depth && (!word || options.samples.order)))
        known.format = samples;
    if (options.offset_given)
        known.offset = options.geometry.offset;
    known.stride = options.geometry.stride;
    return known;
}

std::string probe_lines(std::string_view name, const conversion::ProbeResult& result)
{
    std::string text = conversion::quote(name) + ": ";
    if (result.guesses.empty())
        return text + "no image of 1 to 32768 pixels a side fits its length (doubtful)\n";
    const conversion::ProbeGuess& best = result.guesses.front();
    const std::string images = best.images > 1 ? ": " + std::to_string(best.images) + " images" : "";
    text += layout_options::probe_options(best) + (result.sure ? " (sure" : " (doubtful") + images + ")\n";
    // In doubt, four guesses give the first and three alternatives. The subtraction cannot wrap,
    // as an empty list has returned above. When sure, `close` serves as the last index, so it must
    // stay below the number of guesses.
    const std::size_t shown = result.sure ? result.close : result.guesses.size() - 1;
    for (std::size_t i = 1; i <= shown; ++i)
        text += "  or " + layout_options::probe_options(result.guesses[i]) + "\n";
    return text;
}

int probe_all(const Options& options, const Streams& streams)
{
    const conversion::ProbeKnown known = known_layout(options);
    bool any_failed = false;
    int out_error = 0;
    for (const char* file : options.files) {
        const std::string_view name = file;
        const bool standard_input = name == "-";
        const int fd = standard_input ? streams.in : open(file, O_RDONLY | O_CLOEXEC);
        conversion::ProbeResult result;
        int error = 0;
        // errno is copied at once, before close or the building of a message can change it.
        const bool read = fd >= 0 ? probe_open(fd, known, result, error) : (error = errno, false);
        if (fd >= 0 && !standard_input)
            close(fd);
        if (!read) {
            any_failed = true;
            (void)say(streams.err, "raw2bmp: " + conversion::quote(name) + ": " +
                                       std::generic_category().message(error) + "\n");
            continue;
        }
        // After one failed write nothing more is printed here, but the remaining files are still
        // probed, so their own errors are still told.
        if (out_error == 0)
            out_error = say(streams.out, probe_lines(name, result));
    }
    if (out_error != 0) {
        (void)say(streams.err, "raw2bmp: write error: " + std::generic_category().message(out_error) + "\n");
        return 1;
    }
    return any_failed ? 1 : 0;
}

}  // namespace cli
