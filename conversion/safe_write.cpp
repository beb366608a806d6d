// SPDX-License-Identifier: MIT
#include "safe_write.h"

#include "testing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conversion {

namespace {

// ---- The temporary name an interruption must remove ----

// Written only while disarmed, read by the signal handler while armed.
std::array<char, PATH_MAX> pending_name;
volatile std::sig_atomic_t pending_armed = 0;

extern "C" void remove_pending_and_die(int signal_number)
{
    if (pending_armed != 0)
        unlink(pending_name.data());
    // SA_RESETHAND has brought back the default action, and SA_NODEFER lets
    // the signal land at once: the process ends as the signal meant.
    raise(signal_number);
}

void install_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction current {};
        // A program's own handler, or an ignored signal (nohup), stays as it is.
        if (sigaction(signal_number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal_number, &action, nullptr);
    }
}

void arm(const char* name)
{
    install_handlers();
    pending_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::strcpy(pending_name.data(), name);  // the caller built it within PATH_MAX
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pending_armed = 1;
}

void disarm()
{
    pending_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// ---- Names ----

// Unpredictable enough that another user cannot lay a name in wait; seeded
// once, without the cost of a random device at start-up.
std::uint64_t next_token()
{
    static std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
            seed = static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(time(nullptr));
        return seed;
    }();
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The directory part of `target` ("." when it has none), and where its last
// component starts.
struct SplitPath {
    std::string directory;
    std::size_t name_start = 0;
};

SplitPath split(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return {".", 0};
    return {slash == 0 ? "/" : target.substr(0, slash), slash + 1};
}

// ".<name>.<token>.tmp" beside the target, in `out`. The part of the name
// copied is cut so that a name near the length limit still leaves room.
bool temporary_name(const std::string& target, std::size_t name_start, std::array<char, PATH_MAX>& out)
{
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t digits = 9;
    const std::size_t stem = std::min<std::size_t>(target.size() - name_start, 200);
    if (name_start + 1 + stem + 1 + digits + suffix.size() >= out.size())
        return false;
    char* at = std::copy_n(target.c_str(), name_start, out.data());
    *at++ = '.';
    at = std::copy_n(target.c_str() + name_start, stem, at);
    *at++ = '.';
    std::uint64_t token = next_token();
    for (std::size_t i = digits; i-- > 0; token /= 10)
        at[i] = static_cast<char>('0' + token % 10);
    at = std::copy(suffix.begin(), suffix.end(), at + digits);
    *at = '\0';
    return true;
}

// ---- The final step ----

// Moves the complete temporary file to the target, then forgets its name.
int publish(const char* temporary, const std::string& target, Replace replace)
{
    int error = 0;
    bool linked = false;  // the temporary name is still there beside the target
    if (replace == Replace::existing) {
        error = rename(temporary, target.c_str()) == 0 ? 0 : errno;
    } else if (renameat2(AT_FDCWD, temporary, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // File systems without the flag: a link fails just as surely on an existing name.
        if (error == EINVAL || error == ENOSYS) {
            error = link(temporary, target.c_str()) == 0 ? 0 : errno;
            linked = error == 0;
        }
    }
    if (error != 0 || linked)
        unlink(temporary);
    disarm();
    return error;
}

int close_checked(int fd)
{
    // Some file systems report a failed write only when the file is closed.
    return close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int fill_identity(int fd, FileId* written)
{
    if (written == nullptr)
        return 0;
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return errno;
    *written = {status.st_dev, status.st_ino};
    return 0;
}

// Gives the unnamed file `fd` the name `temporary`.
int link_unnamed(int fd, const char* temporary)
{
    // Without /proc this needs CAP_DAC_READ_SEARCH; learn once whether we have it.
    static bool empty_path_works = true;
    if (empty_path_works) {
        if (linkat(fd, "", AT_FDCWD, temporary, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return errno;
        empty_path_works = false;
    }
    std::array<char, 32> proc_path{};
    std::snprintf(proc_path.data(), proc_path.size(), "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc_path.data(), AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

constexpr int attempts = 100;
// Not errno values: take the named road, for this file system or for good.
constexpr int no_unnamed_files_here = -1;
constexpr int no_way_to_name_them = -2;

int write_unnamed(const std::string& target, const SplitPath& where, std::span<const iovec> pieces, Replace replace,
                  FileId* written)
{
    const int fd = open(where.directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? no_unnamed_files_here : errno;

    int error = write_all(fd, pieces);
    if (error == 0)
        error = fill_identity(fd, written);
    if (error != 0) {
        close(fd);
        return error;
    }

    std::array<char, PATH_MAX> temporary{};
    for (int attempt = 0;; ++attempt) {
        if (!temporary_name(target, where.name_start, temporary)) {
            close(fd);
            return ENAMETOOLONG;
        }
        arm(temporary.data());
        error = link_unnamed(fd, temporary.data());
        if (error != EEXIST || attempt == attempts)
            break;
    }
    if (error != 0) {
        disarm();
        close(fd);
        // ENOENT here means /proc is missing: the directory was just there.
        return error == ENOENT ? no_way_to_name_them : error;
    }
    error = close_checked(fd);
    if (error != 0) {
        unlink(temporary.data());
        disarm();
        return error;
    }
    return publish(temporary.data(), target, replace);
}

int write_named(const std::string& target, const SplitPath& where, std::span<const iovec> pieces, Replace replace,
                FileId* written)
{
    std::array<char, PATH_MAX> temporary{};
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        if (!temporary_name(target, where.name_start, temporary))
            return ENAMETOOLONG;
        arm(temporary.data());
        fd = open(temporary.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == attempts)) {
            const int error = errno;
            disarm();
            return error;
        }
    }
    int error = write_all(fd, pieces);
    if (error == 0)
        error = fill_identity(fd, written);
    const int close_error = close_checked(fd);
    if (error == 0)
        error = close_error;
    if (error != 0) {
        unlink(temporary.data());
        disarm();
        return error;
    }
    return publish(temporary.data(), target, replace);
}

// Writes the rest of one piece that a write took only in part.
int finish_piece(int fd, const iovec& piece, std::size_t done)
{
    while (done < piece.iov_len) {
        const ssize_t more = write(fd, static_cast<const char*>(piece.iov_base) + done, piece.iov_len - done);
        if (more < 0 && errno != EINTR)
            return errno;
        if (more == 0)
            return EIO;
        done += more > 0 ? static_cast<std::size_t>(more) : 0;
    }
    return 0;
}

}  // namespace

int write_all(int fd, std::span<const iovec> pieces)
{
    std::size_t next = 0;
    while (next < pieces.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
        const ssize_t written = writev(fd, &pieces[next], count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        auto left = static_cast<std::size_t>(written);
        const std::size_t first = next;
        while (next < pieces.size() && left >= pieces[next].iov_len && next - first < std::size_t(count)) {
            left -= pieces[next].iov_len;
            ++next;
        }
        if (left > 0 || (written == 0 && next == first)) {
            if (const int error = finish_piece(fd, pieces[next], left); error != 0)
                return error;
            ++next;
        }
    }
    return 0;
}

namespace {
// Cleared when unnamed files cannot be named at all (no /proc), so that the
// bytes are not written twice for every file.
bool unnamed_files_work = true;
}  // namespace

void testing::use_named_temporaries(bool named)
{
    unnamed_files_work = !named;
}

int write_file_atomically(const std::string& target, std::span<const iovec> pieces, Replace replace, FileId* written)
{
    const SplitPath where = split(target);
    if (unnamed_files_work) {
        const int error = write_unnamed(target, where, pieces, replace, written);
        if (error >= 0)
            return error;
        unnamed_files_work = error != no_way_to_name_them;
    }
    return write_named(target, where, pieces, replace, written);
}

}  // namespace conversion
