// SPDX-License-Identifier: MIT
// Draws the sample raw image that newcomers convert first: a 512 x 512 test
// chart of grey ramps and shapes, laid out so that a picture shown upside
// down or mirrored is plain to see.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int size = 512;

std::uint8_t chart_pixel(int x, int y)
{
    const int ramp = x / 2;  // 0 at the left, 255 at the right
    if (y < 64)
        return static_cast<std::uint8_t>(ramp);  // top band: dark to light
    if (y >= size - 64)
        return static_cast<std::uint8_t>(255 - ramp);  // bottom band: light to dark
    if (x >= size - 48)
        return static_cast<std::uint8_t>((y - 64) * 255 / (size - 129));  // right strip: vertical ramp

    // A grey field with a white disc in the upper left, a black square in the
    // lower right and an 8-pixel checkerboard in the lower left.
    const int dx = x - 150;
    const int dy = y - 170;
    if (dx * dx + dy * dy < 80 * 80)
        return 255;
    if (x >= 260 && x < 420 && y >= 290 && y < 420)
        return 0;
    if (x >= 40 && x < 200 && y >= 300 && y < 420)
        return ((x / 8 + y / 8) % 2 == 0) ? 32 : 224;
    return 128;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.raw\n");
        return 2;
    }
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t{size} * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels.push_back(chart_pixel(x, y));

    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
