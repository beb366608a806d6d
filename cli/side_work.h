// SPDX-License-Identifier: MIT
#pragma once
// What a batch does on a second thread: reading the next source while the
// current bitmap is written, and closing the files that bitmaps replaced.
// Both copy or free a whole image's worth of memory; on a second core that
// work overlaps the writing instead of adding to it. A one-file run starts
// no thread.

#include "conversion/raw_reader.h"
#include "options.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace cli {

// A second thread and what it waits on. When destroyed it tells the thread
// to stop and waits for it; declared last in its owner, it goes before
// anything the thread uses.
struct HelperThread {
    HelperThread() = default;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread();

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::thread thread;
};

// Closes the files that bitmaps replaced. The last close of a replaced file
// frees its blocks, which costs about as much as writing them.
class DeferredCloser {
public:
    // Starts the thread on first use.
    void close_later(int fd);

private:
    void run();

    // Woken for a handful at a time, the thread costs the batch little.
    static constexpr std::size_t batch = 16;
    std::vector<int> fds_;
    HelperThread helper_;
};

// One source, read: what came of it, and its pixels.
struct SourceRead {
    const char* source = nullptr;
    std::size_t index = 0;  // where it stands among the arguments
    conversion::ReadResult read;
    const std::uint8_t* pixels = nullptr;
};

// Reads the sources in order, "-" from `in`. With `ahead`, a second thread
// reads the next source into the other of two buffers while the caller
// writes the current one.
class Sources {
public:
    Sources(std::span<char* const> arguments, const conversion::Geometry& geometry, int in, bool ahead);

    // The next source, or nullptr after the last. Its pixels stay valid
    // until the next call.
    const SourceRead* next();

private:
    void read_into(std::size_t slot, const char* source, std::size_t index);
    void read_ahead();

    FileOperands files_;
    conversion::Geometry geometry_;
    int in_;
    std::array<SourceRead, 2> slots_;
    std::array<conversion::RawReader, 2> readers_;

    std::array<bool, 2> full_{};  // holds a source the caller has yet to finish
    bool ended_ = false;
    std::size_t total_ = 0;  // sources read, once ended_
    std::size_t taken_ = 0;  // sources handed to the caller
    HelperThread helper_;
};

}  // namespace cli
