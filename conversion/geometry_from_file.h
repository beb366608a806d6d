// SPDX-License-Identifier: MIT
#pragma once
// What a geometry leaves to the file (`auto`): its size, its format and its
// header, as the file's name or the probe of its pixels tells them.

#include "geometry.h"
#include "probe.h"
#include "raw_reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace conversion {

// Probes the file being read, knowing what `known` says; false when its
// bytes could not be read.
using ProbeBytes = std::function<bool(const ProbeKnown& known, ProbeResult& result)>;

// Decides in `sized` what its geometry leaves to the file: the format, with
// --format=auto, and the size. The kind of failure when the file does not
// tell them.
std::optional<ReadResult::Kind> size_and_format_from_file(const ProbeBytes& probe_bytes, std::string_view name,
                                                          bool has_length, std::uint64_t length, Geometry& sized,
                                                          std::vector<ProbeGuess>& candidates);

}  // namespace conversion
