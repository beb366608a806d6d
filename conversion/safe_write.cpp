// SPDX-License-Identifier: MIT
#include "safe_write.h"

#include "testing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conversion {

namespace {

// ---- The temporary names a signal must remove ----

// One slot a writing thread. A thread marks its slot `creating` before it
// creates a name and `has_name` once the name may exist;
// remove_temporary_files waits out another thread's slot that is
// `creating`, so no name appears after it has looked.
enum SlotState : int { idle, creating, has_name };

struct Slot {
    std::atomic<pid_t> owner{0};
    std::atomic<int> state{idle};
    std::array<char, PATH_MAX> name{};  // written only while idle
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler reads the slots");

// The slots come in blocks, one more whenever all are claimed. A block is
// never freed, so a signal handler can walk them at any moment.
struct SlotBlock {
    std::array<Slot, 16> slots;
    std::atomic<SlotBlock*> next{nullptr};
};

SlotBlock first_block;
std::atomic<int> ending{0};  // once set, no thread creates a name

// A free slot, claimed for `self`; nullptr without the memory for a block.
Slot* claim_free_slot(pid_t self)
{
    for (SlotBlock* block = &first_block;;) {
        for (Slot& slot : block->slots) {
            pid_t free_owner = 0;
            if (slot.owner.compare_exchange_strong(free_owner, self))
                return &slot;
        }
        SlotBlock* next = block->next.load();
        if (next == nullptr) {
            auto added = std::unique_ptr<SlotBlock>(new (std::nothrow) SlotBlock);
            if (!added)
                return nullptr;
            Slot* first = added->slots.data();
            first->owner.store(self);
            if (block->next.compare_exchange_strong(next, added.get())) {
                (void)added.release();  // from now on, part of the chain for good
                return first;
            }
            // Another thread added a block first: `next` is now that one.
        }
        block = next;
    }
}

// The calling thread's slot, claimed on first use and given back when the
// thread ends; nullptr without the memory for one.
Slot* own_slot()
{
    struct Claim {
        Slot* slot = nullptr;
        pid_t thread = 0;
        ~Claim()
        {
            // cppcheck-suppress knownConditionTrueFalse ; set after construction, by own_slot
            if (slot != nullptr)
                slot->owner.store(0);
        }
    };
    thread_local Claim claim;
    const pid_t self = gettid();
    if (claim.slot != nullptr && claim.thread == self)
        return claim.slot;
    claim = {};  // a forked child claims a slot of its own
    claim.slot = claim_free_slot(self);
    claim.thread = self;
    return claim.slot;
}

// A hidden temporary name beside the target, which remove_temporary_files
// removes for as long as it may exist.
class PendingName {
public:
    PendingName() : slot_(own_slot()) {}
    PendingName(const PendingName&) = delete;
    PendingName& operator=(const PendingName&) = delete;
    ~PendingName() { forget(); }

    // Chooses a fresh name and has `create` make it, trying again while the
    // name is taken. Returns 0 or the errno value of the failure.
    template <class Create>
    int create(const std::string& target, std::size_t name_start, const Create& make);
    [[nodiscard]] const char* name() const { return slot_->name.data(); }
    // The name is gone (renamed or removed): nothing to clean any more.
    void forget()
    {
        if (slot_ != nullptr)
            slot_->state.store(idle);
    }
    void remove()
    {
        unlink(name());
        forget();
    }

private:
    Slot* slot_;
};

// ---- Names ----

// Unpredictable enough that another user cannot lay a name in wait; seeded
// once a thread, without the cost of a random device at start-up.
std::uint64_t next_token()
{
    thread_local std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
            seed = static_cast<std::uint64_t>(gettid()) << 32 ^ static_cast<std::uint64_t>(time(nullptr));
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

constexpr int attempts = 100;

template <class Create>
int PendingName::create(const std::string& target, std::size_t name_start, const Create& make)
{
    if (slot_ == nullptr)
        return ENOMEM;
    for (int attempt = 0;; ++attempt) {
        if (!temporary_name(target, name_start, slot_->name))
            return ENAMETOOLONG;
        slot_->state.store(creating);
        if (ending.load() != 0) {
            // The program is ending by a signal: a new name could outlive it.
            forget();
            return EINTR;
        }
        const int error = make(name());
        slot_->state.store(error == 0 ? has_name : idle);
        if (error != EEXIST || attempt == attempts)
            return error;
    }
}

// ---- The final steps ----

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
        if (fd_ >= 0)
            exists_ = fstat(fd_, &status_) == 0;
        else if (errno != ENOENT)
            exists_ = lstat(target.c_str(), &status_) == 0;
    }
    Displaced(const Displaced&) = delete;
    Displaced& operator=(const Displaced&) = delete;
    ~Displaced()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    [[nodiscard]] bool exists() const { return exists_; }
    [[nodiscard]] const struct stat& status() const { return status_; }

private:
    int fd_;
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
        const std::size_t count = std::min<std::size_t>(pieces.size() - next, IOV_MAX);
        const ssize_t written = writev(fd, &pieces[next], static_cast<int>(count));
        if (written < 0 && errno == EINTR)
            continue;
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

void remove_temporary_files()
{
    ending.store(1);
    const pid_t self = gettid();
    for (SlotBlock* block = &first_block; block != nullptr; block = block->next.load()) {
        for (Slot& slot : block->slots) {
            int state = slot.state.load();
            // The calling thread itself, interrupted between two steps,
            // cannot be waited for.
            while (state == creating && slot.owner.load() != self) {
                const timespec pause{0, 100000};
                nanosleep(&pause, nullptr);
                state = slot.state.load();
            }
            if (state != idle)
                unlink(slot.name.data());
        }
    }
}

}  // namespace conversion
