// SPDX-License-Identifier: MIT
#pragma once
// Telling a headerless raw file's size and sample format from its pixels.
// Neighbouring rows of a real picture are alike, so a sample and the one a
// row later differ far less than a sample and one a few pixels off that: the
// width is the lag where that difference dips. How the guess is scored, and
// when it is sure, is in probe.cpp (sure_of) and docs/probe.md.

#include "layouts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace conversion {

// Whether the probe reads samples of `format`: 8-bit ones (gray), n-bit
// values in 16-bit words of either byte order (gray10le...gray16be, s16le,
// s16be), 32-bit reals (grayf32le, grayf32be) and MIPI CSI-2 packed groups
// (y10p, y12p, read by their pixels' high bytes), as the layout's
// descriptor says. Its guesses are always such formats, named as --format
// names them.
bool probe_reads(const SampleFormat& format);

// What the user fixed; the probe guesses only the rest.
struct ProbeKnown {
    std::size_t width = 0;   // 0: to guess
    std::size_t height = 0;  // 0: to guess
    std::optional<SampleFormat> format;  // one that probe_reads()
    // Parts of the format, when it is not known whole: the bytes a sample
    // (1 or 2), and the byte order of 2-byte samples.
    std::optional<int> bytes;
    std::optional<ByteOrder> order;
    std::optional<std::uint64_t> offset;
    std::uint64_t stride = 0;  // bytes from one row to the next; 0: the row's own
};

struct ProbeGuess {
    std::size_t width = 0;
    std::size_t height = 0;
    SampleFormat format;  // with its default levels
    std::uint64_t offset = 0;
    // Images of this size one after the other from the offset: a stack of
    // frames when more than 1.
    std::uint64_t images = 1;

    friend bool operator==(const ProbeGuess&, const ProbeGuess&) = default;
};

struct ProbeResult {
    // The best guess first, then up to three alternatives, best first.
    // Empty when no layout fits the length at all.
    std::vector<ProbeGuess> guesses;
    bool sure = false;
    // How many of the alternatives score about as well as the best: the
    // ones worth showing even when the best is sure.
    std::size_t close = 0;
};

// The part of a file of `length` bytes that probe() looks at: at most
// probe_window_bytes from its middle, the whole file when it is smaller.
struct ByteRange {
    std::uint64_t start = 0;
    std::size_t size = 0;
};
// The narrowest width the pixels are judged at: a narrower one has no lags
// off its row, so the probe is never sure of it.
inline constexpr std::size_t probe_narrowest_width = 9;

inline constexpr std::size_t probe_window_bytes = std::size_t{1} << 20U;
ByteRange probe_range(std::uint64_t length, const ProbeKnown& known);
// The file's first bytes, where a header of a row or more ends, that probe()
// looks at besides the window: at most probe_head_bytes; none when the
// window starts at the file's start, or when the offset or the height is
// known (then there is no header to find).
inline constexpr std::size_t probe_head_bytes = std::size_t{1} << 20U;
ByteRange probe_head_range(std::uint64_t length, const ProbeKnown& known);


// Guesses the layout of a file of `length` bytes from `bytes`, its bytes in
// probe_range(length, known) (fewer, when the file was shorter than it said:
// the guess then rests on what there is). Its time grows with the bytes
// given, never with `length`. No guess when a known format is not one the
// probe reads.
// `head` holds the file's bytes in probe_head_range(length, known).
ProbeResult probe(std::span<const std::uint8_t> bytes, std::uint64_t length, const ProbeKnown& known,
                  std::span<const std::uint8_t> head = {});

// probe() on a file held whole in memory.
ProbeResult probe_bytes(std::span<const std::uint8_t> file, const ProbeKnown& known);

// Reads probe_range of the regular file `fd` of `length` bytes with pread
// and probes it. False, with the errno value in `error`, when the read failed
// or there was no memory for the bytes (ENOMEM).
bool probe_file(int fd, std::uint64_t length, const ProbeKnown& known, ProbeResult& result, int& error);

// How many bytes probe_file reads of a file of `length` bytes: its window
// and its first bytes.
std::size_t probe_file_bytes(std::uint64_t length, const ProbeKnown& known);
// probe_file reading into `buffer`, of at least probe_file_bytes(length,
// known) bytes, which a caller that probes file after file keeps: with
// many threads, a fresh buffer for each file waits on the heap's lock.
bool probe_file(int fd, std::uint64_t length, const ProbeKnown& known, std::span<std::uint8_t> buffer,
                ProbeResult& result, int& error);

}  // namespace conversion
