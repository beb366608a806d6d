// SPDX-License-Identifier: MIT
// Work run off the GUI thread while the windows go on taking input, whose
// end is told on the GUI thread.

#include "vcl.h"

#include "qt_state.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// One thread, made for the first piece of work and kept for the next ones:
// a step to another frame then waits for no thread's start or end.
struct TBackgroundTask::State {
    // The end of the work is queued to the GUI thread through it, and a call
    // still queued when it goes is dropped with it.
    QObject receiver;
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job;  // to run next, under the lock
    bool quitting = false;      // under the lock
    std::atomic<bool> stopping{false};
    std::optional<std::thread> thread;
    std::exception_ptr failure;
    bool busy = false;

    void serve()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> held(lock);
                wake.wait(held, [this] { return quitting || job; });
                if (quitting)
                    return;
                next = std::exchange(job, nullptr);
            }
            next();
        }
    }
};

TBackgroundTask::TBackgroundTask() : state_(std::make_unique<State>()) {}

TBackgroundTask::~TBackgroundTask()
{
    State& state = *state_;
    state.stopping = true;
    {
        const std::lock_guard<std::mutex> held(state.lock);
        state.quitting = true;
    }
    state.wake.notify_one();
    if (state.thread)
        state.thread->join();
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
    auto finish = [&state, done = std::move(done)] {
        state.busy = false;
        const std::exception_ptr failure = std::exchange(state.failure, nullptr);
        toolkit::dispatch([&failure, &done] {
            if (failure)
                std::rethrow_exception(failure);
            if (done)
                done();
        });
    };
    auto run = [&state, work = std::move(work), finish = std::move(finish)] {
        try {
            work([&state] { return state.stopping.load(); });
        } catch (...) {
            state.failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&state.receiver, finish, Qt::QueuedConnection);
    };
    if (!state.thread)
        state.thread = toolkit::start_thread([&state] { state.serve(); });
    if (!state.thread) {
        run();
        return true;
    }
    {
        const std::lock_guard<std::mutex> held(state.lock);
        state.job = std::move(run);
    }
    state.wake.notify_one();
    return true;
}
