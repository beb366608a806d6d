// SPDX-License-Identifier: MIT
#include "bitmap_file.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>

namespace conversion {

// Turns pixel rows in memory into a bottom-up bitmap and writes it to a path or a descriptor. The
// path route asks check_target first, then lays out the pieces and hands them to
// write_file_atomically; the descriptor route goes straight to write_all. The pieces only point at
// the head, the pixels and a static block of zeros, so nothing is copied on the way.
void lay_out_bitmap(const BmpHead& head, const PixelRows& rows, std::vector<iovec>& pieces)
{
    static const std::array<std::uint8_t, 3> padding{};
    // Bitmap rows fill multiples of four bytes: a width of 5 is stored as 8, which leaves 3 to
    // pad.
    const std::size_t pad = row_stride(rows.width) - rows.width;
    pieces.clear();
    pieces.push_back({const_cast<std::uint8_t*>(head.data()), head.size()});
    if (rows.height == 0)
        return;
    // With 3 rows and a stride of 100 this is top + 200. Height 0 has returned already, since
    // height - 1 would wrap round.
    const std::uint8_t* bottom = rows.top + static_cast<std::ptrdiff_t>(rows.height - 1) * rows.stride;
    // Rows already stored bottom-up with nothing between them go in one piece.
    if (pad == 0 && rows.stride == -static_cast<std::ptrdiff_t>(rows.width)) {
        pieces.push_back({const_cast<std::uint8_t*>(bottom), rows.width * rows.height});
        return;
    }
    pieces.reserve(1 + rows.height * (pad > 0 ? 2 : 1));
    for (std::size_t r = 0; r < rows.height; ++r) {
        pieces.push_back({const_cast<std::uint8_t*>(bottom - static_cast<std::ptrdiff_t>(r) * rows.stride), rows.width});
        if (pad > 0)
            pieces.push_back({const_cast<std::uint8_t*>(padding.data()), pad});
    }
}

WriteResult check_target(const std::string& target, const std::optional<FileId>& source, Replace replace)
{
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) {
        // stat follows links, so a link to the source counts as the source. Tested before
        // Replace::never, so that source_itself wins over kept.
        if (source && *source == FileId{status.st_dev, status.st_ino})
            return {WriteStatus::source_itself, 0};
        if (replace == Replace::never)
            return {WriteStatus::kept, 0};
    } else if (replace == Replace::never && lstat(target.c_str(), &status) == 0) {
        return {WriteStatus::kept, 0};  // a link to nothing is a file there too
    }
    return {WriteStatus::ready, 0};
}

WriteResult write_bitmap(const std::string& target, const PixelRows& rows, const std::optional<FileId>& source,
                         Replace replace)
{
    return write_bitmap(target, bmp_head(rows.width, rows.height), rows, source, replace);
}

WriteResult write_bitmap(const std::string& target, const BmpHead& head, const PixelRows& rows,
                         const std::optional<FileId>& source, Replace replace)
{
    if (const WriteResult check = check_target(target, source, replace); check.status != WriteStatus::ready)
        return check;
    // Kept from one file to the next: a tall picture has many rows.
    thread_local std::vector<iovec> pieces;
    lay_out_bitmap(head, rows, pieces);
    const int error = write_file_atomically(target, pieces, replace);
    // A file can appear at the target after the check above; it is reported as kept all the same.
    if (error == EEXIST && replace == Replace::never)
        return {WriteStatus::kept, 0};
    if (error != 0)
        return {WriteStatus::failed, error};
    return {WriteStatus::written, 0};
}

int write_bitmap_to(int fd, const PixelRows& rows)
{
    const BmpHead head = bmp_head(rows.width, rows.height);
    std::vector<iovec> pieces;
    lay_out_bitmap(head, rows, pieces);
    return write_all(fd, pieces);
}

}  // namespace conversion
