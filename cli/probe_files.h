// SPDX-License-Identifier: MIT
#pragma once
// raw2bmp --probe: each file's size and sample format, told from its pixels,
// printed as the options that would convert it.

#include "conversion/probe.h"
#include "options.h"
#include "raw2bmp.h"

#include <string>
#include <string_view>

namespace cli {

// What the options fix of a file's layout; the probe guesses the rest.
conversion::ProbeKnown known_layout(const Options& options);

// The lines --probe prints for `name`: the first guess with "(sure)" or
// "(doubtful)", then the alternatives worth showing, each as "  or ...".
std::string probe_lines(std::string_view name, const conversion::ProbeResult& result);

// Probes every file of `options` in order, printing on `streams.out` and the
// errors on `streams.err`. 0 when every file could be read, else 1.
int probe_all(const Options& options, const Streams& streams);

}  // namespace cli
