// SPDX-License-Identifier: MIT
#include "file_bytes.h"

#include "conversion/quote.h"
#include "conversion/raw_image.h"
#include "toolkit/vcl.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Small enough that a cancel is felt at once, large enough that the calls
// cost nothing beside the copying.
constexpr std::size_t chunk_bytes = std::size_t{4} << 20U;

[[noreturn]] void cannot_read(const std::string& path, const std::string& reason)
{
    // Thrown as an exception so that the descriptor and the buffer are released as the stack
    // unwinds.
    throw Exception("Cannot read " + conversion::quote(path) + ": " + reason);
}

// Takes the error number by value, so errno is read at the call, before building the message can
// change it.
[[noreturn]] void cannot_read(const std::string& path, int error)
{
    cannot_read(path, std::generic_category().message(error));
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    explicit Descriptor(int opened) : fd(opened) {}
    // Not copyable: two owners would close the same number twice, and the second close could hit a
    // file opened since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::optional<FileBytes> read_file_bytes(const std::string& path, const std::optional<conversion::ProbeKnown>& known,
                                         conversion::ProbeResult& probed)
{
    // Not blocking: a FIFO would otherwise hang the open itself.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0)
        cannot_read(path, errno);
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the path is replaced meanwhile.
    if (fstat(file.fd, &status) != 0)
        cannot_read(path, errno);
    if (!S_ISREG(status.st_mode))
        cannot_read(path, S_ISDIR(status.st_mode) ? std::generic_category().message(EISDIR)
                                                  : std::string(conversion::not_regular_reason));
    FileBytes read;
    read.size = static_cast<std::size_t>(status.st_size);
    // Left uninitialised, as the reads fill it; at least one byte is asked for, so an empty file
    // has a buffer too. nothrow turns a lack of memory into the null tested next.
    read.data.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(read.size, 1)]);
    if (!read.data)
        cannot_read(path, ENOMEM);

    // Set inside the task and thrown only after RunWithProgress has returned.
    int error = 0;
    std::size_t done = 0;
    const std::string label = "Reading " + conversion::quote(std::filesystem::path(path).filename().string()) + "\u2026";
    const bool finished = Application->RunWithProgress(label, [&](TProgress& progress) {
        while (done < read.size && !progress.Cancelled()) {
            // A file of 10 MiB is read as 4, 4 and 2 MiB, with a look at the cancel before each.
            const std::size_t want = std::min(chunk_bytes, read.size - done);
            const ssize_t got = ::pread(file.fd, read.data.get() + done, want, static_cast<off_t>(done));
            // A signal interrupted the call before it read anything: the same offset is tried
            // again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                return;
            }
            if (got == 0)
                break;  // shrunk since: what there is
            done += static_cast<std::size_t>(got);
            progress.Report(done, read.size);
        }
        // Lowered to what was read before the probe runs, so that bytes() never covers the
        // unfilled end of the buffer.
        read.size = done;
        if (known && !progress.Cancelled())
            probed = conversion::probe_bytes(read.bytes(), *known);
    });
    if (error != 0)
        cannot_read(path, error);
    if (!finished)
        return std::nullopt;
    return read;
}
