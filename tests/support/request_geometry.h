// SPDX-License-Identifier: MIT
#pragma once
// The core's Geometry for what a reference Request describes: kept apart
// from the reference decoder, which shares no code with the core.

#include "conversion/geometry.h"
#include "tests/support/reference_samples.h"

namespace test_support {

inline conversion::Geometry geometry_of(const Request& request)
{
    conversion::Geometry geometry;
    geometry.width = request.width;
    geometry.height = request.height;
    geometry.offset = request.offset;
    geometry.stride = request.stride;
    geometry.frame = request.image > 1 ? request.image : 0;
    geometry.frame_gap = request.frame_gap;
    geometry.samples = *conversion::format_named(request.format);
    if (request.levels)
        geometry.samples.levels = conversion::Levels{request.levels->first, request.levels->second};
    else
        geometry.samples.levels = std::nullopt;
    geometry.samples.invert = request.invert;
    return geometry;
}

}  // namespace test_support
