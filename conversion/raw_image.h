// SPDX-License-Identifier: MIT
#pragma once
// The picture being converted: where it came from, its pixels, and the two
// operations that read a raw file into it and write it out as a bitmap.

#include "bitmap_file.h"
#include "bmp.h"
#include "output_path.h"
#include "raw_reader.h"

#include <memory>
#include <optional>
#include <string>

namespace conversion {

// What a read or a write came to. The core never prints or shows anything:
// the caller decides how to tell the user.
struct Outcome {
    enum class Kind { ok, warning, error };
    // What went wrong, besides what the system or the file said, for the
    // program to word:
    // too_large: a side the geometry asks for is more than max_side.
    // not_regular: the file is neither a regular file nor a directory.
    // nothing_opened: a save before any raw file was named.
    // source_itself: the bitmap would be written over the raw file it comes from.
    // wrong_headers: the caller's headers are not for a picture of width x height.
    enum class Problem { none, too_large, not_regular, nothing_opened, source_itself, wrong_headers };

    Kind kind = Kind::ok;
    std::string path;    // the file it concerns; empty when no file is involved
    // Why, in the system's words where it has some; empty when ok, for a
    // `problem`, and for what a read found in the file, which its
    // RawPicture::result tells: those are the program's to say.
    std::string reason;
    Problem problem = Problem::none;
    std::size_t width = 0;  // wrong_headers: the size of the picture held
    std::size_t height = 0;

    [[nodiscard]] bool failed() const { return kind == Kind::error; }
    // "path: reason", or just the reason when there is no path.
    [[nodiscard]] std::string message() const;
};

// A picture read from a raw file and not yet taken by a RawImage. Reading
// one touches no RawImage, so it may run on another thread while the
// window goes on.
struct RawPicture {
    Outcome outcome;
    std::string path;
    Geometry geometry;  // as asked for
    std::shared_ptr<const RawReader> reader;  // holds the picture, when one was read
    ReadResult result;
    std::uint64_t length = 0;  // of the file, when it was opened
};

// Reads the image of `geometry` from the regular file `path`, telling
// `progress` between chunks (see RawReader::read); with a size left to the
// file, `path` names it as raw2bmp's do. A file of the wrong length reads
// with a warning; a failure leaves no reader. Only regular files are read:
// anything else (a FIFO, a device) is refused at once, without waiting for
// it, as not_regular. A warning, and a failure other than the
// system's, come with no reason: `result` tells what the file held.
RawPicture read_picture(const std::string& path, const Geometry& geometry, const ReadProgress& progress = {});

class RawImage {
public:
    // Path of the raw file last read; set by the caller before read_raw.
    std::string file_name;
    // Starts black, until the first successful read. It holds a picture of
    // 512 x 512; one of another size is held apart (see picture()).
    RawData raw_data{};
    // How read_raw reads file_name: 512 x 512 bytes, as the original format
    // has it, unless the caller says otherwise.
    Geometry geometry;

    // Reads the file named by file_name at `geometry`, its first row the
    // picture's top row (the store's last row). All or nothing: on an error
    // the picture keeps exactly what it held. A file shorter than the
    // geometry asks for is padded with white (255) and a longer one is cut;
    // both succeed with a warning (whose words are the program's: see
    // read_picture).
    [[nodiscard]] Outcome read_raw(const ReadProgress& progress = {});
    // Takes what read_picture read: the same as read_raw, split so that the
    // reading may run elsewhere. On success file_name and geometry become
    // the picture's; on an error nothing changes.
    [[nodiscard]] Outcome take(RawPicture picture);

    // The picture held: its size, its grey levels, and the format its
    // samples were read in.
    [[nodiscard]] std::size_t width() const { return width_; }
    [[nodiscard]] std::size_t height() const { return height_; }
    [[nodiscard]] PixelRows picture() const;
    // The same grey levels, top row first, row after row with nothing
    // between, as a window shows them; none before the first read.
    [[nodiscard]] const std::uint8_t* grey_levels() const { return reader_ ? reader_->pixels() : nullptr; }
    [[nodiscard]] const SampleFormat& sample_format() const { return format_; }
    // Pixel (x, y), counted from the top-left: its grey level, and its sample
    // as the file holds it (see sample_value), nothing for a pixel the file
    // lacked, which is white. Both within the picture only.
    [[nodiscard]] std::uint8_t grey_at(std::size_t x, std::size_t y) const;
    [[nodiscard]] std::optional<double> sample_at(std::size_t x, std::size_t y) const;

    // Writes the picture held, with the headers and palette of its size
    // (bmp_head), to output_path(file_name) through write_file_atomically:
    // an existing file there is either replaced whole or left untouched, and
    // nothing is left behind, even when the program is interrupted. Refuses
    // when no file has been named yet and when the output path is the source
    // file itself.
    [[nodiscard]] Outcome save_bmp() const;
    // The same, to `target` in place of output_path(file_name): the bitmap
    // of one image of several, say.
    [[nodiscard]] Outcome save_bmp_as(const std::string& target) const;
    // The same with headers and a palette of the caller's, which must be for
    // a picture of this one's size.
    [[nodiscard]] Outcome save_bmp(BITMAPFILEHEADER file_header, BITMAPINFOHEADER info_header,
                                   const Palette& palette) const;
    [[nodiscard]] Outcome save_bmp_as(const std::string& target, BITMAPFILEHEADER file_header,
                                      BITMAPINFOHEADER info_header, const Palette& palette) const;

private:
    // Writes the picture held, after `head`, to `target`.
    [[nodiscard]] Outcome write_as(const std::string& target, const BmpHead& head) const;

    // A picture of another size than 512 x 512 is the reader's; the
    // reader keeps the samples of any, except plain 8-bit ones. Shared by
    // the copies of this image, which so cost the 512 x 512 store at most.
    std::shared_ptr<const RawReader> reader_;
    std::size_t width_ = raw_width;
    std::size_t height_ = raw_height;
    std::size_t row_step_ = raw_width;
    std::size_t image_bytes_ = 0;  // bytes of the image the file held
    SampleFormat format_;
};

}  // namespace conversion
