// SPDX-License-Identifier: MIT
#pragma once
// Where the bitmap of a raw file goes.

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

}  // namespace conversion
