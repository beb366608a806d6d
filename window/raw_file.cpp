// SPDX-License-Identifier: MIT
#include "raw_file.h"

#include "conversion/quote.h"
#include "layout_options/read_messages.h"
#include "toolkit/vcl.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

[[noreturn]] void cannot_read(const std::string& path, const std::string& reason)
{
    throw Exception("Cannot read " + conversion::quote(path) + ": " + reason);
}

// Takes an errno value and words it through the other overload: ENOENT gives "No such file or
// directory".
[[noreturn]] void cannot_read(const std::string& path, int error)
{
    cannot_read(path, std::generic_category().message(error));
}

}  // namespace

std::optional<RawFile> open_raw_file(const std::string& path, const conversion::ProbeKnown& known,
                                     conversion::ProbeResult& probed)
{
    // Not blocking: a FIFO would otherwise hang the open itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        cannot_read(path, errno);
    struct stat status {};
    // The errno is kept at once, since building the RawFile below may change it.
    const int stat_error = fstat(fd, &status) != 0 ? errno : 0;
    // Owns the descriptor before the checks that throw, so each of them closes it on the way out.
    RawFile file(path, fd, static_cast<std::uint64_t>(status.st_size));
    if (stat_error != 0)
        cannot_read(path, stat_error);
    // A directory or a FIFO can be opened read-only without an error, so the type is tested here,
    // before any read.
    if (!S_ISREG(status.st_mode))
        cannot_read(path, S_ISDIR(status.st_mode) ? std::generic_category().message(EISDIR)
                                                  : std::string(layout_options::not_regular_reason));
    int error = 0;
    // Starts true so that a cancel before the probe has run does not count as a failed read.
    bool read = true;
    // The sample is small, but the file may be on a slow disk or a network.
    const std::string label = "Reading " + conversion::quote(std::filesystem::path(path).filename().string()) + "\u2026";
    const bool finished = Application->RunWithProgress(label, [&](TProgress& /*progress*/) {
        read = conversion::probe_file(file.fd(), file.length(), known, probed, error);
    });
    // Tested before the cancel: a read that failed throws even when the user also cancelled.
    if (!read)
        cannot_read(path, error);
    if (!finished)
        return std::nullopt;
    return file;
}
