// SPDX-License-Identifier: MIT
#include "safe_write.h"

#include "file_descriptor.h"
#include "temporary_names.h"
#include "testing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conversion {

namespace {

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

// Moves the complete temporary file to the target, then forgets its name.
int publish(PendingName& temporary, const std::string& target, Replace replace)
{
    int error = 0;
    bool linked = false;  // the temporary name is still there beside the target
    if (replace == Replace::existing) {
        error = rename(temporary.name(), target.c_str()) == 0 ? 0 : errno;
    } else if (renameat2(AT_FDCWD, temporary.name(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // File systems without the flag: a link fails just as surely on an existing name.
        if (error == EINVAL || error == ENOSYS) {
            error = link(temporary.name(), target.c_str()) == 0 ? 0 : errno;
            linked = error == 0;
        }
    }
    if (error != 0 || linked)
        temporary.remove();
    temporary.forget();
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

// A replacement keeps the replaced file's permission bits, and its owner and
// group where the process may give them, as `sed -i` does: a private bitmap
// stays private.
void adopt_owner_and_mode(int fd, const struct stat& old)
{
    struct stat now {};
    if (!S_ISREG(old.st_mode) || fstat(fd, &now) != 0)
        return;
    if ((old.st_uid != now.st_uid || old.st_gid != now.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    if ((old.st_mode & 0777) != (now.st_mode & 0777))
        (void)fchmod(fd, old.st_mode & 0777);
}

// The file that a replacement will displace, held open across the rename.
// Its blocks are then freed (and, on a disk mounted with `discard`, trimmed
// while we wait) when we close it, outside the directory's lock, instead
// of by the rename while every other writer to that folder waits.
class Displaced {
public:
    explicit Displaced(const std::string& target) : fd_(open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC))
    {
        // Without a descriptor to spare, a look is all that is needed.
        if (fd_.is_open())
            exists_ = fstat(fd_.get(), &status_) == 0;
        else if (errno != ENOENT)
            exists_ = lstat(target.c_str(), &status_) == 0;
    }

    [[nodiscard]] bool exists() const { return exists_; }
    [[nodiscard]] const struct stat& status() const { return status_; }

private:
    FileDescriptor fd_;
    bool exists_ = false;
    struct stat status_ {};
};

// Gives the unnamed file `fd` the name `name`.
int link_unnamed(int fd, const char* name)
{
    // Without /proc this needs CAP_DAC_READ_SEARCH; learn once whether we have it.
    static std::atomic<bool> empty_path_works{true};
    int error = ENOENT;
    if (empty_path_works.load(std::memory_order_relaxed)) {
        error = linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
        if (error == ENOENT || error == EPERM)
            empty_path_works.store(false, std::memory_order_relaxed);
    }
    if (error == ENOENT || error == EPERM) {
        std::array<char, 32> proc_path{};
        std::snprintf(proc_path.data(), proc_path.size(), "/proc/self/fd/%d", fd);
        error = linkat(AT_FDCWD, proc_path.data(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    return error;
}

// Not errno values: write under a temporary name instead, for this file
// system or for good.
constexpr int no_unnamed_files_here = -1;
constexpr int no_way_to_name_them = -2;

// The complete unnamed file `fd` replaces the target, which `old` describes,
// through a temporary name.
int replace_with_unnamed(int fd, const std::string& target, const SplitPath& where, const struct stat& old)
{
    adopt_owner_and_mode(fd, old);
    PendingName temporary;
    int error = temporary.create(target, where.name_start, [fd](const char* name) { return link_unnamed(fd, name); });
    if (error != 0) {
        close(fd);
        return error;
    }
    error = close_checked(fd);
    if (error != 0) {
        temporary.remove();
        return error;
    }
    return publish(temporary, target, Replace::existing);
}

int write_unnamed(const std::string& target, const SplitPath& where, std::span<const iovec> pieces, Replace replace,
                  FileId* written)
{
    const int fd = open(where.directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? no_unnamed_files_here : errno;

    int error = write_all(fd, pieces);
    if (error == 0)
        error = fill_identity(fd, written);
    // A bitmap that does not exist yet needs no temporary name: the file
    // takes its final name at once, and an existing one makes this fail.
    // (A look first spares the directory's lock when one is known to be there.)
    if (error == 0 && replace == Replace::existing) {
        if (const Displaced old(target); old.exists())
            return replace_with_unnamed(fd, target, where, old.status());
    }
    if (error == 0)
        error = link_unnamed(fd, target.c_str());
    if (error == EEXIST && replace == Replace::existing) {
        if (const Displaced old(target); old.exists())
            return replace_with_unnamed(fd, target, where, old.status());
    }
    if (error != 0) {
        close(fd);
        // ENOENT here means /proc is missing: the directory was just there.
        return error == ENOENT ? no_way_to_name_them : error;
    }
    error = close_checked(fd);
    if (error != 0)
        unlink(target.c_str());
    return error;
}

int write_named(const std::string& target, const SplitPath& where, std::span<const iovec> pieces, Replace replace,
                FileId* written)
{
    PendingName temporary;
    int fd = -1;
    int error = temporary.create(target, where.name_start, [&fd](const char* name) {
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd < 0 ? errno : 0;
    });
    if (error != 0)
        return error;
    error = write_all(fd, pieces);
    if (error == 0)
        error = fill_identity(fd, written);
    const std::optional<Displaced> old =
        error == 0 && replace == Replace::existing ? std::optional<Displaced>(std::in_place, target) : std::nullopt;
    if (old && old->exists())
        adopt_owner_and_mode(fd, old->status());
    const int close_error = close_checked(fd);
    if (error == 0)
        error = close_error;
    if (error != 0) {
        temporary.remove();
        return error;
    }
    return publish(temporary, target, replace);
}

}  // namespace

namespace {

// Writes the rest of one piece that a write took only in part.
int finish_piece(int fd, const iovec& piece, std::size_t done)
{
    while (done < piece.iov_len) {
        const ssize_t more =
            TEMP_FAILURE_RETRY(write(fd, static_cast<const char*>(piece.iov_base) + done, piece.iov_len - done));
        if (more < 0)
            return errno;
        if (more == 0)
            return EIO;
        done += static_cast<std::size_t>(more);
    }
    return 0;
}

}  // namespace

int write_all(int fd, std::span<const iovec> pieces)
{
    std::size_t next = 0;
    while (next < pieces.size()) {
        const std::size_t count = std::min<std::size_t>(pieces.size() - next, IOV_MAX);
        const ssize_t written = TEMP_FAILURE_RETRY(writev(fd, &pieces[next], static_cast<int>(count)));
        if (written < 0)
            return errno;
        // The pieces written whole, then the one taken in part, if any.
        auto left = static_cast<std::size_t>(written);
        const std::size_t end = next + count;
        for (; next < end && left >= pieces[next].iov_len; ++next)
            left -= pieces[next].iov_len;
        if (next < end && (left > 0 || written == 0)) {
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
std::atomic<bool> unnamed_files_work{true};
}  // namespace

void testing::use_named_temporaries(bool named)
{
    unnamed_files_work.store(!named);
}

int write_file_atomically(const std::string& target, std::span<const iovec> pieces, Replace replace, FileId* written)
{
    const SplitPath where = split(target);
    if (unnamed_files_work.load(std::memory_order_relaxed)) {
        const int error = write_unnamed(target, where, pieces, replace, written);
        if (error >= 0)
            return error;
        if (error == no_way_to_name_them)
            unnamed_files_work.store(false, std::memory_order_relaxed);
    }
    return write_named(target, where, pieces, replace, written);
}

}  // namespace conversion
