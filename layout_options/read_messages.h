// SPDX-License-Identifier: MIT
#pragma once
// What both programs say of a read: the core tells what it found in a file
// (sizes, lengths, the errno), and these are the words for it, naming the
// layout options that would read the file otherwise.

#include "conversion/geometry.h"
#include "conversion/probe.h"
#include "conversion/raw_image.h"
#include "conversion/raw_reader.h"

#include <string>
#include <string_view>

namespace layout_options {

// The warning for a short or a long file, such as "file is 1000 bytes, not
// 262144; the rest is padded with white", or one that names an offset past
// the end; empty for the other kinds. It counts bytes, offset included, of
// the size the result was read at.
std::string size_warning(const conversion::ReadResult& result, const conversion::Geometry& geometry);

// Why a read failed: the system's words for its errno; that the size or the
// format could not be told, with what the pixels suggest as options to
// paste; that the image asked for is not there; or that the stride is too
// small for the row.
std::string failure_reason(const conversion::ReadResult& result);

// The options that convert a file as `guess` says: "-s 640x480
// --format=gray16be", with " --offset=N" when N is not 0, and
// " --frame=all" for a stack of images.
std::string probe_options(const conversion::ProbeGuess& guess);

// Why a file whose size neither its name nor its length tells is not
// converted, when its pixels were not looked at.
inline constexpr std::string_view unknown_size_reason =
    "cannot tell the image size from its name or its length; give -s WxH";

// `picture` with the words for what its read found (a warning, or why it
// failed) as its outcome's reason, which read_picture leaves to the
// program; an outcome that has its reason already is kept as it is.
conversion::RawPicture with_reason(conversion::RawPicture picture);

}  // namespace layout_options
