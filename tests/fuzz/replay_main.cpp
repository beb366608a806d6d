// SPDX-License-Identifier: MIT
// Runs a fuzz target's entry point without libFuzzer, so that the normal
// build checks it too: every file named on the command line (a folder: every
// file in it), then `--random=N` inputs from a fixed seed.
//
//   NAME_replay [--random=N] [--seed=S] PATH...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t random_inputs = 0;
    std::uint64_t seed = 1;
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--random=")) {
            random_inputs = std::stoull(std::string(argument.substr(9)));
        } else if (argument.starts_with("--seed=")) {
            seed = std::stoull(std::string(argument.substr(7)));
        } else if (std::filesystem::is_directory(argument)) {
            for (const auto& entry : std::filesystem::directory_iterator(argument)) {
                run_file(entry.path());
                ++files;
            }
        } else {
            run_file(argument);
            ++files;
        }
    }
    // Short inputs, mostly: the header and a few rows, often cut short.
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::size_t> length(0, 600);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> input;
    for (std::uint64_t n = 0; n < random_inputs; ++n) {
        input.resize(length(random));
        for (auto& b : input)
            b = static_cast<std::uint8_t>(byte(random));
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu files and %llu random inputs, no fault\n", files, static_cast<unsigned long long>(random_inputs));
    return 0;
}
