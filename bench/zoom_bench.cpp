// SPDX-License-Identifier: MIT
// The preview's zoom to fit, on Qt's offscreen platform:
//
//   fit MEDIAN_MS CORE_MS  from Ctrl+9's call to the preview drawn again, for
//       a 4000 x 3000 picture, against the core's conversion of the same
//       picture's gray16le bytes in memory (medians);
//
//   zoom_bench [RUNS]     30 runs by default

#include "paint_timing.h"
#include "conversion/raw_reader.h"
#include "toolkit/qt_state.h"
#include "window/raw_to_bmp.h"


#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;

constexpr std::size_t width = 4000;
constexpr std::size_t height = 3000;

}  // namespace

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application->Initialize();
    const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::vector<std::uint8_t> bytes = bench::gradients(width, height, 12, 5);
    conversion::Geometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.samples = *conversion::format_named("gray16le");

    // The window's preview shows the grey levels of one conversion.
    conversion::RawReader shown;
    if (shown.read(bytes, geometry).failed())
        std::abort();
    auto* form = new TForm1(Application);
    toolkit::FormState::of(*form).widget->show();
    form->Image1->Picture->ShowGreyLevels(static_cast<int>(width), static_cast<int>(height), shown.pixels());
    auto& image = static_cast<toolkit::ImageWidget&>(*toolkit::ControlState::of(*form->Image1).widget);
    QCoreApplication::processEvents();

    conversion::RawReader reader;
    std::vector<double> core;
    std::vector<double> fit;
    bench::take_turns(
        runs,
        [&](int) {
            const auto start = Clock::now();
            if (reader.read(bytes, geometry).failed())
                std::abort();
            return ms_since(start);
        },
        [&](int) {
            form->Image1->ZoomToNaturalSize();
            image.viewport()->repaint();
            const auto start = Clock::now();
            form->Image1->ZoomToFit();
            image.viewport()->repaint();
            return ms_since(start);
        },
        core, fit);
    std::printf("fit %.2f %.2f\n", median(fit), median(core));
    return 0;
}
