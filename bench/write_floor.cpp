// The least any converter must do: write N files of a bitmap's size with
// plain write calls. raw2bmp's time is measured against this.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_floor DIRECTORY COUNT\n");
        return 2;
    }
    const std::string directory = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::vector<char> bytes(263222, 'x');
    for (long i = 0; i < count; ++i) {
        const std::string path = directory + "/" + std::to_string(i) + ".bmp";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            close(fd) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
