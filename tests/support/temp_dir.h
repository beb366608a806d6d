// SPDX-License-Identifier: MIT
#pragma once
// Fixtures that tests build for themselves in a fresh temporary directory.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// A directory of its own for one test, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        do {
            path_ = base / ("raw_to_bmp_test_" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // The names in the directory, for checking that nothing was left behind.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        std::ranges::transform(std::filesystem::directory_iterator(path_), std::back_inserter(result),
                               [](const auto& entry) { return entry.path().filename().string(); });
        return result;
    }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write test fixture " + path);
}

inline Bytes read_file(const std::string& path)
{
    // All the file has in one read, then whatever more it holds: the tests
    // run unoptimised and sanitized, where growing a buffer block by block
    // costs seconds over a batch of bitmaps.
    constexpr std::size_t block = 1 << 16;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (auto got = static_cast<std::size_t>(in.gcount()); in && in.peek() != std::ifstream::traits_type::eof();) {
        bytes.resize(got + block);
        in.read(reinterpret_cast<char*>(bytes.data() + got), block);
        got += static_cast<std::size_t>(in.gcount());
        bytes.resize(got);
    }
    return bytes;
}

// A raw image whose every row differs from its neighbours and from its own
// mirror, so swapped, flipped or shifted rows all show: byte k is k mod 251.
inline Bytes distinct_rows(std::size_t size = std::size_t{512} * 512)
{
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<std::uint8_t>(k % 251);
    return bytes;
}

// Pointers to `arguments`, as a program's main receives them.
inline std::vector<char*> argv_of(std::vector<std::string>& arguments)
{
    std::vector<char*> pointers;
    std::ranges::transform(arguments, std::back_inserter(pointers), [](std::string& a) { return a.data(); });
    return pointers;
}

}  // namespace test_support
