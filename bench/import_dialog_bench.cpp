// SPDX-License-Identifier: MIT
// The import dialog's two figures, on Qt's offscreen platform:
//
//   preview MEDIAN_MS CORE_MS  from a change of the width field to the
//       preview drawn again, for a 2048 x 2048 gray16le image, against the
//       core's conversion of the same bytes in memory (medians);
//   gap LONGEST_MS SECONDS  the longest time between two paints of a window
//       repainting every 5 ms while the dialog opens and probes a 256 MiB
//       file, and how long that took;
//   open MS PEAK_KIB  from asking for FILE to the dialog shown, and the
//       process's peak resident memory then (with --open).
//
//   import_dialog_bench FOLDER [RUNS]     FOLDER holds the files; 30 runs by default
//   import_dialog_bench --open FILE

#include "paint_timing.h"
#include "conversion/probe.h"
#include "conversion/raw_reader.h"
#include "toolkit/qt_state.h"
#include "window/import_dialog.h"
#include "window/raw_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::PaintCounter;

// A 2048 x 2048 picture of smooth gradients with a little texture, as
// gray16le samples.
std::vector<std::uint8_t> picture_2048()
{
    return bench::gradients(2048, 2048, 16, 8);
}

void preview_latency(const std::string& folder, int runs)
{
    const std::vector<std::uint8_t> bytes = picture_2048();
    const std::string path = folder + "/dump.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    conversion::ProbeResult ignored;
    const std::optional<RawFile> file = open_raw_file(path, {}, ignored);
    if (!file)
        std::abort();
    conversion::ProbeResult probed;
    conversion::ProbeGuess guess{2048, 2048, *conversion::format_named("gray16le"), 0};
    probed.guesses.push_back(guess);
    probed.sure = true;

    conversion::Geometry geometry;
    geometry.height = 2048;
    geometry.samples = guess.format;
    TImportDialog dialog(Application);
    dialog.Prepare(*file, probed);
    QWidget& window = *toolkit::FormState::of(dialog).widget;
    window.show();
    PaintCounter counter;
    static_cast<toolkit::ImageWidget&>(*toolkit::ControlState::of(*dialog.img_preview).widget)
        .viewport()
        ->installEventFilter(&counter);
    QCoreApplication::processEvents();

    conversion::RawReader reader;
    std::vector<double> core;
    std::vector<double> latency;
    bench::take_turns(
        runs,
        [&](int i) {
            geometry.width = i % 2 == 0 ? 2047 : 2048;
            const auto start = Clock::now();
            if (reader.read(bytes, geometry).failed())
                std::abort();
            return ms_since(start);
        },
        [&](int) {
            const int before = counter.paints;
            const auto start = Clock::now();
            dialog.ed_width->SetText(dialog.ed_width->Text() == "2048" ? "2047" : "2048");
            // cppcheck-suppress knownConditionTrueFalse ; counted by the event filter, in processEvents
            while (counter.paints == before)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return ms_since(start);
        },
        core, latency);
    std::printf("preview %.2f %.2f\n", median(latency), median(core));
    std::remove(path.c_str());
}

// Opens `path` as the window does, up to the dialog shown, which is then
// cancelled.
void open_to_dialog(const std::string& path)
{
    double shown_ms = -1;
    long peak_kib = 0;
    QTimer poll;
    poll.setInterval(1);
    Clock::time_point start;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->windowTitle() != "Open raw image" || shown_ms >= 0)
            return;
        shown_ms = ms_since(start);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        peak_kib = usage.ru_maxrss;
        dialog->close();
    });
    start = Clock::now();
    poll.start();
    (void)ask_layout(Application, path);
    if (shown_ms < 0)
        std::abort();
    std::printf("open %.2f %ld\n", shown_ms, peak_kib);
}

void repaint_gap(const std::string& folder)
{
    const std::string path = folder + "/large.raw";
    {
        std::vector<char> chunk(std::size_t{1} << 20U);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>((i * 7 + i / 4096) & 0xffU);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 256; ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    QWidget window;
    window.resize(200, 200);
    window.show();
    PaintCounter counter;
    window.installEventFilter(&counter);
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&window] { window.update(); });
    ticker.start();
    QCoreApplication::processEvents();
    counter.times.clear();
    const auto start = Clock::now();
    counter.times.push_back(start);
    conversion::ProbeResult probed;
    const std::optional<RawFile> file = open_raw_file(path, conversion::ProbeKnown{}, probed);
    const auto end = Clock::now();
    counter.times.push_back(end);
    double longest = 0;
    for (std::size_t i = 1; i < counter.times.size(); ++i)
        longest = std::max(longest, std::chrono::duration<double, std::milli>(counter.times[i] - counter.times[i - 1]).count());
    std::remove(path.c_str());
    if (!file)
        std::abort();
    std::printf("gap %.1f %.2f\n", longest, std::chrono::duration<double>(end - start).count());
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: import_dialog_bench FOLDER [RUNS]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application->Initialize();
    if (std::string(argv[1]) == "--open" && argc > 2) {
        open_to_dialog(argv[2]);
        return 0;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 30;
    preview_latency(argv[1], runs);
    repaint_gap(argv[1]);
    return 0;
}
