// SPDX-License-Identifier: MIT
#include "side_work.h"

#include <string_view>
#include <unistd.h>

namespace cli {

HelperThread::~HelperThread()
{
    // A helper that was never started has nothing to stop, and joining it would throw.
    if (!thread.joinable())
        return;
    {
        // Set under the mutex, so the thread cannot test `stop`, miss the change and then sleep
        // through the notification.
        const std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    thread.join();
}

void DeferredCloser::close_later(int fd)
{
    if (!helper_.thread.joinable())
        helper_.thread = std::thread([this] { run(); });
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(helper_.mutex);
        fds_.push_back(fd);
        waiting = fds_.size();
    }
    // A smaller number simply waits for more to come, or for the helper's destructor to set
    // `stop`.
    if (waiting >= batch)
        helper_.changed.notify_one();
}

void DeferredCloser::run()
{
    std::vector<int> taken;
    for (;;) {
        {
            std::unique_lock lock(helper_.mutex);
            helper_.changed.wait(lock, [this] { return helper_.stop || fds_.size() >= batch; });
            // After `stop`, descriptors left over take one more round; the thread ends only once
            // the list is empty.
            if (fds_.empty())
                return;
            // The list is swapped out so that the closing happens without the lock and close_later
            // is not held up.
            taken.swap(fds_);
        }
        for (const int fd : taken)
            close(fd);
        // Needed before the next swap, which would otherwise put closed descriptors back in the
        // list.
        taken.clear();
    }
}

Sources::Sources(std::span<char* const> arguments, const conversion::Geometry& geometry, int in, bool ahead)
    : files_(arguments), geometry_(geometry), in_(in)
{
    if (ahead)
        helper_.thread = std::thread([this] { read_ahead(); });
}

const SourceRead* Sources::next()
{
    if (!helper_.thread.joinable()) {
        const char* source = files_.next();
        if (source == nullptr)
            return nullptr;
        read_into(0, source, files_.index());
        return &slots_.front();
    }
    const std::size_t slot = taken_ % 2;
    std::unique_lock lock(helper_.mutex);
    // This frees the previous slot for the reader, so what next returned is valid only until the
    // following call.
    if (taken_ > 0)
        full_[(taken_ - 1) % 2] = false;  // the caller is done with it
    helper_.changed.notify_all();
    // Calls take slots 0, 1, 0 and so on. With three files, the fourth call finds total_ == taken_
    // == 3 and returns null.
    helper_.changed.wait(lock, [&] { return full_[slot] || (ended_ && total_ == taken_); });
    if (!full_[slot])
        return nullptr;
    ++taken_;
    return &slots_[slot];
}

void Sources::read_into(std::size_t slot, const char* source, std::size_t index)
{
    conversion::RawReader& reader = readers_[slot];
    const conversion::ReadResult read =
        std::string_view(source) == "-" ? reader.read(in_, geometry_) : reader.read_file(source, geometry_);
    slots_[slot] = {source, index, read, reader.pixels()};
}

void Sources::read_ahead()
{
    for (std::size_t count = 0;; ++count) {
        const char* source = files_.next();
        const std::size_t slot = count % 2;
        {
            std::unique_lock lock(helper_.mutex);
            // At most two images are held: the caller's and the one read ahead.
            helper_.changed.wait(lock, [&] { return helper_.stop || !full_[slot]; });
            if (helper_.stop)
                return;
            if (source == nullptr) {
                ended_ = true;
                total_ = count;
                helper_.changed.notify_all();
                return;
            }
        }
        read_into(slot, source, files_.index());
        {
            const std::lock_guard lock(helper_.mutex);
            // Set only after the slot is filled, since next hands it out as soon as it sees this.
            full_[slot] = true;
        }
        helper_.changed.notify_all();
    }
}

}  // namespace cli
