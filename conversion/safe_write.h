// SPDX-License-Identifier: MIT
#pragma once
// Writing a file so that its path only ever holds a complete file: the one
// safe-write function that both programs use.

#include <span>
#include <string>
#include <sys/types.h>
#include <sys/uio.h>

namespace conversion {

// Which file a path names, as the file system knows it.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileId&) const = default;
};

enum class Replace { existing, never };

// Writes `pieces`, in order, as the whole content of a new file at `target`.
//
// The bytes go to an unnamed file in the target's directory (O_TMPFILE),
// which is named only once complete and closed, and is then renamed over
// the target. An interruption, even SIGKILL or a power cut, while the bytes
// are written leaves nothing behind. Where the file system or /proc does not
// allow that, the bytes go to a hidden temporary file beside the target
// instead. For the moment a temporary name exists, SIGINT, SIGTERM, SIGHUP
// and SIGPIPE remove it and then end the process by the same signal; the
// handlers are installed on first use, for each of those signals whose
// action is still the default.
//
// With Replace::never the final step itself refuses an existing target
// (renameat2 with RENAME_NOREPLACE, or link and unlink where that is
// missing), so no race can clobber a file that appeared meanwhile.
//
// Returns 0 on success, or the errno value of the first failure, EEXIST when
// Replace::never found a file at the target. On failure the target is as it
// was and no temporary name is left.
// When `written` is given, it receives the identity of the new file.
// One call at a time: the program is expected to write from one thread.
[[nodiscard]] int write_file_atomically(const std::string& target, std::span<const iovec> pieces, Replace replace,
                                        FileId* written = nullptr);

// Writes every byte of `pieces` to `fd`, however many calls that takes.
// Returns 0, or the errno value of the failure.
[[nodiscard]] int write_all(int fd, std::span<const iovec> pieces);

}  // namespace conversion
