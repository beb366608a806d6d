// SPDX-License-Identifier: MIT
#include "output_path.h"

namespace conversion {

std::string_view output_stem(std::string_view file_name)
{
    const std::size_t name_start = file_name.rfind('/') + 1;  // npos + 1 == 0
    const std::size_t dot = file_name.rfind('.');
    // The dot must come after the name's first character: in "a.b/scan" it belongs to the
    // directory, and in ".raw" it leads the name, so neither has an extension.
    const bool has_extension = dot != std::string_view::npos && dot > name_start;
    return file_name.substr(name_start, (has_extension ? dot : file_name.size()) - name_start);
}

std::string output_path(std::string_view file_name)
{
    // Keeps the directory with its slash, or nothing when there is none.
    std::string path(file_name.substr(0, file_name.rfind('/') + 1));
    path += output_stem(file_name);
    path += ".bmp";
    return path;
}

std::string output_path_in(std::string_view directory, std::string_view file_name)
{
    std::string path(directory);
    // An empty directory gets no slash, which would turn a relative path into one from the root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += output_stem(file_name);
    path += ".bmp";
    return path;
}

std::string image_suffix(std::uint64_t image, std::uint64_t images)
{
    const std::string number = std::to_string(image);
    const std::size_t digits = std::to_string(images).size();
    std::string suffix = "-";
    // The comparison keeps the unsigned subtraction from wrapping when `image` has more digits
    // than `images`.
    suffix.append(digits > number.size() ? digits - number.size() : 0, '0');
    suffix += number;
    return suffix;
}

std::string image_output_path(std::string_view output, std::uint64_t image, std::uint64_t images)
{
    // `output` must already end in ".bmp", as output_path and output_path_in make it: four
    // characters are cut off unchecked.
    constexpr std::size_t extension = 4;  // ".bmp"
    std::string path(output.substr(0, output.size() - extension));
    path += image_suffix(image, images);
    path += ".bmp";
    return path;
}

}  // namespace conversion
