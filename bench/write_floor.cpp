// The least any converter must do, with plain system calls and no checks
// beyond their results:
//   write_floor OUT_DIR COUNT            writes COUNT bitmap-sized files;
//   write_floor OUT_DIR COUNT RAW_DIR    also reads RAW_DIR/<i>.raw first and
//                                        writes each file under a temporary
//                                        name that is renamed into place, the
//                                        work a safe converter cannot skip.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t raw_size = 262144;
constexpr std::size_t bmp_size = 263222;

std::string in_directory(std::string directory, const std::string& name)
{
    directory += '/';
    directory += name;
    return directory;
}

bool fail(const std::string& path)
{
    std::perror(path.c_str());
    return false;
}

bool write_file(const std::string& path, const std::vector<char>& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        close(fd) != 0)
        return fail(path);
    return true;
}

bool read_file(const std::string& path, std::vector<char>& bytes)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || read(fd, bytes.data(), raw_size) < 0 || close(fd) != 0)
        return fail(path);
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: write_floor OUT_DIR COUNT [RAW_DIR]\n");
        return 2;
    }
    const std::string out_dir = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const bool safe = argc == 4;
    std::vector<char> bytes(bmp_size, 'x');
    for (long i = 0; i < count; ++i) {
        const std::string name = std::to_string(i);
        const std::string target = in_directory(out_dir, name + ".bmp");
        if (!safe) {
            if (!write_file(target, bytes))
                return 1;
            continue;
        }
        const std::string temporary = in_directory(out_dir, "." + name + ".tmp");
        if (!read_file(in_directory(argv[3], name + ".raw"), bytes) ||
            !write_file(temporary, bytes))
            return 1;
        if (rename(temporary.c_str(), target.c_str()) != 0) {
            fail(target);
            return 1;
        }
    }
    return 0;
}
