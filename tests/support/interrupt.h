// SPDX-License-Identifier: MIT
#pragma once
// Runs work in a child process and interrupts it in the middle of writing a
// file, as Ctrl-C would. A signal sent after a fixed delay may land before
// the first file or between two, and the test would then prove nothing: the
// child is stopped again and again until it is caught with a file open for
// writing, and the signal is sent while it is held there.

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace test_support {

// Whether process `pid` holds a file in `folder` open for writing (named
// or not yet).
inline bool has_open_for_writing(pid_t pid, const std::string& folder)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    DIR* fds = opendir((proc + "/fd").c_str());
    if (fds == nullptr)
        return false;
    bool writing = false;
    std::array<char, 4096> target{};
    for (const dirent* fd = readdir(fds); fd != nullptr && !writing; fd = readdir(fds)) {
        const ssize_t length = readlinkat(dirfd(fds), fd->d_name, target.data(), target.size());
        if (length <= static_cast<ssize_t>(folder.size()) ||
            std::string_view(target.data(), folder.size()) != folder || target[folder.size()] != '/')
            continue;
        // "flags:\t0100001": octal, the access mode in the lowest bits.
        std::ifstream info(proc + "/fdinfo/" + fd->d_name);
        std::string field;
        std::string flags;
        while (info >> field >> flags && field != "flags:") {
        }
        writing = field == "flags:" && (std::stoi(flags, nullptr, 8) & O_ACCMODE) != O_RDONLY;
    }
    closedir(fds);
    return writing;
}

// Whether a hidden name (a temporary, not yet the file's own) stands in `folder`.
inline bool has_hidden_name(const std::string& folder)
{
    DIR* names = opendir(folder.c_str());
    if (names == nullptr)
        return false;
    bool hidden = false;
    for (const dirent* name = readdir(names); name != nullptr && !hidden; name = readdir(names))
        hidden = name->d_name[0] == '.' && std::strcmp(name->d_name, ".") != 0 && std::strcmp(name->d_name, "..") != 0;
    closedir(names);
    return hidden;
}

// Whether process `pid` is in the middle of writing a file in `folder`. Its
// descriptors are looked at first: a handful, where the folder may hold
// hundreds of names, and the look runs hundreds of times a batch.
inline bool writing_in(pid_t pid, const std::filesystem::path& folder)
{
    return has_open_for_writing(pid, folder.string()) || has_hidden_name(folder.string());
}

// In a child about to run the work: no signal ignored, as a foreground job
// starts (the work installs the handlers it needs), and no core file from
// the signals whose default leaves one.
inline void start_as_foreground_job()
{
    for (int s = 1; s <= SIGRTMAX; ++s) {
        struct sigaction current {};
        if (s != SIGKILL && s != SIGSTOP && sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            signal(s, SIG_DFL);
    }
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

// Forks a child that runs `work` as a foreground job and exits 0 after it.
// Returns the child's pid in the parent, or -1 when no child can be had.
inline pid_t fork_foreground_job(const std::function<void()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        start_as_foreground_job();
        work();
        _exit(0);
    }
    return child;
}

// Whether the main thread of `pid` has `signal_number` blocked.
inline bool main_thread_blocks(pid_t pid, int signal_number)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string field;
    while (status >> field)
        if (field == "SigBlk:") {
            std::string mask;
            status >> mask;
            return (std::stoull(mask, nullptr, 16) >> (signal_number - 1) & 1U) != 0;
        }
    return false;
}

// Forks a child that runs `work` (which should not return) with no signal
// ignored, as a foreground job starts. Stops it repeatedly until it is
// found writing a file in `folder` with `ready()` true (asked only then),
// then sends it `signal_number` while it is still stopped and lets it go
// on: the signal lands with that file half done. Returns the child's wait
// status; -1 if it could not be caught so within `patience`.
inline int interrupt_while_writing_once(const std::function<void()>& work, int signal_number,
                                        const std::filesystem::path& folder, const std::function<bool()>& ready,
                                        std::chrono::seconds patience = std::chrono::seconds(30))
{
    const pid_t child = fork_foreground_job(work);
    if (child < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    for (int seen = 0; std::chrono::steady_clock::now() < deadline;) {
        kill(child, SIGSTOP);
        if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status))
            return status;  // it ended by itself, before it was caught
        if (writing_in(child, folder)) {
            ++seen;
            if (ready()) {
                kill(child, signal_number);
                kill(child, SIGCONT);
                return waitpid(child, &status, 0) == child ? status : -1;
            }
        }
        kill(child, SIGCONT);
        // The polling interval: let the child run on a little between looks.
        std::this_thread::sleep_for(std::chrono::microseconds(100 + 100 * seen));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The same, at the `nth` look that finds it writing a file in `folder`.
inline int interrupt_while_writing(const std::function<void()>& work, int signal_number,
                                   const std::filesystem::path& folder, int nth,
                                   std::chrono::seconds patience = std::chrono::seconds(30))
{
    int seen = 0;
    return interrupt_while_writing_once(work, signal_number, folder, [&seen, nth] { return ++seen == nth; }, patience);
}

// The wait status of `child` once it stops (with WUNTRACED) or ends; -1 when
// it cannot be had, never a status left from an earlier wait.
inline int wait_status(pid_t child, int options)
{
    int status = 0;
    pid_t waited = 0;
    do
        waited = waitpid(child, &status, options);
    while (waited < 0 && errno == EINTR);
    return waited == child ? status : -1;
}

// Forks a child that runs `work` and, once it is caught with a temporary
// name in `folder`, sends it `signal_number`, lets it start handling the
// signal, and stops it at the handler's first step (a stop sent with the
// continue waits behind the signal). A second copy of the same signal is
// sent there, as a wrapper that forwards Ctrl-C or a supervisor that
// repeats SIGTERM does: it must wait for the first one's cleaning. Returns
// the child's wait status after that second signal, or after a first one
// it did not end by as it should; the status of a child that ended before
// any signal reached it, unless it finished its work cleanly (then another
// child tries); -1 when it could not be caught so within `patience`.
inline int interrupt_twice_while_naming(const std::function<void()>& work, int signal_number,
                                        const std::filesystem::path& folder,
                                        std::chrono::seconds patience = std::chrono::seconds(60))
{
    // Another signal that the handler blocks, and one that nothing blocks
    // but a thread that blocks everything: together they tell the handler.
    const int other_ending = signal_number == SIGHUP ? SIGINT : SIGHUP;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto kill_and_clean = [&folder](pid_t child) {
        kill(child, SIGKILL);
        wait_status(child, 0);
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("."))
                std::filesystem::remove(entry.path());
    };
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t child = fork_foreground_job(work);
        if (child < 0)
            return -1;
        int status = -1;
        bool caught = false;
        for (int look = 0; !caught && std::chrono::steady_clock::now() < deadline; ++look) {
            kill(child, SIGSTOP);
            status = wait_status(child, WUNTRACED);
            if (status == -1 || !WIFSTOPPED(status))
                break;
            caught = has_hidden_name(folder.string());
            if (!caught) {
                kill(child, SIGCONT);
                std::this_thread::sleep_for(std::chrono::microseconds(100 + look % 300));
            }
        }
        if (status == -1)
            return -1;
        if (!caught && WIFSTOPPED(status)) {
            kill_and_clean(child);
            return -1;
        }
        if (!caught) {
            // On a busy machine a batch may pass between two looks, each of
            // its names made and gone: that child was never signalled and
            // tells nothing. One that failed or left a name by itself does.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !has_hidden_name(folder.string()))
                continue;
            return status;
        }
        kill(child, signal_number);
        kill(child, SIGCONT);
        kill(child, SIGSTOP);
        status = wait_status(child, WUNTRACED);
        if (status == -1)
            return -1;
        if (!WIFSTOPPED(status)) {
            // It ran the handler before the stop came: when it ended by the
            // signal and left no name, another child tries.
            if (WIFSIGNALED(status) && WTERMSIG(status) == signal_number && !has_hidden_name(folder.string()))
                continue;
            return status;
        }
        if (main_thread_blocks(child, other_ending) && !main_thread_blocks(child, SIGWINCH)) {
            kill(child, signal_number);
            kill(child, SIGCONT);
            return wait_status(child, 0);
        }
        // Stopped elsewhere: killed, and its temporary names with it.
        kill_and_clean(child);
    }
    return -1;
}

}  // namespace test_support
