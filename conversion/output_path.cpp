// SPDX-License-Identifier: MIT
#include "output_path.h"

namespace conversion {

std::string output_path(std::string_view file_name)
{
    const std::size_t name_start = file_name.rfind('/') + 1;  // npos + 1 == 0
    const std::size_t dot = file_name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot > name_start;
    std::string path(has_extension ? file_name.substr(0, dot) : file_name);
    path += ".bmp";
    return path;
}

std::string output_path_in(std::string_view directory, std::string_view file_name)
{
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + output_path(file_name.substr(file_name.rfind('/') + 1));
}

}  // namespace conversion
