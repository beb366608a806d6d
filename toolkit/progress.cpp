// SPDX-License-Identifier: MIT
// Work run off the GUI thread, so that the windows keep being drawn, with a
// progress box that can cancel it once it takes a while.

#include "vcl.h"

#include "qt_state.h"
#include "testing.h"
#include "threads/start_thread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

struct TProgress::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
};

bool TProgress::Cancelled() const
{
    return state_.cancelled.load();
}

void TProgress::Report(std::uint64_t done, std::uint64_t total)
{
    state_.total = total;
    state_.done = done;
}

namespace {

// The seam through which a test takes the threads away.
bool& threads_refused()
{
    static bool refused = false;
    return refused;
}

// While the progress box shows, input goes only to it: a click on the
// window behind it would start another piece of work halfway through this
// one. Escape anywhere cancels, also one that waited until the box showed.
class InputGate : public QObject {
public:
    InputGate(std::atomic<bool>& cancelled, const QPointer<QProgressDialog>& box) : cancelled_(cancelled), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                cancelled_ = true;
            return !inside_box(watched);
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Drop:
            return !inside_box(watched);
        default:
            return false;
        }
    }

private:
    [[nodiscard]] bool inside_box(QObject* watched) const
    {
        if (box_.isNull())
            return false;
        // Input from the screen reaches the box's window first, which then
        // hands it to the widget under the pointer or with the focus.
        if (auto* window = qobject_cast<QWindow*>(watched))
            return window == box_->windowHandle();
        // A shortcut (the box's Escape is one) is of the widget it belongs to.
        QObject* owner = watched;
        while (owner != nullptr && !owner->isWidgetType())
            owner = owner->parent();
        auto* widget = static_cast<QWidget*>(owner);
        return widget != nullptr && (widget == box_ || box_->isAncestorOf(widget));
    }

    std::atomic<bool>& cancelled_;
    const QPointer<QProgressDialog>& box_;
};

}  // namespace

std::optional<std::thread> toolkit::start_thread(const std::function<void()>& work)
{
    if (threads_refused())
        return std::nullopt;
    return threads::start_thread<std::thread>(work);
}

bool TApplication::RunWithProgress(const std::string& label, const std::function<void(TProgress& progress)>& work)
{
    TProgress::State state;
    TProgress progress(state);
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        state.finished = true;
    };
    std::optional<std::thread> thread = qt_ ? toolkit::start_thread(run) : std::nullopt;
    if (!thread) {
        run();
    } else {
        QPointer<QProgressDialog> box;
        InputGate gate(state.cancelled, box);
        qApp->installEventFilter(&gate);
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(15);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (state.finished || (box.isNull() && clock.elapsed() >= 500)) {
                loop.quit();
                return;
            }
            if (!box.isNull() && state.total != 0)
                box->setValue(static_cast<int>(state.done * 1000 / state.total));
        });
        poll.start();
        // For the first half second the user's input waits, as it would if
        // the window were busy: a click made meanwhile lands once the work
        // is done, not lost. Then the progress box takes the input.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!state.finished) {
            box = new QProgressDialog(toolkit::to_qt(label), QProgressDialog::tr("Cancel"), 0, 1000,
                                      QApplication::activeWindow());
            box->setWindowModality(Qt::ApplicationModal);
            box->setMinimumDuration(0);
            box->setAutoReset(false);
            box->setAutoClose(false);
            box->setAccessibleName(toolkit::to_qt(label));
            box->setWindowTitle(toolkit::to_qt(Title));
            QObject::connect(box, &QProgressDialog::canceled, &loop, [&state] { state.cancelled = true; });
            box->show();
            loop.exec();
        }
        thread->join();
        qApp->removeEventFilter(&gate);
        delete box.data();
    }
    if (failure)
        std::rethrow_exception(failure);
    return !state.cancelled;
}

void toolkit::testing::refuse_threads(bool refused)
{
    threads_refused() = refused;
}

