// SPDX-License-Identifier: MIT
#pragma once
// Where the bitmap of a raw file goes.

#include <cstdint>
#include <string>
#include <string_view>

namespace conversion {

// The last path component of `file_name` without its extension: the part of
// it that the bitmap's name keeps. A leading dot does not start an extension.
std::string_view output_stem(std::string_view file_name);

// The bitmap's path for a raw file: the extension of the last path component
// replaced by ".bmp", or ".bmp" added when it has none. A leading dot does not
// start an extension. The result always names a file in the source's directory.
std::string output_path(std::string_view file_name);

// The same rule applied to the source's last path component, in `directory`.
std::string output_path_in(std::string_view directory, std::string_view file_name);

// What the bitmap's name of image `image` of `images` in one raw file adds
// before ".bmp": "-K", K zero-padded to the digits of the count ("-05" for
// image 5 of 20).
std::string image_suffix(std::uint64_t image, std::uint64_t images);
// The bitmap of that image, when `output` is the file's own: scan.bmp,
// image 5 of 20, is scan-05.bmp.
std::string image_output_path(std::string_view output, std::uint64_t image, std::uint64_t images);

}  // namespace conversion
