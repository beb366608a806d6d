// SPDX-License-Identifier: MIT
#pragma once
// A raw file opened for the import dialog, with what the probe says of a
// sample of it. Only the sample is read here, off the GUI thread; the
// dialog reads each image it shows itself, so a file of any length opens.

#include "conversion/file_descriptor.h"
#include "conversion/probe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// An open file, its descriptor closed on every way out.
class RawFile {
public:
    RawFile(std::string path, int fd, std::uint64_t length) : path_(std::move(path)), fd_(fd), length_(length) {}

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] int fd() const { return fd_.get(); }
    // The file's length when it was opened.
    [[nodiscard]] std::uint64_t length() const { return length_; }

private:
    std::string path_;
    conversion::FileDescriptor fd_;
    std::uint64_t length_;
};

// Opens the regular file `path` and probes it knowing what `known` says,
// reading at most conversion::probe_window_bytes of it whatever its length,
// through Application->RunWithProgress. Nothing when the user cancelled.
// Throws Exception "Cannot read PATH: REASON" (the name quoted) when it
// cannot be opened or read, or is not a regular file.
std::optional<RawFile> open_raw_file(const std::string& path, const conversion::ProbeKnown& known,
                                     conversion::ProbeResult& probed);
