// SPDX-License-Identifier: MIT
#include "raw_image.h"

#include "file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace conversion {

namespace {

// Sets Kind::error and leaves `problem` at none; the two helpers below both end up here, so
// whatever they return answers true to failed().
Outcome error(std::string path, std::string reason)
{
    return {Outcome::Kind::error, std::move(path), std::move(reason)};
}

Outcome error(std::string path, Outcome::Problem problem)
{
    // The explicit empty string picks the overload that takes a reason; a Problem here would call
    // this function again.
    Outcome outcome = error(std::move(path), std::string());
    outcome.problem = problem;
    return outcome;
}

Outcome system_error(std::string path, int error_number)
{
    return error(std::move(path), std::generic_category().message(error_number));
}

// An error when `fd` is not a regular file; a directory keeps the reason
// the system gives for reading one. Its length goes in `length`.
Outcome check_regular(int fd, const std::string& path, std::uint64_t& length)
{
    struct stat status {};
    // Asks the descriptor and not the path, so the file judged is the one that will be read, even
    // if the name has since come to mean another.
    if (fstat(fd, &status) != 0)
        return system_error(path, errno);
    // Set before the type is judged, so a refused file has its length reported too.
    length = static_cast<std::uint64_t>(status.st_size);
    if (S_ISDIR(status.st_mode))
        return system_error(path, EISDIR);
    if (!S_ISREG(status.st_mode))
        return error(path, Outcome::Problem::not_regular);
    return {};
}

}  // namespace

std::string Outcome::message() const
{
    return path.empty() ? reason : path + ": " + reason;
}

RawPicture read_picture(const std::string& path, const Geometry& geometry, const ReadProgress& progress)
{
    RawPicture picture;
    picture.path = path;
    picture.geometry = geometry;
    // Judged before the open, so a size over the limit never touches the file. A side of exactly
    // max_side passes.
    if (geometry.width > std::size_t{max_side} || geometry.height > std::size_t{max_side}) {
        picture.outcome = error(path, Outcome::Problem::too_large);
        return picture;
    }
    // Regular files only: a FIFO or a device could block the window for good
    // (O_NONBLOCK lets the open itself return at once).
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.is_open()) {
        picture.outcome = system_error(path, errno);
        return picture;
    }
    if (Outcome refused = check_regular(fd.get(), path, picture.length); refused.failed()) {
        picture.outcome = std::move(refused);
        return picture;
    }
    std::shared_ptr<RawReader> reader;
    // Running out of memory, for the reader or while it reads, becomes an ordinary read error with
    // ENOMEM, so the one failure branch below handles it as well.
    try {
        reader = std::make_shared<RawReader>();
        reader->keep_samples = true;
        picture.result = reader->read(fd.get(), geometry, path, progress);
    } catch (const std::bad_alloc&) {
        picture.result.kind = ReadResult::Kind::error;
        picture.result.error = ENOMEM;
    }
    // What the file did not tell, or told otherwise than asked, is the
    // program's to say, from picture.result.
    if (picture.result.failed()) {
        // Only Kind::error carries an errno value to put into words. For other failures the {}
        // selects the Problem overload with none, which leaves both reason and problem empty.
        picture.outcome = picture.result.kind == ReadResult::Kind::error ? system_error(path, picture.result.error)
                                                                         : error(path, {});
        return picture;
    }
    // Handed over only once the read has succeeded; the failure return above leaves picture.reader
    // null, which take() checks.
    picture.reader = std::move(reader);
    if (picture.result.kind != ReadResult::Kind::ok)
        picture.outcome = {Outcome::Kind::warning, path, {}};
    else
        picture.outcome = {Outcome::Kind::ok, path, {}};
    return picture;
}

Outcome RawImage::read_raw(const ReadProgress& progress)
{
    return take(read_picture(file_name, geometry, progress));
}

Outcome RawImage::take(RawPicture picture)
{
    // Nothing of this image has been touched yet, so returning here keeps the old picture whole.
    if (picture.outcome.failed() || !picture.reader)
        return picture.outcome;
    const ReadResult& result = picture.result;
    // The original size keeps its bottom-up store, the file's first row
    // last, which is the bitmap's own row order.
    if (result.width == raw_width && result.height == raw_height) {
        // Must come before the move below, which empties picture.reader. The file's row 0 goes to
        // raw_data[raw_height - 1], and its last row to raw_data[0].
        const std::uint8_t* source = picture.reader->pixels();
        for (int row = raw_height - 1; row >= 0; --row, source += raw_width)
            std::copy(source, source + raw_width, raw_data[row].begin());
    }
    reader_ = std::move(picture.reader);
    width_ = result.width;
    height_ = result.height;
    row_step_ = reader_->sample_row_step();
    image_bytes_ = reader_->image_bytes();
    format_ = result.samples;
    file_name = std::move(picture.path);
    // The geometry asked for, not the size found, so a later read_raw() makes the same request
    // again.
    geometry = picture.geometry;
    return picture.outcome;
}

PixelRows RawImage::picture() const
{
    // The store keeps the picture's top row last.
    if (width_ == raw_width && height_ == raw_height)
        return {raw_data.back().data(), -std::ptrdiff_t{raw_width}, raw_width, raw_height};
    // reader_ is set here: the size starts as the store's and changes only in take(), together
    // with reader_.
    return {reader_->pixels(), static_cast<std::ptrdiff_t>(width_), width_, height_};
}

std::uint8_t RawImage::grey_at(std::size_t x, std::size_t y) const
{
    const PixelRows rows = picture();
    // Signed arithmetic, since the store's stride is negative: with rows of 512, pixel (3, 2) lies
    // at 2 * -512 + 3 = -1021 from `top`.
    return rows.top[static_cast<std::ptrdiff_t>(y) * rows.stride + static_cast<std::ptrdiff_t>(x)];
}

std::optional<double> RawImage::sample_at(std::size_t x, std::size_t y) const
{
    if (!reader_ || x >= width_ || y >= height_)
        return std::nullopt;
    const std::size_t start = y * row_step_;
    // Testing against `start` first keeps the unsigned subtraction from wrapping on rows wholly
    // past the data. With one-byte samples, width 4, rows 4 bytes apart and 10 bytes held, row 2
    // starts at 8 and has 2 bytes: x = 1 has a sample, x = 2 has none.
    const std::size_t in_row = image_bytes_ > start ? std::min(image_bytes_ - start, format_.row_bytes(width_)) : 0;
    if (format_.whole_pixels(in_row) <= x)
        return std::nullopt;
    // Plain bytes are their own grey levels, and are not kept twice.
    const std::span<const std::uint8_t> samples = reader_->samples();
    if (samples.empty())
        return grey_at(x, y);
    return sample_value(samples.data() + start, x, format_);
}

Outcome RawImage::save_bmp() const
{
    return save_bmp_as(output_path(file_name));
}

Outcome RawImage::save_bmp_as(const std::string& target) const
{
    return write_as(target, bmp_head(width_, height_));
}

Outcome RawImage::save_bmp(BITMAPFILEHEADER file_header, BITMAPINFOHEADER info_header,
                           const Palette& palette) const
{
    return save_bmp_as(output_path(file_name), file_header, info_header, palette);
}

Outcome RawImage::save_bmp_as(const std::string& target, BITMAPFILEHEADER file_header, BITMAPINFOHEADER info_header,
                              const Palette& palette) const
{
    // With no file named the size test is skipped, so that write_as() reports nothing_opened
    // instead of wrong_headers. A negative biHeight never matches a picture's height, so top-down
    // headers are refused.
    if (!file_name.empty() && (info_header.biWidth != static_cast<std::int32_t>(width_) ||
                               info_header.biHeight != static_cast<std::int32_t>(height_))) {
        Outcome outcome = error({}, Outcome::Problem::wrong_headers);
        outcome.width = width_;
        outcome.height = height_;
        return outcome;
    }
    return write_as(target, encode_head(file_header, info_header, palette));
}

Outcome RawImage::write_as(const std::string& target, const BmpHead& head) const
{
    if (file_name.empty())
        return error({}, Outcome::Problem::nothing_opened);

    // Device and inode identify the raw file however its path is spelled, through symbolic and
    // hard links too. When stat fails, say because the file is gone, `source` stays empty and the
    // write still goes ahead.
    std::optional<FileId> source;
    if (struct stat status {}; stat(file_name.c_str(), &status) == 0)
        source = FileId{status.st_dev, status.st_ino};
    const WriteResult result = write_bitmap(target, head, picture(), source, Replace::existing);
    if (result.status == WriteStatus::source_itself)
        return error(target, Outcome::Problem::source_itself);
    if (result.status == WriteStatus::failed)
        return system_error(target, result.error);
    return {Outcome::Kind::ok, target, {}};
}

}  // namespace conversion
