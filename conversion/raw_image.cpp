// SPDX-License-Identifier: MIT
#include "raw_image.h"

#include "raw_reader.h"
#include "safe_write.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

namespace conversion {

namespace {

Outcome error(std::string path, std::string reason)
{
    return {Outcome::Kind::error, std::move(path), std::move(reason)};
}

Outcome system_error(std::string path, int error_number)
{
    return error(std::move(path), std::generic_category().message(error_number));
}

// Whether two paths name the same file; false when either cannot be looked at.
bool same_file(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// An error when `fd` is not a regular file; a directory keeps the reason
// the system gives for reading one.
Outcome check_regular(int fd, const std::string& path)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return system_error(path, errno);
    if (S_ISDIR(status.st_mode))
        return system_error(path, EISDIR);
    if (!S_ISREG(status.st_mode))
        return error(path, not_regular_reason);
    return {};
}

}  // namespace

std::string Outcome::message() const
{
    return path.empty() ? reason : path + ": " + reason;
}

Outcome RawImage::read_raw()
{
    // Regular files only: a FIFO or a device could block the window for good
    // (O_NONBLOCK lets the open itself return at once).
    const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return system_error(file_name, errno);
    if (Outcome refused = check_regular(fd, file_name); refused.failed()) {
        close(fd);
        return refused;
    }
    RawReader reader;
    const ReadResult result = reader.read(fd, Geometry{});
    close(fd);
    if (result.failed())
        return system_error(file_name, result.error);

    // The file's first row is the picture's top row, which the bottom-up
    // store keeps last.
    const std::uint8_t* source = reader.pixels();
    for (int row = raw_height - 1; row >= 0; --row, source += raw_width)
        std::copy(source, source + raw_width, raw_data[row].begin());

    if (result.kind != ReadResult::Kind::ok)
        return {Outcome::Kind::warning, file_name, size_warning(result, Geometry{})};
    return {Outcome::Kind::ok, file_name, {}};
}

Outcome RawImage::save_bmp(BITMAPFILEHEADER file_header, BITMAPINFOHEADER info_header,
                           const Palette& palette) const
{
    if (file_name.empty())
        return error({}, "no raw image has been opened yet");

    const std::string target = output_path(file_name);
    if (same_file(file_name, target))
        return error(target, "this is the source file itself; it will not be overwritten");

    const BmpHead head = encode_head(file_header, info_header, palette);
    // The store is already in the bitmap's bottom-up row order, with no gaps.
    const std::array<iovec, 2> pieces{{{const_cast<std::uint8_t*>(head.data()), head.size()},
                                       {const_cast<RawData*>(&raw_data), raw_size}}};
    if (const int error_number = write_file_atomically(target, pieces, Replace::existing); error_number != 0)
        return system_error(target, error_number);
    return {Outcome::Kind::ok, target, {}};
}

}  // namespace conversion
