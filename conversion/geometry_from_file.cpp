// SPDX-License-Identifier: MIT
#include "geometry_from_file.h"

#include "size_from_name.h"

#include <utility>

namespace conversion {

namespace {

// The size of a file whose geometry leaves it to the file: by its name, or
// else, when the file has a length that counts from the start, by its pixels
// when the probe is sure of them, or by its length. When none tells it, the
// probe's guesses go in `candidates`. The probe looks at a single image of
// the samples it reads. With --offset=auto, `offset` is the header the probe
// found when it told the size.
std::optional<ImageSize> file_image_size(const ProbeBytes& probe_bytes, std::string_view name, bool has_length,
                                         std::uint64_t length, const Geometry& geometry,
                                         std::vector<ProbeGuess>& candidates, std::optional<std::uint64_t>& offset)
{
    if (std::optional<ImageSize> size = size_from_name(name))
        return size;
    if (!has_length)
        return std::nullopt;
    ProbeKnown known;
    known.format = geometry.samples;
    if (!geometry.offset_from_file)
        known.offset = geometry.offset;
    known.stride = geometry.stride;
    ProbeResult probed;
    const bool read = probe_reads(geometry.samples) && geometry.frame == 0 && probe_bytes(known, probed);
    if (read && probed.sure) {
        if (geometry.offset_from_file)
            offset = probed.guesses.front().offset;
        return ImageSize{probed.guesses.front().width, probed.guesses.front().height};
    }
    if (std::optional<ImageSize> square = square_size(length, geometry.offset, geometry.samples);
        square && geometry.stride == 0)
        return square;
    candidates = std::move(probed.guesses);
    return std::nullopt;
}

// Whether the probe of the file, knowing `known`, is sure; its guesses go
// in `candidates` when it is not.
bool probe_surely(const ProbeBytes& probe_bytes, const ProbeKnown& known, ProbeResult& probed,
                  std::vector<ProbeGuess>& candidates)
{
    if (probe_bytes(known, probed) && probed.sure)
        return true;
    candidates = std::move(probed.guesses);
    return false;
}

// --format=auto: the format of a file that has a `length` counting from its
// start, and its size when the geometry leaves that to the file, as the
// probe tells them when it is sure, knowing the size given or named, the
// offset and the stride. False, with the probe's guesses in `candidates`,
// when it is not sure.
bool probe_samples(const ProbeBytes& probe_bytes, std::string_view name, bool has_length, Geometry& sized,
                   std::vector<ProbeGuess>& candidates)
{
    if (!has_length)
        return false;
    ProbeKnown known;
    const std::optional<ImageSize> size =
        sized.size_from_file() ? size_from_name(name) : ImageSize{sized.width, sized.height};
    known.width = size ? size->width : 0;
    known.height = size ? size->height : 0;
    if (!sized.offset_from_file)
        known.offset = sized.offset;
    known.stride = sized.stride;
    ProbeResult probed;
    if (!probe_surely(probe_bytes, known, probed, candidates))
        return false;
    const ProbeGuess& guess = probed.guesses.front();
    const SampleFormat given = sized.samples;
    sized.samples = guess.format;
    if (!given.levels)
        sized.samples.levels = std::nullopt;
    sized.samples.invert = given.invert;
    sized.samples_from_file = false;
    sized.width = guess.width;
    sized.height = guess.height;
    if (sized.offset_from_file)
        sized.offset = guess.offset;
    sized.offset_from_file = false;
    return true;
}

// --offset=auto with the size and the format known: the header the probe
// finds, when it is sure. False, with its guesses in `candidates`, when not.
bool probe_offset(const ProbeBytes& probe_bytes, bool has_length, Geometry& sized, std::vector<ProbeGuess>& candidates)
{
    if (!has_length || !probe_reads(sized.samples))
        return false;
    ProbeKnown known;
    known.width = sized.width;
    known.height = sized.height;
    known.format = sized.samples;
    known.stride = sized.stride;
    ProbeResult probed;
    if (!probe_surely(probe_bytes, known, probed, candidates))
        return false;
    sized.offset = probed.guesses.front().offset;
    sized.offset_from_file = false;
    return true;
}

}  // namespace

// Decides in `sized` what its geometry leaves to the file: the format, with
// --format=auto, and the size. The kind of failure when the file does not
// tell them.
std::optional<ReadResult::Kind> size_and_format_from_file(const ProbeBytes& probe_bytes, std::string_view name,
                                                          bool has_length, std::uint64_t length, Geometry& sized,
                                                          std::vector<ProbeGuess>& candidates)
{
    if (sized.samples_from_file) {
        if (!probe_samples(probe_bytes, name, has_length, sized, candidates))
            return ReadResult::Kind::unknown_format;
        return std::nullopt;
    }
    if (sized.size_from_file()) {
        std::optional<std::uint64_t> offset;
        const std::optional<ImageSize> size =
            file_image_size(probe_bytes, name, has_length, length, sized, candidates, offset);
        if (!size)
            return ReadResult::Kind::unknown_size;
        sized.width = size->width;
        sized.height = size->height;
        if (sized.offset_from_file && offset) {
            sized.offset = *offset;
            sized.offset_from_file = false;
        }
    }
    if (sized.offset_from_file && !probe_offset(probe_bytes, has_length, sized, candidates))
        return ReadResult::Kind::unknown_offset;
    return std::nullopt;
}

}  // namespace conversion
