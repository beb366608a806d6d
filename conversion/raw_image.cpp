// SPDX-License-Identifier: MIT
#include "raw_image.h"

#include "bitmap_file.h"
#include "raw_reader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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
    std::optional<FileId> source;
    if (struct stat status {}; stat(file_name.c_str(), &status) == 0)
        source = FileId{status.st_dev, status.st_ino};
    // The store keeps the picture's top row last.
    const PixelRows rows{raw_data.back().data(), -std::ptrdiff_t{raw_width}, raw_width, raw_height};
    const WriteResult result =
        write_bitmap(target, encode_head(file_header, info_header, palette), rows, source, Replace::existing);
    if (result.status == WriteStatus::source_itself)
        return error(target, "this is the source file itself; it will not be overwritten");
    if (result.status == WriteStatus::failed)
        return system_error(target, result.error);
    return {Outcome::Kind::ok, target, {}};
}

}  // namespace conversion
