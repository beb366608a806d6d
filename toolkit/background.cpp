// SPDX-License-Identifier: MIT
// Work run off the GUI thread while the windows go on taking input, whose
// end is told on the GUI thread.

#include "vcl.h"

#include "qt_state.h"

#include <QObject>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

struct TBackgroundTask::State {
    // The end of the work is queued to the GUI thread through it, and a call
    // still queued when it goes is dropped with it.
    QObject receiver;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> stopping{false};
    std::exception_ptr failure;
    bool busy = false;
};

TBackgroundTask::TBackgroundTask() : state_(std::make_unique<State>()) {}

TBackgroundTask::~TBackgroundTask()
{
    state_->stopping = true;
    if (state_->thread)
        state_->thread->join();
}

bool TBackgroundTask::Busy() const
{
    return state_->busy;
}

bool TBackgroundTask::Start(std::function<void(const std::function<bool()>& stopping)> work, std::function<void()> done)
{
    State& state = *state_;
    if (state.busy)
        return false;
    state.busy = true;
    state.failure = nullptr;
    const auto finish = [&state, done = std::move(done)] {
        // The work has ended: its thread has only to return.
        if (state.thread) {
            state.thread->join();
            state.thread.reset();
        }
        state.busy = false;
        const std::exception_ptr failure = std::exchange(state.failure, nullptr);
        toolkit::dispatch([&failure, &done] {
            if (failure)
                std::rethrow_exception(failure);
            if (done)
                done();
        });
    };
    const auto run = [&state, work = std::move(work), finish] {
        try {
            work([&state] { return state.stopping.load(); });
        } catch (...) {
            state.failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&state.receiver, finish, Qt::QueuedConnection);
    };
    state.thread = toolkit::start_thread(run);
    if (!state.thread)
        run();
    return true;
}
