#include "raw_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

namespace conversion {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Outcome error(std::string path, std::string reason)
{
    return {Outcome::Kind::error, std::move(path), std::move(reason)};
}

Outcome system_error(std::string path, int error_number)
{
    return error(std::move(path), std::generic_category().message(error_number));
}

std::string size_warning(const std::string& path, std::size_t bytes_read, bool longer)
{
    const std::string expected = std::to_string(raw_size);
    if (!longer)
        return "file is " + std::to_string(bytes_read) + " bytes, not " + expected +
               "; the rest is padded with white";
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    const std::string actual =
        ec ? "longer than " + expected + " bytes" : std::to_string(size) + " bytes";
    return "file is " + actual + ", not " + expected + "; the bytes past " + expected +
           " are ignored";
}

// Creates a new, empty file beside `target`, with the permissions a plain
// create gives. "x" makes the open fail rather than reuse an existing file.
FilePtr create_temporary_beside(const fs::path& target, fs::path& created, int& error_number)
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    const fs::path directory = target.parent_path();
    // Cut so that a name near the length limit still leaves room for ours.
    const std::string stem = target.filename().string().substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            directory / ("." + stem + "." + std::to_string(generator() % 1000000000) + ".tmp");
        errno = 0;
        if (FilePtr file{std::fopen(candidate.c_str(), "wbx")}) {
            created = candidate;
            return file;
        }
        error_number = errno;
        if (error_number != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// Writes blocks to a file and keeps the first error, so the caller checks once.
class FileSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}

    void put(const std::uint8_t* bytes, std::size_t count)
    {
        if (error_ != 0)
            return;
        errno = 0;
        if (std::fwrite(bytes, 1, count, file_) != count)
            error_ = errno != 0 ? errno : EIO;
    }
    [[nodiscard]] int error() const { return error_; }

private:
    std::FILE* file_;
    int error_ = 0;
};

}  // namespace

std::string Outcome::message() const
{
    return path.empty() ? reason : path + ": " + reason;
}

std::string output_path(const std::string& file_name)
{
    const std::size_t name_start = file_name.rfind('/') + 1;  // npos + 1 == 0
    const std::size_t dot = file_name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > name_start;
    return (has_extension ? file_name.substr(0, dot) : file_name) + ".bmp";
}

Outcome RawImage::read_raw()
{
    errno = 0;
    const FilePtr file{std::fopen(file_name.c_str(), "rb")};
    if (!file)
        return system_error(file_name, errno);

    // Whole-file reads go straight from the kernel into this buffer, which is
    // kept for the next file so that batches do not pay for it again.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    thread_local std::vector<std::uint8_t> bytes(raw_size);
    errno = 0;
    const std::size_t bytes_read = std::fread(bytes.data(), 1, raw_size, file.get());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes_read), bytes.end(), std::uint8_t{255});
    bool longer = false;
    if (!std::ferror(file.get()) && bytes_read == raw_size)
        longer = std::fgetc(file.get()) != EOF;
    if (std::ferror(file.get()))
        return system_error(file_name, errno != 0 ? errno : EIO);

    // The file's first row is the picture's top row, which the bottom-up
    // store keeps last.
    for (int row = 0; row < raw_height; ++row) {
        const auto source = bytes.begin() + static_cast<std::ptrdiff_t>(row) * raw_width;
        std::copy(source, source + raw_width, raw_data[raw_height - 1 - row].begin());
    }

    if (bytes_read < raw_size || longer)
        return {Outcome::Kind::warning, file_name, size_warning(file_name, bytes_read, longer)};
    return {Outcome::Kind::ok, file_name, {}};
}

Outcome RawImage::save_bmp(BITMAPFILEHEADER file_header, BITMAPINFOHEADER info_header,
                           const Palette& palette) const
{
    if (file_name.empty())
        return error({}, "no raw image has been opened yet");

    const std::string target = output_path(file_name);
    std::error_code ec;
    if (fs::equivalent(file_name, target, ec))
        return error(target, "this is the source file itself; it will not be overwritten");

    fs::path temporary;
    int error_number = 0;
    FilePtr file = create_temporary_beside(target, temporary, error_number);
    if (!file)
        return system_error(target, error_number != 0 ? error_number : EEXIST);

    // Two blocks, two writes: stdio's buffer would only split them further.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    FileSink sink(file.get());
    encode_bmp(file_header, info_header, palette, raw_data,
               [&sink](const std::uint8_t* bytes, std::size_t count) { sink.put(bytes, count); });
    error_number = sink.error();
    errno = 0;
    // Some file systems report a failed write only when the file is closed.
    if (std::fclose(file.release()) != 0 && error_number == 0)
        error_number = errno != 0 ? errno : EIO;
    if (error_number == 0) {
        fs::rename(temporary, target, ec);
        error_number = ec.value();
    }
    if (error_number != 0) {
        fs::remove(temporary, ec);
        return system_error(target, error_number);
    }
    return {Outcome::Kind::ok, target, {}};
}

}  // namespace conversion
