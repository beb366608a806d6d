// SPDX-License-Identifier: MIT
#pragma once
// A raw file opened for the import dialog, with what the probe says of a
// sample of it. Only the sample is read here, off the GUI thread; the
// dialog reads each image it shows itself, so a file of any length opens.

#include "conversion/probe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Owns the descriptor of an open file, closed on every way out.
class RawFile {
public:
    RawFile(std::string path, int fd, std::uint64_t length) : path_(std::move(path)), fd_(fd), length_(length) {}
    RawFile(RawFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), length_(other.length_)
    {
    }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    RawFile& operator=(RawFile&& other) noexcept
    {
        std::swap(path_, other.path_);
        std::swap(fd_, other.fd_);
        std::swap(length_, other.length_);
        return *this;
    }
    ~RawFile();

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] int fd() const { return fd_; }
    // The file's length when it was opened.
    [[nodiscard]] std::uint64_t length() const { return length_; }

private:
    std::string path_;
    int fd_;
    std::uint64_t length_;
};

// Opens the regular file `path` and probes it knowing what `known` says,
// reading at most conversion::probe_window_bytes of it whatever its length,
// through Application->RunWithProgress. Nothing when the user cancelled.
// Throws Exception "Cannot read PATH: REASON" (the name quoted) when it
// cannot be opened or read, or is not a regular file.
std::optional<RawFile> open_raw_file(const std::string& path, const conversion::ProbeKnown& known,
                                     conversion::ProbeResult& probed);
