// SPDX-License-Identifier: MIT
// Replays the probe's fuzz target on random inputs with the normal build, so
// that every test run covers it without clang: flat, noisy, smooth and
// striped windows of many sizes, with random lengths and known parts.
//
//   probe_fuzz_replay COUNT [SEED]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    const unsigned long count = argc > 1 ? std::stoul(argv[1]) : 200;
    std::mt19937_64 random(argc > 2 ? std::stoull(argv[2]) : 25);
    for (unsigned long n = 0; n < count; ++n) {
        // Mostly small windows, now and then one of up to 1 MiB.
        const std::size_t size = n % 50 == 49 ? random() % (std::size_t{1} << 20U) : random() % 20000;
        std::vector<std::uint8_t> input(size);
        const unsigned kind = static_cast<unsigned>(random() % 4);
        const std::size_t period = 1 + random() % 700;
        std::uint8_t level = 0;
        for (std::size_t i = 0; i < size; ++i) {
            switch (kind) {
            case 0: input[i] = static_cast<std::uint8_t>(random()); break;              // noise
            case 1: input[i] = static_cast<std::uint8_t>(i % period < period / 2 ? 0 : 255); break;  // stripes
            case 2: level = static_cast<std::uint8_t>(level + random() % 5 - 2); input[i] = level; break;  // smooth
            default: input[i] = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0); break;  // sparse
            }
        }
        for (std::size_t i = 0; i < 16 && i < size; ++i)  // the head: length and known parts
            input[i] = static_cast<std::uint8_t>(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%lu inputs probed\n", count);
    return 0;
}
