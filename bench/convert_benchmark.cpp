// SPDX-License-Identifier: MIT
// One image through the core: read_raw of a full raw file, then save_bmp.

#include "conversion/raw_image.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// The input file, headers and palette are made once before the loop, so the timing covers only the
// read and the save.
void ReadAndSaveOneImage(benchmark::State& state)
{
    const auto directory = std::filesystem::temp_directory_path() / "raw_to_bmp_benchmark";
    std::filesystem::create_directories(directory);
    const auto source = directory / "image.raw";
    {
        const std::vector<char> pixels(conversion::raw_size, 'x');
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loop reads the file.
        std::ofstream(source, std::ios::binary).write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    }
    const auto image = std::make_unique<conversion::RawImage>();
    image->file_name = source.string();
    const auto info = conversion::make_info_header();
    const auto file = conversion::make_file_header(info);
    const auto palette = conversion::make_grey_palette();

    for (auto _ : state) {
        // A failed read short-circuits the test, so save_bmp runs only after a successful
        // read_raw.
        if (image->read_raw().failed() || image->save_bmp(file, info, palette).failed())
            state.SkipWithError("conversion failed");
    }
    // Counts bitmap bytes per iteration: 1078 of headers and palette plus 512 * 512 = 262144
    // pixels.
    state.SetBytesProcessed(state.iterations() * 263222);
    std::filesystem::remove_all(directory);
}

}  // namespace

BENCHMARK(ReadAndSaveOneImage)->Unit(benchmark::kMicrosecond);
