// SPDX-License-Identifier: MIT
#include "read_messages.h"

#include "conversion/layouts.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

namespace layout_options {

using conversion::ReadResult;

std::string size_warning(const ReadResult& result, const conversion::Geometry& geometry)
{
    // The geometry asked for may leave the size or the samples to the file, so a copy takes what
    // the read settled on; the sums below would be wrong without it.
    conversion::Geometry sized = geometry;
    if (geometry.samples_from_file)
        sized.samples = result.samples;
    sized.width = result.width;
    sized.height = result.height;
    // A frame of 0 means none was asked for and counts as the first image.
    const std::uint64_t start = sized.image_start(std::max<std::uint64_t>(geometry.frame, 1));
    // The byte just past the image: 512x512 samples of one byte from offset 100 end at 100 +
    // 262144 = 262244.
    const std::string expected = std::to_string(start + sized.bytes());
    // Must precede the general short-file case, which would also match. An empty file read from
    // offset 0 is left to that one, as there is no offset to blame.
    if (result.kind == ReadResult::Kind::short_file && start > 0 && result.seen <= start)
        return "file is " + std::to_string(result.seen) + " bytes, with nothing after offset " +
               std::to_string(start) + "; the picture is all white";
    if (result.kind == ReadResult::Kind::short_file)
        return "file is " + std::to_string(result.seen) + " bytes, not " + expected +
               "; the rest is padded with white";
    if (result.kind != ReadResult::Kind::long_file)
        return {};
    const std::string ignored = "; the bytes past " + expected + " are ignored";
    // A size of 0 means that the total length is not known, so only the excess is stated.
    if (result.size == 0)
        return "file is longer than " + expected + " bytes" + ignored;
    return "file is " + std::to_string(result.size) + " bytes, not " + expected + ignored;
}

std::string probe_options(const conversion::ProbeGuess& guess)
{
    std::string text = "-s " + std::to_string(guess.width) + "x" + std::to_string(guess.height) +
                       " --format=" + std::string(conversion::format_name(guess.format));
    // Options that would only repeat a default are left out, to keep the text short enough to
    // paste.
    if (guess.offset != 0)
        text += " --offset=" + std::to_string(guess.offset);
    if (guess.images > 1)
        text += " --frame=all";
    return text;
}

namespace {

// `text`, then the probe's guesses as options to paste.
std::string with_guesses(std::string text, const std::vector<conversion::ProbeGuess>& guesses)
{
    // The first guess brings the lead-in and the others a comma; with no guesses `text` comes back
    // unchanged.
    for (std::size_t i = 0; i < guesses.size(); ++i)
        text += (i == 0 ? ", perhaps as one of: " : ", ") + probe_options(guesses[i]);
    return text;
}

}  // namespace

std::string failure_reason(const ReadResult& result)
{
    // Candidates are there only if the pixels were looked at, so this wording mentions them;
    // without any, the shorter constant below is used.
    if (result.kind == ReadResult::Kind::unknown_size && !result.candidates.empty()) {
        std::string text = "cannot tell the image size from its name, its pixels or its length; give -s WxH, "
                           "perhaps one of:";
        for (std::size_t i = 0; i < result.candidates.size(); ++i)
            text += (i == 0 ? " -s " : ", -s ") + std::to_string(result.candidates[i].width) + "x" +
                    std::to_string(result.candidates[i].height);
        return text;
    }
    if (result.kind == ReadResult::Kind::unknown_size)
        return std::string(unknown_size_reason);
    if (result.kind == ReadResult::Kind::unknown_format)
        return with_guesses("cannot tell the sample format from its pixels; give --format=NAME", result.candidates);
    if (result.kind == ReadResult::Kind::unknown_offset)
        return with_guesses("cannot tell the header length from its pixels; give --offset=N", result.candidates);
    // For image 5 of a file with 3: "there is no image 5: the file ends before it, after 3
    // images". The count is dropped when it is 0.
    if (result.kind == ReadResult::Kind::no_such_image)
        return "there is no image " + std::to_string(result.image) + ": the file ends before it" +
               (result.images != 0 ? ", after " + std::to_string(result.images) +
                                         (result.images == 1 ? " image" : " images")
                                   : std::string());
    if (result.kind == ReadResult::Kind::stride_too_small)
        return "the stride of " + std::to_string(result.stride) + " bytes is less than the " +
               std::to_string(result.row) + " bytes of a row";
    // Whatever has no branch above is taken for a system error and worded from its errno. A new
    // kind of failure needs its own branch before this line, or it gets the text of an unrelated
    // number.
    return std::generic_category().message(result.error);
}

conversion::RawPicture with_reason(conversion::RawPicture picture)
{
    // The core words only what the system said; the rest is left to this.
    if (picture.outcome.kind == conversion::Outcome::Kind::ok || !picture.outcome.reason.empty())
        return picture;
    // Failures are sorted out first because size_warning returns an empty text for them. What
    // remains besides ok is a picture that was read, with a warning about its length.
    if (picture.result.failed())
        picture.outcome.reason = failure_reason(picture.result);
    else if (picture.result.kind != ReadResult::Kind::ok)
        picture.outcome.reason = size_warning(picture.result, picture.geometry);
    return picture;
}

}  // namespace layout_options
