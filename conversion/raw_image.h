// SPDX-License-Identifier: MIT
#pragma once
// The picture being converted: where it came from, its pixels, and the two
// operations that read a raw file into it and write it out as a bitmap.

#include "bmp.h"
#include "output_path.h"

#include <string>

namespace conversion {

// What a read or a write came to. The core never prints or shows anything:
// the caller decides how to tell the user.
struct Outcome {
    enum class Kind { ok, warning, error };

    Kind kind = Kind::ok;
    std::string path;    // the file it concerns; empty when no file is involved
    std::string reason;  // why, in the system's words where it has some; empty when ok

    [[nodiscard]] bool failed() const { return kind == Kind::error; }
    // "path: reason", or just the reason when there is no path.
    [[nodiscard]] std::string message() const;
};

// Why read_raw refuses a file that is neither regular nor a directory.
inline constexpr const char* not_regular_reason = "it is not a regular file";

class RawImage {
public:
    // Path of the raw file last read; set by the caller before read_raw.
    std::string file_name;
    // Starts black, until the first successful read.
    RawData raw_data{};

    // Reads the file named by file_name into raw_data, its first row into the
    // store's last row. All or nothing: on an error raw_data keeps exactly what
    // it held. A file shorter than raw_size is padded with white (255) and a
    // longer one is cut; both succeed with a warning that gives the actual size.
    // Only regular files are read: anything else (a FIFO, a device) is refused
    // at once, without waiting for it, with not_regular_reason.
    [[nodiscard]] Outcome read_raw();

    // Writes the headers, the palette and raw_data to output_path(file_name)
    // through write_file_atomically: an existing file there is either
    // replaced whole or left untouched, and nothing is left behind, even when
    // the program is interrupted. Refuses when no file has been named yet and
    // when the output path is the source file itself.
    [[nodiscard]] Outcome save_bmp(BITMAPFILEHEADER file_header, BITMAPINFOHEADER info_header,
                                   const Palette& palette) const;
};

}  // namespace conversion
