// SPDX-License-Identifier: MIT
#pragma once
// The one function that writes a bitmap to a path. Both programs call it, so
// the bottom-up row order and the refusal to overwrite the source exist once.

#include "bmp.h"
#include "safe_write.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace conversion {

// A picture in memory, `width` bytes a row and `height` rows: the picture's
// row r (0 is the top one) starts at top + r * stride. A store that keeps its
// rows bottom-up gives its top row and a negative stride.
struct PixelRows {
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

// Lays out a whole bitmap as pieces for one writev, without copying: `head`,
// then the rows from the bottom up, each padded with zeros to row_stride.
// `head` and the pixels must outlive the pieces.
void lay_out_bitmap(const BmpHead& head, const PixelRows& rows, std::vector<iovec>& pieces);

enum class WriteStatus {
    ready,          // check_target: nothing stands in the way
    written,        // write_bitmap: the bitmap is in place
    source_itself,  // the target is the source file: refused
    kept,           // Replace::never found a file at the target: left as it was
    failed,         // `error` says why
};

struct WriteResult {
    WriteStatus status = WriteStatus::ready;
    int error = 0;
};

// What writing to `target` would meet, looked at without writing anything,
// so that a caller can refuse or skip a file before reading its source.
WriteResult check_target(const std::string& target, const std::optional<FileId>& source, Replace replace);

// Checks the target as check_target does, then writes the bitmap of `rows`
// there through write_file_atomically, with the head bmp_head makes for
// their size.
WriteResult write_bitmap(const std::string& target, const PixelRows& rows, const std::optional<FileId>& source,
                         Replace replace);
// The same with a head of the caller's.
WriteResult write_bitmap(const std::string& target, const BmpHead& head, const PixelRows& rows,
                         const std::optional<FileId>& source, Replace replace);

// Writes the bitmap of `rows`, with the head bmp_head makes for their size,
// to the open descriptor `fd` (standard output, say): 0 or the errno value.
[[nodiscard]] int write_bitmap_to(int fd, const PixelRows& rows);

}  // namespace conversion
