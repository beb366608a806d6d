// SPDX-License-Identifier: MIT
#pragma once
// A raw file read whole into memory off the GUI thread, so that the window
// keeps being drawn and Escape cancels, with what the probe says of it.

#include "conversion/probe.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;  // NOLINT(modernize-avoid-c-arrays): not zero-filled first
    std::size_t size = 0;

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Reads the regular file `path` whole through Application->RunWithProgress,
// in chunks between which a cancel stops it, and then, when `known` is
// given, probes its bytes knowing what that says. Nothing when the user
// cancelled. Throws Exception "Cannot read PATH: REASON" (the name quoted)
// when it cannot be read, is not a regular file or does not fit in memory.
std::optional<FileBytes> read_file_bytes(const std::string& path, const std::optional<conversion::ProbeKnown>& known,
                                         conversion::ProbeResult& probed);
