// SPDX-License-Identifier: MIT
// A frame step in the main window, on Qt's offscreen platform:
//
//   step MEDIAN_MS CORE_MS  from Page Down to the preview drawn again with
//       the next frame of a 640 x 480 gray16le capture, against the core's
//       read and conversion of that frame alone (read_picture), both from
//       the page cache (medians).
//
//   frame_step_bench FOLDER [RUNS]     FOLDER holds the capture; 100 runs by default

#include "paint_timing.h"
#include "conversion/raw_image.h"
#include "toolkit/qt_state.h"
#include "window/raw_to_bmp.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::PaintCounter;

constexpr std::uint64_t frames = 20;

// 20 frames of smooth gradients with a little texture, each its own.
void write_capture(const std::string& path)
{
    std::vector<char> bytes(std::size_t{640} * 480 * 2);
    std::ofstream out(path, std::ios::binary);
    std::uint32_t noise = 12345;
    for (std::uint64_t k = 0; k < frames; ++k) {
        for (std::size_t y = 0; y < 480; ++y)
            for (std::size_t x = 0; x < 640; ++x) {
                noise = noise * 1103515245U + 12345U;
                const auto value = static_cast<std::uint32_t>((x * 64 + y * 32 + k * 997) % 60000 + (noise >> 24U));
                bytes[(y * 640 + x) * 2] = static_cast<char>(value & 0xffU);
                bytes[(y * 640 + x) * 2 + 1] = static_cast<char>(value >> 8U);
            }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: frame_step_bench FOLDER [RUNS]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application->Initialize();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 100;
    const std::string path = std::string(argv[1]) + "/cine.raw";
    write_capture(path);

    conversion::Geometry geometry;
    geometry.width = 640;
    geometry.height = 480;
    geometry.samples = *conversion::format_named("gray16le");

    auto* form = new TForm1(Application);
    QWidget& window = *toolkit::FormState::of(*form).widget;
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return 1;
    form->open_file(path, geometry);
    if (form->frame_count() != frames)
        return 1;
    PaintCounter counter;
    static_cast<toolkit::ImageWidget&>(*toolkit::ControlState::of(*form->Image1).widget)
        .viewport()
        ->installEventFilter(&counter);
    QWidget* focused = toolkit::ControlState::of(*form->btn_trans).widget;

    std::vector<double> core;
    std::vector<double> step;
    std::uint64_t next = 2;
    bench::take_turns(
        runs,
        [&](int i) {
            conversion::Geometry one = geometry;
            one.frame = (next + static_cast<std::uint64_t>(i) - 1) % frames + 1;
            const auto start = Clock::now();
            const conversion::RawPicture picture = conversion::read_picture(path, one);
            const double ms = ms_since(start);
            if (picture.outcome.failed())
                std::abort();
            return ms;
        },
        [&](int) {
            const int before = counter.paints;
            const auto start = Clock::now();
            if (next == 1)
                QTest::keyClick(focused, Qt::Key_Home);
            else
                QTest::keyClick(focused, Qt::Key_PageDown);
            while (counter.paints == before || form->current_frame() != next)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double ms = ms_since(start);
            next = next % frames + 1;
            return ms;
        },
        core, step);
    std::printf("step %.3f %.3f\n", median(step), median(core));
    delete form;
    std::remove(path.c_str());
    return 0;
}
