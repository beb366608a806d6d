// SPDX-License-Identifier: MIT
#pragma once
// What the window's benchmarks time with: medians of milliseconds, and the
// paints of a widget, counted as they come; and a picture to time them on.

#include <QEvent>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times `first` and `second` in blocks of five runs that take turns, so
// that drift on a shared machine hits both alike, while each keeps its own
// buffers warm in the caches, as it would alone. Each is called with its
// run's place in the block and returns the milliseconds it took; `runs` of
// each land in `first_ms` and `second_ms`.
template <class First, class Second>
void take_turns(int runs, First first, Second second, std::vector<double>& first_ms, std::vector<double>& second_ms)
{
    constexpr int block = 5;
    for (int done = 0; done < runs; done += block) {
        for (int i = 0; i < block; ++i)
            first_ms.push_back(first(i));
        for (int i = 0; i < block; ++i)
            second_ms.push_back(second(i));
    }
}

// Counts the paints of the widget it watches, and when each came.
class PaintCounter : public QObject {
public:
    int paints = 0;
    std::vector<Clock::time_point> times;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            times.push_back(Clock::now());
        }
        return false;
    }
};

// `width` x `height` gray16le samples of smooth gradients, rising by
// `across` a column and `down` a row, with a little texture.
inline std::vector<std::uint8_t> gradients(std::size_t width, std::size_t height, std::size_t across, std::size_t down)
{
    std::vector<std::uint8_t> bytes(width * height * 2);
    std::uint32_t noise = 12345;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            noise = noise * 1103515245U + 12345U;
            const std::uint32_t value = static_cast<std::uint32_t>(x * across + y * down) % 60000 + (noise >> 24U);
            bytes[(y * width + x) * 2] = static_cast<std::uint8_t>(value & 0xffU);
            bytes[(y * width + x) * 2 + 1] = static_cast<std::uint8_t>(value >> 8U);
        }
    return bytes;
}

}  // namespace bench
