// SPDX-License-Identifier: MIT
#pragma once
// What the window's benchmarks time with: medians of milliseconds, and the
// paints of a widget, counted as they come.

#include <QEvent>
#include <QObject>

#include <algorithm>
#include <chrono>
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

}  // namespace bench
