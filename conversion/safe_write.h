// SPDX-License-Identifier: MIT
#pragma once
// Writing a file so that its path only ever holds a complete file: the one
// safe-write function that both programs use.

#include <cstddef>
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
// which is named only once complete. A new target gets its name straight
// away, so an interruption, even SIGKILL or a power cut, while the bytes are
// written leaves nothing behind. An existing target is replaced through a
// hidden temporary name (".NAME.NNNNNNNNN.tmp") and a rename; the new file
// takes the old one's permission bits, and its owner and group where the
// process may set them. Where the file system or /proc does not allow
// unnamed files, the bytes go to such a temporary name from the start.
//
// For as long as a temporary name exists, remove_temporary_files() (see
// temporary_names.h) removes it, whichever thread made it. Only SIGKILL between the naming and the
// rename of a replacement can then leave a temporary name.
//
// With Replace::never the final step itself refuses an existing target
// (the link of a new name, or renameat2 with RENAME_NOREPLACE), so no race
// can clobber a file that appeared meanwhile.
//
// Returns 0 on success, or the errno value of the first failure, EEXIST when
// Replace::never found a file at the target. On failure the target is as it
// was and no temporary name is left.
// When `written` is given, it receives the identity of the new file.
[[nodiscard]] int write_file_atomically(const std::string& target, std::span<const iovec> pieces, Replace replace,
                                        FileId* written = nullptr);

// Writes every byte of `pieces` to `fd`, however many calls that takes.
// Returns 0, or the errno value of the failure.
[[nodiscard]] int write_all(int fd, std::span<const iovec> pieces);

}  // namespace conversion
