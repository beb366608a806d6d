// SPDX-License-Identifier: MIT
#include "probe.h"

#include "bmp.h"
#include "read_fully.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace conversion {

namespace {

// Below this many compared pairs a difference says nothing; the scores of
// the guesses compare this many, when there are as many.
constexpr std::size_t fewest_pairs = 64;
constexpr std::size_t compared_pairs = 4096;
constexpr std::size_t most_seam_rows = 256;

// The bytes a sample of a format the probe reads takes: 1 or 2.
std::size_t sample_bytes(const SampleFormat& format)
{
    return format.row_bytes(1);
}

// The bits of the values the probe compares for `format`: reals are put
// on a scale of 16.
int value_bits(const SampleFormat& format)
{
    return format.layout->values == Values::real ? 16 : format.layout->bits;
}

// The middle one of `values` in order, the upper of the two middle ones
// when they are even; `values`, not empty, are reordered.
double middle_value(std::vector<double>& values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// What one level of 8 bits is in the values of `format`.
double level_of(const SampleFormat& format)
{
    return std::ldexp(1.0, std::max(value_bits(format) - 8, 0));
}

// Unsigned values in 16-bit words, of any depth.
bool unsigned_words(const SampleFormat& format)
{
    return format.layout->values == Values::unsigned_whole && format.layout->group_bytes == 2;
}

// The samples of the window as `format` says, decoded by its layout as the
// converter decodes them (only a word's low bits count, say): bytes read in
// place, the values of wider layouts once, as unsigned numbers (signed ones
// offset by half their range, so that -1 lies next to 0).
class SampleView {
public:
    SampleView(std::span<const std::uint8_t> bytes, const SampleFormat& format)
        : bytes_(bytes), in_place_(format.layout->group_bytes == 1 && format.layout->group_pixels == 1),
          count_(format.whole_pixels(bytes.size()))
    {
        if (in_place_)
            return;
        // Reals onto 16 bits, their lowest to highest (the format's levels)
        // over the whole scale; anything else not finite at 0.
        const bool real = format.layout->values == Values::real;
        const Levels levels = format.levels.value_or(format.full_range());
        const double offset = real ? -levels.low
                              : format.layout->values == Values::signed_whole ? -format.layout->range.low
                                                                               : 0.0;
        const double scale = real && levels.high > levels.low ? 65535.0 / (levels.high - levels.low) : 1.0;
        values_.resize(count_);
        constexpr std::size_t run = 4096;
        std::array<double, run> decoded{};
        for (std::size_t first = 0; first < count_; first += run) {
            const std::size_t count = std::min(run, count_ - first);
            format.layout->decode.values(bytes.data(), first, count, decoded.data());
            for (std::size_t k = 0; k < count; ++k) {
                const double value = (decoded[k] + offset) * scale;
                values_[first + k] = std::isfinite(value) ? static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0)) : 0;
            }
        }
    }

    [[nodiscard]] std::size_t size() const { return count_; }

    [[nodiscard]] unsigned at(std::size_t i) const { return in_place_ ? bytes_[i] : values_[i]; }

    // The sum of |s[i] - s[i + lag]| for i from `start` on, `count` of them
    // (at most 65536, so that the sum fits 32 bits and the loop vectorises).
    [[nodiscard]] std::uint32_t difference_sum(std::size_t start, std::size_t lag, std::size_t count) const
    {
        return in_place_ ? difference_sum_of(bytes_.data() + start, lag, count)
                         : difference_sum_of(values_.data() + start, lag, count);
    }

private:
    template <class Sample>
    static std::uint32_t difference_sum_of(const Sample* here, std::size_t lag, std::size_t count)
    {
        const Sample* there = here + lag;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += static_cast<unsigned>(std::abs(int{here[i]} - int{there[i]}));
        return sum;
    }

    std::span<const std::uint8_t> bytes_;
    bool in_place_;
    std::size_t count_;
    std::vector<std::uint16_t> values_;  // of layouts wider than a byte
};

// The mean difference between each sample and the one `lag` later, over
// blocks of samples spread across the window (or where it has most detail),
// kept once worked out: the scoring asks for the same lags again and again.
class LagProfile {
public:
    LagProfile(std::size_t blocks, std::size_t block_length) : blocks_(blocks), block_length_(block_length) {}

    // How many pairs difference() compares for `lag`.
    [[nodiscard]] std::size_t pairs(const SampleView& samples, std::size_t lag) const
    {
        const std::size_t first = samples.size() / 16;
        if (samples.size() < first + lag + fewest_pairs)
            return 0;
        const std::size_t span = samples.size() - first - lag;
        const std::size_t length = std::min(block_length_, span);
        return length * (span / length >= blocks_ ? blocks_ : std::max<std::size_t>(span / length, 1));
    }

    // NaN when too few of `samples` lie `lag` apart. Always the same samples.
    double difference(const SampleView& samples, std::size_t lag)
    {
        if (lag == 0 || lag >= samples.size())
            return std::numeric_limits<double>::quiet_NaN();
        const auto at = std::lower_bound(known_.begin(), known_.end(), lag,
                                         [](const auto& entry, std::size_t key) { return entry.first < key; });
        if (at != known_.end() && at->first == lag)
            return at->second;
        const double value = work_out(samples, lag);
        known_.insert(at, {lag, value});
        return value;
    }

    // From now on compares the blocks where the samples have the most
    // detail, one in each of as many parts of the window's first half (the
    // lags up to half the window find them whole): in a picture of flat
    // areas, such as a phantom or a drawing, blocks spread evenly may all
    // lie in flat parts, where every lag looks alike.
    void at_detail(const SampleView& samples)
    {
        known_.clear();
        starts_.clear();
        const std::size_t first = samples.size() / 16;
        const std::size_t part = samples.size() > first ? (samples.size() - first) / 2 / blocks_ : 0;
        if (part < block_length_)
            return;
        for (std::size_t b = 0; b < blocks_; ++b) {
            std::size_t best = b * part;
            std::uint32_t most = 0;
            for (std::size_t at = b * part; at + block_length_ <= (b + 1) * part; at += block_length_) {
                const std::uint32_t detail = samples.difference_sum(first + at, 1, block_length_);
                if (detail > most) {
                    most = detail;
                    best = at;
                }
            }
            starts_.push_back(best);
        }
    }

private:
    double work_out(const SampleView& samples, std::size_t lag) const
    {
        // The first sixteenth is left out: where the window is the whole
        // file, a header lies there, and its bytes are no picture.
        const std::size_t first = samples.size() / 16;
        const std::size_t count = pairs(samples, lag);
        if (count == 0)
            return std::numeric_limits<double>::quiet_NaN();
        const std::size_t span = samples.size() - first - lag;
        const std::size_t length = std::min(block_length_, span);
        if (!starts_.empty() && length == block_length_) {
            std::uint64_t total = 0;
            for (const std::size_t start : starts_)
                total += samples.difference_sum(first + std::min(start, span - length), lag, length);
            return static_cast<double>(total) / static_cast<double>(length * starts_.size());
        }
        const std::size_t blocks = count / length;
        std::uint64_t total = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t start = blocks == 1 ? 0 : (span - length) * b / (blocks - 1);
            total += samples.difference_sum(first + start, lag, length);
        }
        return static_cast<double>(total) / static_cast<double>(count);
    }

    std::size_t blocks_;
    std::size_t block_length_;
    std::vector<std::size_t> starts_;  // of the blocks where the samples have most detail, when chosen so
    // Sorted by lag. A vector grows by a few allocations where a hash map
    // makes one a lag: the workers share one heap, and wait on its lock.
    std::vector<std::pair<std::size_t, double>> known_;
};

// The thresholds of the sure rule (sure_of; docs/probe.md, "The sure
// rule"), each with what it guards against.
struct SureThresholds {
    // The shallowest dip that counts at all: as another width that dips
    // too, and to be judged further.
    double shallowest_dip = 0.85;
    // The shallowest dip that can be sure with 2048 pairs or more, and with
    // a strong seam: chance differences of that many pairs dip no deeper.
    double sure_dip = 0.6;
    double sure_dip_strong_seam = 0.85;
    // The same with 512 to 2047 pairs, whose means are noisier.
    double sure_dip_few_pairs = 0.45;
    double sure_dip_few_pairs_strong_seam = 0.7;
    // Fewer pairs a row apart tell a width from chance in no picture,
    // however plain the seam: one of a few hundred pixels is never sure.
    std::size_t fewest_pairs = 512;
    // How much more neighbours differ across a row's end than within a
    // row for a seam, and for a strong one: a width a pixel off, or a
    // pattern's period, has none.
    double seam = 1.25;
    double strong_seam = 2.0;
    // How little, for rows whose ends lie in a flat background and tell
    // nothing.
    double flat_ends = 0.1;
    // How little, for rows whose ends lie in a noisy background (a CT
    // slice's air), quieter than the rows' insides: they tell as little,
    // and the dip must be lower than a pixel either side by this.
    double quiet_ends = 0.5;
    double sharpness_quiet_ends = 0.9;
    // How much stronger than those of the widths a few pixels off the seam
    // must be, where a slanting edge makes them dip about as deep.
    double seam_over_near_widths = 1.5;
    // Failing that, how much lower than a pixel either side the dip must
    // be, the seam still the strongest.
    double sharpness_over_near_seam = 0.75;
    // How many times the best's dip a width a few pixels off may dip, to
    // come first by a stronger seam: slanting edges put the lowest dip a
    // pixel off by far less; a dip several times as shallow is the best's
    // rows seen askew, and its seam chance.
    double near_seam_dip_ratio = 2.0;
    // How much deeper a width a pixel off may dip than one sure by its seam:
    // slanting edges put the lowest dip a pixel off by a little; by more,
    // the seam of a seamless picture's rows seen askew is chance.
    double deeper_beside = 1.5;
    // With flat ends, how much lower than a pixel either side the dip must
    // be: the seam cannot tell the width from one a pixel off.
    double sharpness_flat_ends = 0.97;
    // With no seam at the rows' ends (in a black background with specks,
    // as a CT slice's), nor at a width a few pixels off, how much lower: a
    // width a pixel off, or slanting edges, dip about as deep as the width
    // beside.
    double sharpness_no_seam = 0.75;
    // How far from 1 the ratio of the differences two rows and one row
    // apart must be with all pairs compared: a repeating pattern makes them
    // alike.
    double repeat_margin = 0.03;
    // The least difference off the row, in sample values, and of a row
    // apart to a pixel apart: flat data and rows that copy a pattern.
    double least_contrast = 0.5;
    double least_row_to_pixel = 0.1;
    // How much more rows two apart must differ than rows one apart for rows
    // that barely differ to be a picture that changes slowly down its rows
    // (with a strong seam), not copies of a pattern, which differ alike at
    // any number of rows apart.
    double changing_rows = 1.2;
    // The fewest rows' ends the seam rests on, and the largest share of the
    // rows with detail that the next row may repeat (copied rows).
    std::size_t fewest_seam_rows = 7;
    double most_repeated_rows = 0.6;
    // Samples 2 or 3 apart more alike than next ones by this: colour
    // channels or a mosaic interleaved, no grey picture.
    double interleaved = 0.8;
    // The share, and the fewest, of the boundaries of a frame height that
    // are unlike for far more than chance to put them where frames would
    // end: one tall picture, or frames of a multiple of that height, which
    // would end at only some of them, are then in doubt.
    double suspected_boundaries = 0.25;
    std::size_t fewest_suspected_boundaries = 3;
    // How much more rows across the boundaries of frames must differ, the
    // least of them, than rows a frame apart mostly do: an edge at the same
    // place in every frame, or a strip repeated by chance, makes boundaries
    // of the wrong height unlike, not the rest of their rows alike.
    double across_over_frame_apart = 2.0;
    // In a picture of many unlike rows, the chance below which its unlike
    // rows could not all have fallen where frames of a height end: a stack
    // of rough frames, which leaves the picture found whole in doubt.
    double rough_boundaries_chance = 0.02;
    // The share of a header's rows not of one value that may differ from
    // pixel to pixel by less than a few levels (of an 8-bit sample): random
    // bytes and text differ by tens, and rows that barely differ are a
    // picture's own flat top, a screenshot's band and its edges.
    double faint_header_rows = 0.5;
    double faint_header_levels = 4.0;
    // Signed words by the range of their values (signed_range): at least
    // half the scale's high bytes never seen, at its signed ends, where a
    // picture's range wraps round when read unsigned; no other stretch
    // of more than 8 unseen within the values (two clusters, as a bright
    // picture behind zeros, are no one range); and enough words looked at.
    std::size_t least_empty_middle = 128;
    std::size_t most_empty_within = 8;
    std::size_t fewest_signed_words = 256;
    // Words on each side of zero that vary in their low bytes, 4 or more to
    // name the words signed (a fill of one value is no side), 32 or more
    // and 1/1024 of the words to be plain (a few hot pixels at the top of
    // an unsigned scale are not).
    std::size_t fewest_lows_crossing = 4;
    std::size_t fewest_lows_plain = 32;
    double least_side_share = 1.0 / 1024.0;
    // How many times as much the bytes at one place of every 2 or 3 may
    // change to the next as those at another, for 8-bit samples: a
    // picture's pixels change alike at every place (a sparse one, a few
    // times as much at one), where words of two like bytes (0x0000 and
    // 0xFFFF) never change within a word.
    double grouped_changes = 10.0;
    // For 8-bit samples whose bytes take at most `fewest_levels` values at
    // all places of every 3 or 5 but one, how many at that one may hold
    // values seen at no other: packed groups of a black and white picture
    // hold 0x00 and 0xFF for their pixels and mixed bits (0x0F, 0x30) in
    // their low bits' byte, where a picture of few levels holds them at
    // every place.
    std::size_t fewest_levels = 4;
    std::size_t most_own_values = 16;
};
constexpr SureThresholds thresholds{};


// The lags a few pixels off a row of `width`, whose differences the
// difference a row apart is held against: far enough off that even a soft
// picture differs there.
std::array<std::size_t, 4> off_row_lags(std::size_t width)
{
    return {width - 8, width - 5, width + 5, width + 8};
}

// What the pixels say about one guess of width.
struct Evidence {
    bool measurable = false;     // enough samples and a width wide enough to judge
    std::size_t pairs = 0;       // samples compared a row apart
    double dip = 1.0;            // difference a row apart / least difference a row and 2-3 pixels apart
    double repeat = 1.0;         // difference two rows apart / difference a row apart
    double contrast = 0.0;       // least difference a few pixels off the row, in sample values
    double other_width_dip = 1.0;  // best dip of the other widths that are not its multiples
    // Best dip of the widths nearest its halves, thirds... to eighths that
    // do not divide it, for a width with a header of its own making.
    double near_fraction_dip = 1.0;
    double sharpness = 1.0;      // difference a row apart / least difference a row and a pixel apart
    double seam = 1.0;           // difference across a row's end / difference between neighbours in a row
    std::size_t rows = 0;        // row ends the seam was measured on
    double near_seam = 0.0;      // the strongest seam of the widths a few pixels off
    double row_to_pixel = 1.0;   // difference a row apart / difference a pixel apart
    double repeated_rows = 0.0;  // share of the rows with detail that the next row repeats
    bool container_clear = false;  // the bytes clearly tell the sample size and byte order
    // Samples 2 or 3 apart more alike than next ones: colour channels or a
    // mosaic interleaved, no grey picture.
    bool interleaved = false;
    // Samples a row and a pixel apart all the same, where a row apart they
    // are not: the bytes repeat a pixel off this width, as a tiled texture
    // does at its period.
    bool repeats_aside = false;
};

// The score of a guess: lower is better. The rows of a picture line up, so
// the difference a row apart dips far below its neighbours'; and a width
// whose rows' ends show no seam (nor lie in a flat background) ranks behind.
double score(const Evidence& evidence)
{
    if (!evidence.measurable)
        return 2.0 + evidence.dip;
    const bool seam_or_flat = evidence.seam >= thresholds.seam || evidence.seam <= thresholds.flat_ends;
    return seam_or_flat ? evidence.dip : evidence.dip + 0.5;
}

// How far from 1 the ratio of the differences two rows and one row apart
// must be: 3 % with all the pairs compared, more with fewer, as the noise of
// a mean grows with one over the root of its count.
double repeat_margin(std::size_t pairs)
{
    return thresholds.repeat_margin * std::sqrt(static_cast<double>(compared_pairs) / static_cast<double>(std::max<std::size_t>(pairs, 1)));
}

// Sure only when everything points one way (docs/probe.md tells why each):
// - the sample size and byte order plain from the bytes;
// - the samples a row and a pixel apart not all the same (a tiling);
// - no other width but its multiples dipping as well, below 0.85;
// - rows two apart differing at least repeat_margin more or less than rows
//   one apart, where a repeating pattern makes them alike;
// - detail: the differences off the row half a level or more, and a row
//   apart at least a tenth of those a pixel apart, unless the seam is strong
//   and rows two apart differ a fifth more than rows one apart;
// - at least 7 row ends looked at, no more than 60 % of the rows with detail
//   repeated by the next row;
// - a seam at the rows' ends, at least 1.5 times as strong as any width a
//   few pixels off has, or stronger than any and with a dip a quarter lower
//   than a pixel either side; or rows whose ends lie in a flat background, which
//   tell nothing: then, as before there was a seam, the dip must be lower
//   than a pixel either side of it (by a tenth, where the background is
//   noisy: ends quieter than half the rows' insides); or, with no seam here
//   nor a few pixels off, a dip a quarter lower than a pixel either side;
// - a dip deep enough for the samples compared and the seam: below 0.6 with
//   2048 pairs or more and 0.45 with 512 or more, or, with a strong seam,
//   0.85 and 0.7; never with fewer than 512 (a picture of a few hundred
//   pixels).
bool sure_of(const Evidence& evidence)
{
    const SureThresholds& t = thresholds;
    // Rows that barely differ from the next, with a strong seam at their
    // ends, and differing more the further apart: a picture soft up and down.
    const bool changing_rows = evidence.seam >= t.strong_seam && evidence.repeat >= t.changing_rows;
    if (!evidence.measurable || !evidence.container_clear || evidence.interleaved || evidence.repeats_aside ||
        evidence.other_width_dip < t.shallowest_dip || evidence.near_fraction_dip < t.shallowest_dip ||
        std::abs(evidence.repeat - 1.0) < repeat_margin(evidence.pairs) ||
        evidence.contrast < t.least_contrast || (evidence.row_to_pixel < t.least_row_to_pixel && !changing_rows) ||
        evidence.rows < t.fewest_seam_rows || evidence.repeated_rows > t.most_repeated_rows ||
        evidence.pairs < t.fewest_pairs)
        return false;
    const bool many = evidence.pairs >= compared_pairs / 2;
    if (evidence.seam <= t.quiet_ends)
        return evidence.dip <= (many ? t.sure_dip : t.sure_dip_few_pairs) &&
               evidence.sharpness <= (evidence.seam <= t.flat_ends ? t.sharpness_flat_ends : t.sharpness_quiet_ends);
    // No seam, nor one at a width a few pixels off: the dip alone, when sharp.
    if (evidence.seam < t.seam && evidence.near_seam < t.seam)
        return evidence.dip <= (many ? t.sure_dip : t.sure_dip_few_pairs) && evidence.sharpness <= t.sharpness_no_seam;
    // A width a few pixels off with a seam nearly as strong leaves it in
    // doubt, unless the dip is also plainly lower than a pixel either side.
    const bool seam_beaten =
        evidence.near_seam >= t.seam && evidence.near_seam * t.seam_over_near_widths > evidence.seam;
    if (evidence.seam < t.seam || evidence.sharpness > t.deeper_beside ||
        (seam_beaten && (evidence.near_seam >= evidence.seam || evidence.sharpness > t.sharpness_over_near_seam)))
        return false;
    const bool strong = evidence.seam >= t.strong_seam;
    const double deep_enough = many ? (strong ? t.sure_dip_strong_seam : t.sure_dip)
                                    : (strong ? t.sure_dip_few_pairs_strong_seam : t.sure_dip_few_pairs);
    return evidence.dip <= deep_enough;
}

// Features of the window's bytes that tell 8-bit samples from 16-bit words:
// next bytes of an 8-bit picture are alike, those of a word are its high and
// low byte and are not; and the high bytes of words vary far less than the
// low ones.
struct ContainerEvidence {
    bool two_bytes = false;
    ByteOrder order = ByteOrder::little;
    bool clear = false;
    // Signed words that cross zero: their high bytes jump between 0x00 and
    // 0xFF, and lie close with the sign bit flipped.
    bool signed_words = false;
    // 32-bit reals (`order` theirs; `two_bytes` false).
    bool real = false;
};

// The sums of differences tell_container weighs, with the top bit of the
// even (flip 1) or odd (flip 2) bytes flipped, or of neither (flip 0).
struct ByteSums {
    std::uint64_t next = 0;
    std::array<std::uint64_t, 2> same_byte{};  // even and odd bytes to the next of their parity
    std::array<bool, 2> nonzero{};  // whether any even, and any odd, byte is not 0
};

ByteSums byte_sums(std::span<const std::uint8_t> bytes, std::size_t n, unsigned flip)
{
    ByteSums sums;
    const int even_flip = (flip & 1U) != 0 ? 0x80 : 0;
    const int odd_flip = (flip & 2U) != 0 ? 0x80 : 0;
    // Blocks spread over the window: as telling as all of it, and quicker.
    constexpr std::size_t blocks = 16;
    constexpr std::size_t block_bytes = 4096;
    const std::size_t length = std::min(block_bytes, n - 2);
    const std::size_t count = std::min(blocks, (n - 2) / length);
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t start = count == 1 ? 0 : ((n - 2 - length) * b / (count - 1)) & ~std::size_t{1};
        for (std::size_t i = start; i < start + length; i += 2) {
            const int even = bytes[i] ^ even_flip;
            const int odd = bytes[i + 1] ^ odd_flip;
            const int next_even = bytes[i + 2] ^ even_flip;
            sums.next += static_cast<std::uint64_t>(std::abs(even - odd) + std::abs(odd - next_even));
            sums.same_byte[0] += static_cast<std::uint64_t>(std::abs(even - next_even));
            sums.same_byte[1] += static_cast<std::uint64_t>(std::abs(odd - (bytes[i + 3] ^ odd_flip)));
            sums.nonzero[0] = sums.nonzero[0] || even != 0;
            sums.nonzero[1] = sums.nonzero[1] || odd != 0;
        }
    }
    return sums;
}

// Whether next words, whose high bytes are those at `high` (0 or 1) of
// each pair, jump across zero (between 0xF0.. and 0x0F.. in the high byte)
// once in a thousand or more: signed words, or a wrap.
bool crosses_zero(std::span<const std::uint8_t> bytes, std::size_t n, std::size_t high)
{
    std::size_t jumps = 0;
    std::size_t pairs = 0;
    const std::size_t step = std::max<std::size_t>(2, (n / 2 / 65536) * 2);  // at most 64 Ki pairs
    for (std::size_t i = high; i + 2 < n; i += step, ++pairs) {
        const unsigned here = bytes[i];
        const unsigned next = bytes[i + 2];
        jumps += (here >= 0xF0 && next <= 0x0F) || (here <= 0x0F && next >= 0xF0) ? 1 : 0;
    }
    return jumps * 1000 >= pairs && jumps >= 4;
}

// Whether the high bytes (those at `high` of each pair) all have their top
// 5 bits set, as negative words of a few thousand at most have.
bool all_negative(std::span<const std::uint8_t> bytes, std::size_t n, std::size_t high)
{
    const std::size_t step = std::max<std::size_t>(2, (n / 2 / 65536) * 2);
    for (std::size_t i = high; i < n; i += step)
        if (bytes[i] < 0xF8)
            return false;
    return n >= 2;
}

// How the values of words of one byte order lie on the scale read as
// signed: a picture's values fill one range. Signed words that cross zero, read as unsigned, fill both ends of
// the scale and leave its middle empty.
struct SignedRange {
    bool one_range = false;  // one range round zero, within half the scale
    bool both_signs = false;  // words of each sign, of 4 low bytes or more
    bool plain = false;      // and enough of them on each side to be plain
};

// The range of the words whose high bytes are counted in `count`, with the
// low bytes seen with a high byte of each sign, of `words` looked at.
SignedRange judge_range(const std::array<std::size_t, 256>& count, const std::array<std::array<bool, 256>, 2>& low_seen,
                        std::size_t words)
{
    SignedRange range;
    const auto* const first = std::find_if(count.begin(), count.end(), [](std::size_t c) { return c != 0; });
    if (words < thresholds.fewest_signed_words || first == count.end())
        return range;
    const auto seen = [](const std::array<bool, 256>& lows) {
        return static_cast<std::size_t>(std::count(lows.begin(), lows.end(), true));
    };
    const std::size_t fewer_lows = std::min(seen(low_seen[0]), seen(low_seen[1]));
    range.both_signs = fewer_lows >= thresholds.fewest_lows_crossing;
    // The longest run of high bytes never seen, round the scale, and the
    // longest of the others.
    std::size_t longest = 0;
    std::size_t longest_start = 0;
    std::size_t second = 0;
    std::size_t run = 0;
    const auto from = static_cast<std::size_t>(first - count.begin());
    for (std::size_t k = 1; k <= 256; ++k) {
        const std::size_t b = (from + k) % 256;
        if (count[b] == 0) {
            ++run;
            continue;
        }
        if (run > longest) {
            second = longest;
            longest = run;
            longest_start = (b + 256 - run) % 256;
        } else {
            second = std::max(second, run);
        }
        run = 0;
    }
    // The empty stretch must hold both ends of the signed scale (0x7F and
    // 0x80): the values lie round zero, within half the scale.
    const bool ends_empty =
        (0x7FU + 256 - longest_start) % 256 < longest && (0x80U + 256 - longest_start) % 256 < longest;
    range.one_range = longest >= thresholds.least_empty_middle && ends_empty && second <= thresholds.most_empty_within;
    std::size_t negative = 0;
    for (std::size_t b = 0x80; b < 256; ++b)
        negative += count[b];
    const std::size_t fewer = std::min(negative, words - negative);
    range.plain = range.one_range && range.both_signs && fewer_lows >= thresholds.fewest_lows_plain &&
                  static_cast<double>(fewer) >= thresholds.least_side_share * static_cast<double>(words);
    return range;
}

// The ranges of the words whose high bytes are the first (big-endian) or
// the second (little-endian) of each pair, from one pass over the window.
std::array<SignedRange, 2> signed_ranges(std::span<const std::uint8_t> bytes, std::size_t n)
{
    // Weighed after the first sixteenth, where a header lies when the
    // window is the whole file; up to 16 Ki words spread over the rest.
    const std::size_t begin = n / 16 & ~std::size_t{1};
    const std::size_t step = std::max<std::size_t>(2, ((n - begin) / 2 / 16384) * 2);
    std::array<std::array<std::size_t, 256>, 2> count{};
    // The low bytes seen with a high byte of each sign: a fill, a margin or
    // a header of zeros, or pixels stuck at the top, are one value.
    std::array<std::array<std::array<bool, 256>, 2>, 2> low_seen{};
    std::size_t words = 0;
    for (std::size_t i = begin; i + 1 < n; i += step, ++words) {
        const std::uint8_t first = bytes[i];
        const std::uint8_t second = bytes[i + 1];
        ++count[0][first];
        ++count[1][second];
        low_seen[0][first >> 7U][second] = true;
        low_seen[1][second >> 7U][first] = true;
    }
    return {judge_range(count[0], low_seen[0], words), judge_range(count[1], low_seen[1], words)};
}

// What `sums` tell of the container: 8-bit samples or words, their byte
// order, and whether that is clear.
ContainerEvidence judge_sums(const ByteSums& sums)
{
    ContainerEvidence evidence;
    const std::uint64_t second = sums.same_byte[0] + sums.same_byte[1];
    const auto smooth = static_cast<double>(std::min(sums.same_byte[0], sums.same_byte[1]));
    const auto rough = static_cast<double>(std::max(sums.same_byte[0], sums.same_byte[1]));
    // In a little-endian word the high byte is the odd one.
    evidence.order = sums.same_byte[1] <= sums.same_byte[0] ? ByteOrder::little : ByteOrder::big;
    if (sums.next == 0)
        return evidence;  // constant: nothing to tell
    const double second_to_next = static_cast<double>(second) / static_cast<double>(sums.next);
    const double parity = rough / std::max(smooth, 1.0);
    evidence.two_bytes = second_to_next < 1.0;
    // One byte of the words that is always 0 is the high byte of values
    // below 256, or the low byte of such values times 256: the order is
    // not in the bytes. One fixed at another value is a high byte (of a
    // bright page's narrow range, say): no words have a low byte fixed so.
    const bool one_byte_fixed = smooth == 0.0 && !sums.nonzero[sums.same_byte[1] <= sums.same_byte[0] ? 1 : 0];
    evidence.clear = evidence.two_bytes ? second_to_next <= 0.9 && parity >= 2.5 && !one_byte_fixed
                                        : second_to_next >= 1.15 && parity <= 1.5;
    return evidence;
}

// Signed words that cross zero: the high byte of a word is the smoother one
// once its sign bit is flipped, and the flip halves its differences.
std::optional<ContainerEvidence> signed_container(std::span<const std::uint8_t> bytes, std::size_t n,
                                                  const ByteSums& plain)
{
    for (const unsigned flip : {1U, 2U}) {
        const ByteSums flipped = byte_sums(bytes, n, flip);
        const std::size_t high = flip == 1U ? 0 : 1;
        if (flipped.same_byte[high] * 2 > plain.same_byte[high] || plain.same_byte[high] == 0)
            continue;
        // The low bytes of words vary over their whole range, and a flip of
        // their top bit makes them no smoother; bytes that jump between 0x00..
        // and 0xFF.. at both places are 8-bit samples of a black and white
        // picture, no words.
        const std::size_t low = 1 - high;
        if (byte_sums(bytes, n, 3U).same_byte[low] * 2 <= plain.same_byte[low])
            continue;
        ContainerEvidence as_signed = judge_sums(flipped);
        const ByteOrder order = high == 1 ? ByteOrder::little : ByteOrder::big;
        if (!as_signed.two_bytes || as_signed.order != order)
            continue;
        as_signed.signed_words = true;
        return as_signed;
    }
    return std::nullopt;
}

// Values that fill one range round zero only when read as signed, in words
// of one byte order: signed words, their high byte the smoother one with
// its sign bit flipped. Plain when the range is.
std::optional<ContainerEvidence> ranged_container(std::span<const std::uint8_t> bytes, std::size_t n,
                                                  const std::array<SignedRange, 2>& ranges)
{
    const SignedRange& little_range = ranges[1];
    const SignedRange& big_range = ranges[0];
    const auto across_zero = [](const SignedRange& range) { return range.one_range && range.both_signs; };
    if (across_zero(little_range) == across_zero(big_range))
        return std::nullopt;
    const bool little = across_zero(little_range);
    ContainerEvidence as_signed = judge_sums(byte_sums(bytes, n, little ? 2U : 1U));
    if (!as_signed.two_bytes || as_signed.order != (little ? ByteOrder::little : ByteOrder::big))
        return std::nullopt;
    as_signed.signed_words = true;
    as_signed.clear = as_signed.clear && (little ? little_range : big_range).plain;
    return as_signed;
}

// Whether the bytes are 32-bit reals of `order`: nearly all of those looked
// at (up to 64 Ki, spread over the window; a header may hold 1 in 32 that
// are not) finite, and 0 or of a size a measurement has (1e-20 to 1e20),
// where words or bytes read so would give exponents all over the range;
// and, between next reals of one sign and not 0, the byte that holds the
// sign and the exponent's top bits changing far less than the most changing
// byte does, and the byte two places from it (the high byte of the next
// word, were they words) at least four times as much as it: words' high
// bytes would change alike. And the sizes of those not 0 within 2^48 of
// each other, as a measurement's are: read in the other byte order, their
// exponents are mantissa bits.
bool reals_of(std::span<const std::uint8_t> bytes, ByteOrder order)
{
    const SampleFormat format = *format_named(order == ByteOrder::little ? "grayf32le" : "grayf32be");
    const std::size_t count = bytes.size() / 4;
    if (count < 64)
        return false;
    const std::size_t step = std::max<std::size_t>(1, count / 65536);
    const auto sane = [](double value) {
        const double size = std::abs(value);
        return std::isfinite(value) && (size == 0.0 || (size >= 1e-20 && size <= 1e20));
    };
    std::array<std::uint64_t, 4> changes{};
    std::size_t looked = 0;
    std::size_t insane = 0;
    double least = std::numeric_limits<double>::infinity();
    double most_size = 0.0;
    for (std::size_t i = 0; i + 1 < count; i += step, ++looked) {
        std::array<double, 2> values{};
        format.layout->decode.values(bytes.data(), i, 2, values.data());
        insane += sane(values[0]) ? 0 : 1;
        if (insane * 32 > count / step + 1)
            return false;  // words or bytes, mostly: no need to look further
        if (sane(values[0]) && values[0] != 0.0) {
            least = std::min(least, std::abs(values[0]));
            most_size = std::max(most_size, std::abs(values[0]));
        }
        if (!sane(values[0]) || !sane(values[1]) || values[0] * values[1] <= 0.0)
            continue;
        for (std::size_t b = 0; b < 4; ++b) {
            const int here = bytes[4 * i + b];
            const int next = bytes[4 * i + 4 + b];
            changes[b] = changes[b] + static_cast<std::uint64_t>(std::abs(here - next));
        }
    }
    const std::size_t top = order == ByteOrder::little ? 3 : 0;
    const std::uint64_t most = *std::max_element(changes.begin(), changes.end());
    return insane * 32 <= looked && most > 0 && changes[top] * 4 <= most && changes[top ^ 2U] >= changes[top] * 4 &&
           most_size <= least * std::ldexp(1.0, 48);
}



// What the window's bytes tell of their samples; 32-bit reals would start
// `real_start` bytes in (read a byte aside, reals of one byte order look like
// reals of the other).
ContainerEvidence tell_container(std::span<const std::uint8_t> bytes, std::size_t real_start)
{
    const std::size_t n = bytes.size() & ~std::size_t{1};
    if (n < 8)
        return {};
    const std::span<const std::uint8_t> aligned = bytes.subspan(std::min(real_start, bytes.size()));
    const bool little_reals = reals_of(aligned, ByteOrder::little);
    if (little_reals || reals_of(aligned, ByteOrder::big)) {
        ContainerEvidence reals;
        reals.real = true;
        reals.order = little_reals ? ByteOrder::little : ByteOrder::big;
        reals.clear = !little_reals || !reals_of(aligned, ByteOrder::big);
        return reals;
    }
    const ByteSums plain = byte_sums(bytes, n, 0);
    const std::array<SignedRange, 2> ranges = signed_ranges(bytes, n);
    if (std::optional<ContainerEvidence> as_signed = signed_container(bytes, n, plain)) {
        // Words of one sign all of one value (pixels stuck at the top of an
        // unsigned scale, next to a dark picture) are no plain crossing.
        as_signed->clear = as_signed->clear && ranges[as_signed->order == ByteOrder::little ? 1 : 0].both_signs;
        return *as_signed;
    }
    if (std::optional<ContainerEvidence> as_signed = ranged_container(bytes, n, ranges))
        return *as_signed;
    ContainerEvidence result = judge_sums(plain);
    // Words that cross zero only here and there are no plain unsigned ones
    // either: next words jump between 0x00.. and 0xFF.. in their high byte.
    const std::size_t high = result.order == ByteOrder::little ? 1 : 0;
    if (result.two_bytes && crosses_zero(bytes, n, high))
        result.clear = false;
    // Nor are words whose high bytes the sign flip makes smoother at all:
    // unsigned ones step across the middle of their range, which the flip
    // makes rough, more often than from near one end to near the other.
    // Weighed after the first sixteenth, where a header lies when the
    // window is the whole file: its random bytes weigh alike either way.
    if (result.two_bytes) {
        const std::span<const std::uint8_t> rest = bytes.subspan(n / 16 & ~std::size_t{1});
        const std::size_t rest_n = rest.size() & ~std::size_t{1};
        if (byte_sums(rest, rest_n, high == 0 ? 1U : 2U).same_byte[high] * 10 < byte_sums(rest, rest_n, 0).same_byte[high] * 9)
            result.clear = false;
    }
    // Words all at the very top of the range are more likely negative
    // signed ones than so bright unsigned ones: named s16, in doubt.
    if (result.two_bytes && all_negative(bytes, n, high)) {
        result.signed_words = true;
        result.clear = false;
    }
    return result;
}

// The fewest bits of 10, 12, 14 and 16 that hold every sample of the
// picture of `guess` that lies in `bytes`, the file's bytes from `start` on.
int bits_for(std::span<const std::uint8_t> bytes, std::uint64_t start, const ProbeGuess& guess)
{
    const std::uint64_t row = guess.format.row_bytes(guess.width);
    const std::uint64_t end = std::min(guess.offset + row * guess.height, start + bytes.size());
    std::uint64_t begin = std::max(start, guess.offset);
    begin += (begin - guess.offset) % 2;
    if (begin >= end)
        return 16;
    const SampleView samples(bytes.subspan(static_cast<std::size_t>(begin - start), static_cast<std::size_t>(end - begin)),
                             guess.format);
    unsigned highest = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        highest = std::max(highest, samples.at(i));
    const std::array<int, 4> depths{10, 12, 14, 16};
    return *std::find_if(depths.begin(), depths.end() - 1,
                         [highest](int bits) { return highest < (1U << static_cast<unsigned>(bits)); });
}

// One reading of the file: a sample format and the widths it might have.
class SamplesAsFormat {
public:
    SamplesAsFormat(std::span<const std::uint8_t> bytes, std::uint64_t origin, const SampleFormat& format,
            bool container_clear)
        : format_(with_window_levels(bytes, format)), samples_(bytes, format_), origin_(origin),
          profile_(compared_pairs / 64, 64), coarse_(4, 64), container_clear_(container_clear)
    {
    }

    // `format`, with the lowest and highest finite value in `bytes` as its
    // levels when its values are reals, so that its samples are compared on
    // one scale.
    static SampleFormat with_window_levels(std::span<const std::uint8_t> bytes, const SampleFormat& format)
    {
        if (format.layout->values != Values::real)
            return format;
        Levels levels{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        const std::size_t count = format.whole_pixels(bytes.size());
        for (std::size_t i = 0; i < count; ++i) {
            double value = 0.0;
            format.layout->decode.values(bytes.data(), i, 1, &value);
            if (std::isfinite(value)) {
                levels.low = std::min(levels.low, value);
                levels.high = std::max(levels.high, value);
            }
        }
        SampleFormat found = format;
        found.levels = levels.low < levels.high ? levels : format.full_range();
        return found;
    }

    [[nodiscard]] const SampleFormat& format() const { return format_; }
    [[nodiscard]] std::size_t samples() const { return samples_.size(); }

    Evidence judge(std::size_t width, std::uint64_t offset)
    {
        Evidence evidence;
        evidence.container_clear = container_clear_;
        // Too narrow for a row and a few pixels off it to differ.
        if (width < probe_narrowest_width)
            return evidence;
        const double row = profile_.difference(samples_, width);
        double off_row = std::numeric_limits<double>::infinity();
        for (const std::size_t lag : off_row_lags(width))
            off_row = std::min(off_row, profile_.difference(samples_, lag));
        if (std::isnan(row) || std::isnan(off_row))
            return evidence;
        evidence.measurable = true;
        evidence.pairs = profile_.pairs(samples_, width);
        evidence.dip = off_row > 0.0 ? row / off_row : 1.0;
        evidence.contrast = off_row;
        const double pixel = profile_.difference(samples_, 1);
        evidence.row_to_pixel = pixel > 0.0 ? row / pixel : 1.0;
        const double two = profile_.difference(samples_, 2);
        const double three = profile_.difference(samples_, 3);
        evidence.interleaved = two < thresholds.interleaved * pixel || three < thresholds.interleaved * std::min(pixel, two);
        if (evidence.dip > thresholds.shallowest_dip)
            return evidence;  // never sure nor close: the rest need not be looked at
        const double beside = std::min(profile_.difference(samples_, width - 1), profile_.difference(samples_, width + 1));
        evidence.sharpness = beside > 0.0 ? row / beside : 1.0;
        evidence.repeats_aside = beside == 0.0 && row > 0.0;
        const double two_rows = profile_.difference(samples_, 2 * width);
        evidence.repeat = std::isnan(two_rows) ? 1.0 : row > 0.0 ? two_rows / row : 1.0;
        measure_seam(width, offset, evidence);
        return evidence;
    }

    // Lags where the rows seem to line up, from a quick look at every lag
    // from `least` to `most`, where the samples have most detail: the
    // deepest dip, and the first about as deep (a picture dips at each
    // multiple of its width too).
    std::vector<std::size_t> dips(std::size_t least, std::size_t most)
    {
        coarse_.at_detail(samples_);
        std::vector<double> dip_at;
        for (std::size_t lag = least; lag <= most; ++lag) {
            const double row = coarse_.difference(samples_, lag);
            double off_row = std::numeric_limits<double>::infinity();
            for (const std::size_t other : off_row_lags(lag))
                off_row = std::min(off_row, coarse_.difference(samples_, other));
            if (std::isnan(row) || std::isnan(off_row))
                break;
            dip_at.push_back(off_row > 0.0 ? row / off_row : 1.0);
        }
        const auto deepest = std::min_element(dip_at.begin(), dip_at.end());
        if (deepest == dip_at.end())
            return {};
        const double deep = std::max(*deepest * 1.25, *deepest + 0.05);
        auto first = std::find_if(dip_at.begin(), dip_at.end(), [deep](double dip) { return dip <= deep; });
        // To the bottom of that dip, a soft picture's being a few lags wide.
        while (first + 1 != dip_at.end() && first[1] < first[0])
            ++first;
        std::vector<std::size_t> bottoms{lowest_near(static_cast<std::size_t>(first - dip_at.begin()) + least)};
        if (first != deepest)
            bottoms.push_back(lowest_near(static_cast<std::size_t>(deepest - dip_at.begin()) + least));
        // The quick look compares few samples, and most of a document's lie
        // in its flat background: the next deepest dips, judged when those
        // two are not sure, may be its width.
        std::vector<std::pair<double, std::size_t>> minima;
        for (std::size_t i = 1; i + 1 < dip_at.size(); ++i)
            if (dip_at[i] < dip_at[i - 1] && dip_at[i] <= dip_at[i + 1] && dip_at[i] <= thresholds.shallowest_dip)
                minima.emplace_back(dip_at[i], i + least);
        constexpr std::size_t more_minima = 4;
        std::sort(minima.begin(), minima.end());
        further_.clear();
        for (std::size_t m = 0; m < minima.size() && m < more_minima; ++m)
            further_.push_back(lowest_near(minima[m].second));
        // A picture whose edges slant dips lowest a pixel or two off its
        // width: the lags beside the bottom are judged too, and the seam
        // at the rows' ends tells them apart.
        // The thorough look may put the bottom a few lags below `least`:
        // the lags from `least` are judged then.
        further_ = with_lags_beside(further_, least);
        return with_lags_beside(bottoms, least);
    }

    // The further dips the last dips() found, with the lags beside them.
    [[nodiscard]] const std::vector<std::size_t>& further_dips() const { return further_; }

private:
    // The last sample of a row and the first of the next are far apart in
    // the picture, so across a row's end neighbours differ more than within
    // a row; a width that is off, or a pattern's period, has no such seam.
    // Measured on up to most_seam_rows row ends spread over the window, each
    // against eight pairs of neighbours spread along its row.
    void measure_seam(std::size_t width, std::uint64_t offset, Evidence& evidence) const
    {
        const std::uint64_t bytes = sample_bytes(format_);
        if (origin_ % bytes != offset % bytes)
            return;
        // Where in the window the first whole row starts.
        std::size_t first = 0;
        if (offset > origin_) {
            first = static_cast<std::size_t>(std::min<std::uint64_t>((offset - origin_) / bytes, samples_.size()));
        } else {
            const std::uint64_t column = (origin_ - offset) / bytes % width;
            first = column == 0 ? 0 : width - static_cast<std::size_t>(column);
        }
        if (first >= samples_.size() || (samples_.size() - first) / width < 2)
            return;
        const std::size_t rows = (samples_.size() - first) / width - 1;  // each with a next row
        const std::size_t step = (rows + most_seam_rows - 1) / most_seam_rows;
        std::uint64_t across = 0;
        std::uint64_t within = 0;
        std::size_t counted = 0;
        std::size_t detailed = 0;
        std::size_t repeated = 0;
        for (std::size_t r = 0; r < rows; r += step, ++counted) {
            const std::size_t start = first + r * width;
            const std::size_t end = start + width - 1;
            across += difference(end, end + 1);
            // Columns that move from row to row, so that a pattern whose
            // edges fall on some columns only is not missed.
            bool flat = true;
            bool same = true;
            for (std::size_t j = 0; j < 8; ++j) {
                const std::size_t at = start + ((width - 1) * j / 8 + r * 5) % (width - 1);
                within += difference(at, at + 1);
                flat = flat && samples_.at(at) == samples_.at(start);
                same = same && samples_.at(at) == samples_.at(at + width);
            }
            detailed += flat ? 0 : 1;
            repeated += !flat && same ? 1 : 0;
        }
        const double across_mean = static_cast<double>(across) / static_cast<double>(counted);
        const double within_mean = static_cast<double>(within) / static_cast<double>(8 * counted);
        evidence.rows = counted;
        evidence.repeated_rows = detailed > 0 ? static_cast<double>(repeated) / static_cast<double>(detailed) : 0.0;
        evidence.seam = within_mean > 0.0 ? across_mean / within_mean : 1.0;
    }

    [[nodiscard]] unsigned difference(std::size_t a, std::size_t b) const
    {
        return static_cast<unsigned>(std::abs(static_cast<int>(samples_.at(a)) - static_cast<int>(samples_.at(b))));
    }

    // `bottoms` and the lags two either side of each, from `least` on.
    static std::vector<std::size_t> with_lags_beside(const std::vector<std::size_t>& bottoms, std::size_t least)
    {
        std::vector<std::size_t> found;
        for (const std::size_t bottom : bottoms)
            for (std::size_t lag = std::max(bottom, least + 2) - 2; lag <= std::max(bottom, least) + 2; ++lag)
                found.push_back(lag);
        return found;
    }

    // The lag within a few of `lag` whose difference is least, by the
    // thorough look: the quick one may miss the bottom of a dip by a lag.
    std::size_t lowest_near(std::size_t lag)
    {
        std::size_t lowest = lag;
        for (std::size_t other = lag - 3; other <= lag + 3; ++other)
            if (profile_.difference(samples_, other) < profile_.difference(samples_, lowest))
                lowest = other;
        return lowest;
    }

    SampleFormat format_;
    SampleView samples_;
    std::uint64_t origin_;  // where in the file the window starts
    LagProfile profile_;
    LagProfile coarse_;
    bool container_clear_;
    std::vector<std::size_t> further_;  // of the last dips()
};

// Whether `other` is within a few pixels of a multiple of `width`: the same
// dip, or the dip a picture has at each multiple of its width.
bool near_multiple(std::size_t other, std::size_t width)
{
    const std::size_t below = other % width;
    return other + 3 >= width && std::min(below, width - below) <= 3;
}

struct Candidate {
    ProbeGuess guess;
    Evidence evidence;
    std::size_t reading = 0;
    bool exact = true;  // a width the length fits with no header of its own making
};

// The whole image in the file for `width`: the height that fits and the
// header that is left over (or the known offset).
std::optional<ProbeGuess> fit(std::size_t width, const SampleFormat& format, std::uint64_t length,
                              const ProbeKnown& known)
{
    const std::uint64_t start = std::min(known.offset.value_or(0), length);
    const std::uint64_t usable = length - start;
    const std::uint64_t own = std::uint64_t{width} * sample_bytes(format);
    const std::uint64_t row = known.stride != 0 ? known.stride : own;
    if (width == 0 || width > max_side || row < own || usable < own)
        return std::nullopt;
    const std::uint64_t height = known.height != 0 ? known.height : (usable - own) / row + 1;
    const std::uint64_t used = (height - 1) * row + own;
    if (height == 0 || height > max_side || used > usable)
        return std::nullopt;
    ProbeGuess guess;
    guess.width = width;
    guess.height = static_cast<std::size_t>(height);
    guess.format = format;
    guess.offset = known.offset ? start : start + (usable - used);
    // With the height known, a length of two or more whole images after the
    // header (one shorter than an image) is a stack of them.
    const std::uint64_t image = height * row;
    if (known.height != 0 && known.stride == 0 && usable / image >= 2) {
        guess.images = usable / image;
        guess.offset = known.offset ? start : start + usable % image;
    }
    return guess;
}

// The widths worth judging for `reading`: the known one; or those that the
// length fits with no bytes left over; or, when none of those is sure, the
// ones where the rows seem to line up, with the bytes left over as a header.
std::vector<std::size_t> widths_to_judge(SamplesAsFormat& reading, std::uint64_t length, const ProbeKnown& known,
                                         bool header_search)
{
    const std::uint64_t bytes = sample_bytes(reading.format());
    if (known.width != 0)
        return {known.width};
    if (known.stride != 0)
        return {static_cast<std::size_t>(std::min<std::uint64_t>(known.stride / bytes, max_side))};
    const std::uint64_t start = std::min(known.offset.value_or(0), length);
    const std::uint64_t count = (length - start) / bytes;
    if (known.height != 0)
        return {static_cast<std::size_t>(std::min<std::uint64_t>(count / known.height, max_side + 1))};
    // A narrower width would take more rows than a bitmap may have.
    const std::uint64_t narrowest = std::max<std::uint64_t>((count + max_side - 1) / max_side, 1);
    if (header_search)
        return reading.dips(static_cast<std::size_t>(std::max<std::uint64_t>(narrowest, probe_narrowest_width)),
                            std::min<std::size_t>(max_side, reading.samples() / 2));
    std::vector<std::size_t> widths;
    const std::uint64_t widest = std::min<std::uint64_t>(count, max_side);
    for (std::uint64_t factor = 1; factor * factor <= count; ++factor) {
        if (count % factor != 0)
            continue;
        for (const std::uint64_t width : {factor, count / factor})
            if (width >= narrowest && width <= widest)
                widths.push_back(static_cast<std::size_t>(width));
    }
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    return widths;
}

// The sample formats worth reading the window as, each with whether the
// bytes make it plain.
// The format of --format's names for `bits`-bit values in words of `order`.
SampleFormat word_format(int bits, ByteOrder order)
{
    for (const std::string_view name : format_names()) {
        const SampleFormat format = *format_named(name);
        if (unsigned_words(format) && format.layout->bits == bits && format.layout->order == order)
            return format;
    }
    return *format_named("gray16le");  // not reached: every depth the probe tells is named
}

std::vector<std::pair<SampleFormat, bool>> formats_to_read(const ContainerEvidence& container, const ProbeKnown& known)
{
    const SampleFormat eight = *format_named("gray");
    const ByteOrder order = known.order.value_or(container.order);
    const bool as_signed = container.signed_words && order == container.order;
    const SampleFormat words =
        as_signed ? *format_named(order == ByteOrder::little ? "s16le" : "s16be") : word_format(16, order);
    if (container.real && !known.bytes && (!known.order || *known.order == container.order))
        return {{*format_named(container.order == ByteOrder::little ? "grayf32le" : "grayf32be"), container.clear}};
    if (known.bytes == 1)
        return {{eight, true}};
    if (known.bytes == 2)
        return {{words, known.order.has_value() || (container.clear && container.two_bytes)}};
    const bool order_agrees = !known.order || *known.order == container.order;
    if (container.clear && (!container.two_bytes || order_agrees))
        return {{container.two_bytes ? words : eight, true}};
    if (container.two_bytes)
        return {{words, false}, {eight, false}};
    return {{eight, false}, {words, false}};
}

// The guesses for one file: each reading of its window, and the widths
// judged so far, best first.
class WidthSearch {
public:
    // `bytes` are the file's from `origin` on.
    WidthSearch(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length, const ProbeKnown& known)
        : bytes_(bytes), origin_(origin), length_(length), known_(known)
    {
        // Whole samples of `size` bytes start this far into the window:
        // counted from the known offset, else back from the end, where a
        // picture after a header ends.
        const auto start = [&](std::uint64_t size) {
            const std::uint64_t from = known.offset ? (size - (origin - std::min(origin, *known.offset)) % size) % size
                                                    : (length - origin) % size;
            return static_cast<std::size_t>(std::min<std::uint64_t>(from, bytes.size()));
        };
        // A known format leaves nothing for the bytes to tell.
        const auto formats =
            known.format ? std::vector<std::pair<SampleFormat, bool>>{{*known.format, true}}
                         : formats_to_read(tell_container(bytes, start(4)), known);
        readings_.reserve(formats.size());
        for (const auto& [format, plain] : formats) {
            const std::size_t shift = start(sample_bytes(format));
            readings_.emplace_back(bytes.subspan(shift), origin + shift, format, plain);
        }
    }

    // Judges the widths of each reading (see widths_to_judge), then ranks all.
    void judge_widths(bool header_search)
    {
        for (std::size_t r = 0; r < readings_.size(); ++r)
            judge_each(r, widths_to_judge(readings_[r], length_, known_, header_search), !header_search);
        rank();
        judge_fractions();
        // The further dips of the quick look, but those at a multiple of
        // the best width: its own dip again, which judge_fractions weighs.
        if (header_search && !sure() && !candidates_.empty()) {
            const std::size_t width = candidates_.front().guess.width;
            for (std::size_t r = 0; r < readings_.size(); ++r) {
                std::vector<std::size_t> further = readings_[r].further_dips();
                std::erase_if(further, [width](std::size_t other) { return other > width + 3 && near_multiple(other, width); });
                judge_each(r, further, false);
            }
            rank();
            judge_fractions();
        }
        judge_near_fractions();
        judge_near_widths();
        // A header made up at a width a few pixels off is weaker evidence
        // than a width the length fits exactly, unless it is sure.
        if (header_search && !candidates_.empty() && !candidates_.front().exact && !sure())
            bring_forward([](const Candidate& c) { return c.exact && c.evidence.measurable && c.evidence.dip <= thresholds.shallowest_dip; },
                          [](const Candidate& a, const Candidate& b) { return score(a.evidence) < score(b.evidence); });
    }

    [[nodiscard]] bool sure() const { return !candidates_.empty() && sure_of(candidates_.front().evidence); }

    // The row lengths, in bytes, of the widths of the best guess's reading
    // that dip deeper than it (and below 0.85).
    [[nodiscard]] std::vector<std::uint64_t> deeper_rows() const
    {
        std::vector<std::uint64_t> rows;
        if (candidates_.empty())
            return rows;
        const Candidate& best = candidates_.front();
        for (const Candidate& c : candidates_)
            if (&c != &best && c.reading == best.reading && c.evidence.measurable &&
                c.evidence.dip <= std::min(thresholds.shallowest_dip, best.evidence.dip))
                rows.push_back(c.guess.format.row_bytes(c.guess.width));
        return rows;
    }

    // Whether the best guess has no seam at its rows' ends, nor flat ends.
    [[nodiscard]] bool seamless() const
    {
        return !candidates_.empty() && candidates_.front().evidence.seam > thresholds.flat_ends &&
               candidates_.front().evidence.seam < thresholds.seam;
    }

    ProbeResult result()
    {
        ProbeResult result;
        if (candidates_.empty())
            return result;
        result.sure = sure();
        const double best = score(candidates_.front().evidence);
        for (std::size_t i = 0; i < candidates_.size() && i < 4; ++i) {
            ProbeGuess guess = candidates_[i].guess;
            // How many bits 2-byte samples use, told by the samples of the
            // picture itself, not of a header.
            if (unsigned_words(guess.format) && !known_.format)
                guess.format = word_format(bits_for(bytes_, origin_, guess), *guess.format.layout->order);
            // Reals were compared at the window's levels; the guess has its
            // layout's own.
            if (guess.format.layout->values == Values::real)
                guess.format.levels = known_.format ? known_.format->levels
                                                    : format_named(format_name(guess.format))->levels;
            result.guesses.push_back(guess);
            if (i > 0 && score(candidates_[i].evidence) <= best + 0.1)
                ++result.close;
        }
        return result;
    }

private:
    // Judges `widths` of reading `r`, those not judged yet.
    void judge_each(std::size_t r, const std::vector<std::size_t>& widths, bool exact)
    {
        for (const std::size_t width : widths) {
            const std::optional<ProbeGuess> guess = fit(width, readings_[r].format(), length_, known_);
            if (guess && !judged(*guess))
                candidates_.push_back({*guess, readings_[r].judge(width, guess->offset), r, exact});
        }
    }

    // Whether `guess` was judged already.
    [[nodiscard]] bool judged(const ProbeGuess& guess) const
    {
        return std::any_of(candidates_.begin(), candidates_.end(),
                           [&](const Candidate& c) { return c.guess == guess; });
    }

    // A picture dips at every multiple of its width, so the best width may
    // be a multiple of the true one: its halves, thirds... to eighths are
    // judged too, and when it is in doubt, every whole fraction down to the
    // narrowest width (a page whose lines of text repeat dips deepest at its
    // width times their pitch); one that dips as well leaves the best in
    // doubt (as another width that dips).
    // A fraction that comes first has its own fractions judged in turn (at
    // most four times over).
    void judge_fractions()
    {
        if (candidates_.empty() || known_.width != 0 || known_.height != 0 || known_.stride != 0)
            return;
        for (int round = 0; round < 4; ++round) {
            const Candidate best = candidates_.front();
            // Past eighths only for a best width in doubt: a texture dips at
            // its own period too, which a narrow fraction may be.
            constexpr std::size_t most_parts_when_sure = 8;
            const std::size_t most_parts =
                sure_of(best.evidence) ? most_parts_when_sure : best.guess.width / probe_narrowest_width;
            for (std::size_t parts = 2; parts <= most_parts; ++parts) {
                const std::size_t width = best.guess.width / parts;
                if (best.guess.width % parts != 0)
                    continue;
                const std::optional<ProbeGuess> guess = fit(width, readings_[best.reading].format(), length_, known_);
                if (guess && !judged(*guess))
                    candidates_.push_back(
                        {*guess, readings_[best.reading].judge(width, guess->offset), best.reading, best.exact});
            }
            rank();
            if (candidates_.front().guess == best.guess)
                return;
        }
    }

    // A picture dips at each multiple of its width, where a made-up header
    // may put the best a pixel off one, which no fraction then divides: the
    // widths nearest its halves, thirds... that dip as well leave it in
    // doubt.
    void judge_near_fractions()
    {
        if (candidates_.empty() || candidates_.front().exact || known_.width != 0 || known_.stride != 0)
            return;
        Candidate& best = candidates_.front();
        for (std::size_t parts = 2; parts <= 8; ++parts) {
            const std::size_t width = (best.guess.width + parts / 2) / parts;
            if (best.guess.width % parts == 0 || width < probe_narrowest_width)
                continue;
            const Evidence fraction = readings_[best.reading].judge(width, best.guess.offset);
            if (fraction.measurable)
                best.evidence.near_fraction_dip = std::min(best.evidence.near_fraction_dip, fraction.dip);
        }
    }

    // After a header (an offset known), only the widths the rest fits
    // exactly are judged: the seams of those a few pixels off a sure best,
    // which may beat its own where edges slant, are weighed too.
    void judge_near_widths()
    {
        if (candidates_.empty() || !known_.offset || known_.width != 0 || known_.stride != 0 || !sure())
            return;
        Candidate& best = candidates_.front();
        for (const std::size_t width : {best.guess.width - 3, best.guess.width - 2, best.guess.width - 1,
                                        best.guess.width + 1, best.guess.width + 2, best.guess.width + 3}) {
            const bool judged_already = std::any_of(candidates_.begin(), candidates_.end(), [&](const Candidate& c) {
                return c.reading == best.reading && c.guess.width == width;
            });
            if (judged_already)
                continue;
            const Evidence beside = readings_[best.reading].judge(width, best.guess.offset);
            if (beside.measurable && beside.dip <= thresholds.near_seam_dip_ratio * best.evidence.dip)
                best.evidence.near_seam = std::max(best.evidence.near_seam, beside.seam);
        }
    }

    // Whether `a` and `b` are widths a few pixels apart in the same reading.
    static bool near(const Candidate& a, const Candidate& b)
    {
        const std::size_t apart = std::max(a.guess.width, b.guess.width) - std::min(a.guess.width, b.guess.width);
        return a.reading == b.reading && apart > 0 && apart <= 3;
    }

    void rank()
    {
        for (auto& candidate : candidates_) {
            candidate.evidence.other_width_dip = 1.0;
            candidate.evidence.near_seam = 0.0;
            for (const auto& other : candidates_) {
                if (other.reading != candidate.reading || !other.evidence.measurable)
                    continue;
                if (!near_multiple(other.guess.width, candidate.guess.width))
                    candidate.evidence.other_width_dip = std::min(candidate.evidence.other_width_dip, other.evidence.dip);
                else if (near(other, candidate))
                    candidate.evidence.near_seam = std::max(candidate.evidence.near_seam, other.evidence.seam);
            }
        }
        std::stable_sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
            return score(a.evidence) < score(b.evidence);
        });
        if (candidates_.empty())
            return;
        // Where the edges slant, the dip is lowest a pixel or two off the
        // width: of the widths a few pixels apart that dip about as deep, the
        // strongest seam is first.
        const Candidate top = candidates_.front();
        bring_forward(
            [&top](const Candidate& c) {
                return near(c, top) && c.evidence.measurable && c.evidence.dip <= thresholds.shallowest_dip &&
                       c.evidence.dip <= thresholds.near_seam_dip_ratio * top.evidence.dip &&
                       c.evidence.seam >= thresholds.seam && c.evidence.seam > top.evidence.seam;
            },
            [](const Candidate& a, const Candidate& b) { return a.evidence.seam > b.evidence.seam; });
        // A picture dips, and has a seam, at each multiple of its width too:
        // when the best has a seam, the narrowest of its fractions that
        // dips about as deep and has a seam too is first.
        const Candidate best = candidates_.front();
        if (best.evidence.seam < thresholds.seam)
            return;
        bring_forward(
            [&best](const Candidate& c) {
                return c.reading == best.reading && best.guess.width % c.guess.width == 0 && c.evidence.measurable &&
                       c.evidence.seam >= thresholds.seam && c.evidence.dip <= best.evidence.dip * 1.2;
            },
            [](const Candidate& a, const Candidate& b) { return a.guess.width < b.guess.width; });
    }

    // Moves to the front the candidate that `takes` and that `before` orders
    // first, when there is one.
    template <class Takes, class Before>
    void bring_forward(Takes takes, Before before)
    {
        const auto chosen = std::min_element(candidates_.begin(), candidates_.end(),
                                             [&](const Candidate& a, const Candidate& b) {
                                                 return takes(a) && (!takes(b) || before(a, b));
                                             });
        if (chosen != candidates_.end() && takes(*chosen))
            std::rotate(candidates_.begin(), chosen, chosen + 1);
    }

    std::span<const std::uint8_t> bytes_;
    std::uint64_t origin_;
    std::uint64_t length_;
    const ProbeKnown& known_;
    std::vector<SamplesAsFormat> readings_;
    std::vector<Candidate> candidates_;
};


// How a row of a guess compares with the next: alike, as rows of a picture
// are (the difference between them below 0.8 of that a few pixels off);
// unlike (0.95 or more), as a header's row and the picture's first, or the
// last row of one frame and the first of the next; or neither. Two rows of
// one value are flat.
enum class RowKind : std::uint8_t { unseen, alike, unlike, neither, flat };

struct RowLook {
    RowKind kind = RowKind::unseen;
    double pixel = 0.0;     // mean difference of neighbours in the row, in levels of an 8-bit sample
    bool constant = false;  // every sample of the row the same
    unsigned value = 0;     // its first sample
};

constexpr double rows_alike = 0.8;
constexpr double rows_unlike = 0.95;
constexpr std::size_t columns_a_row = 256;

// Looks at the rows of `guess` (rows counted from its offset, each of
// `row` bytes) before `end` that lie whole, with the next, in `bytes`, the
// file's from `origin` on, and are not looked at yet.
void look_at_rows(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                  std::uint64_t row, std::vector<RowLook>& rows, std::uint64_t end_row = UINT64_MAX)
{
    const std::size_t width = guess.width;
    if (width < 3 || row == 0)
        return;
    const std::uint64_t end = origin + bytes.size();
    std::uint64_t first = 0;
    if (guess.offset < origin)
        first = (origin - guess.offset + row - 1) / row;
    const std::size_t shift = std::clamp<std::size_t>(width / 4, 1, 5);
    const std::size_t step = std::max<std::size_t>(1, (width - 2 * shift) / columns_a_row);
    for (std::uint64_t r = first; r + 1 < rows.size() && r < end_row && guess.offset + (r + 2) * row <= end; ++r) {
        RowLook& look = rows[r];
        if (look.kind != RowKind::unseen)
            continue;
        const SampleView view(bytes.subspan(static_cast<std::size_t>(guess.offset + r * row - origin),
                                            static_cast<std::size_t>(2 * row)),
                              guess.format);
        const auto at = [&view](std::size_t i) { return static_cast<int>(view.at(i)); };
        std::uint64_t same = 0;
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        std::uint64_t along = 0;
        std::size_t columns = 0;
        for (std::size_t c = shift; c + shift < width; c += step, ++columns) {
            same += static_cast<unsigned>(std::abs(at(c) - at(width + c)));
            left += static_cast<unsigned>(std::abs(at(c) - at(width + c - shift)));
            right += static_cast<unsigned>(std::abs(at(c) - at(width + c + shift)));
            along += static_cast<unsigned>(std::abs(at(c) - at(c + 1)));
        }
        look.value = view.at(0);
        look.constant = true;
        for (std::size_t c = 1; c < width && look.constant; ++c)
            look.constant = view.at(c) == look.value;
        // In levels of an 8-bit sample, at every depth: the level that a
        // row must stand out by is then the same for bytes and words.
        look.pixel = columns > 0 ? static_cast<double>(along) / static_cast<double>(columns) / level_of(guess.format) : 0.0;
        const auto off = static_cast<double>(std::min(left, right));
        const auto on = static_cast<double>(same);
        // Rows that differ by a level or two tell nothing of their order.
        const double noise = level_of(guess.format) * static_cast<double>(columns);
        look.kind = RowKind::neither;
        if (on == 0.0 && off == 0.0)
            look.kind = RowKind::flat;
        else if (off > noise && on <= rows_alike * off)
            look.kind = RowKind::alike;
        else if (off > noise && on >= rows_unlike * off)
            look.kind = RowKind::unlike;
    }
}

// The bytes of printable text that the file starts with: lines of words
// (spaces or line ends between letters and digits), as in a header of
// text; 0 when it does not start so. Pixels are no text: their bytes run
// through values below 32 that no line of text has, and seldom keep to
// the letters.
std::size_t leading_text(std::span<const std::uint8_t> bytes)
{
    std::size_t letters = 0;
    std::size_t gaps = 0;
    std::size_t returns = 0;
    std::size_t line_ends = 0;
    std::size_t last_gap = 0;
    // Words are short: a run of printable bytes twice a card long without a
    // space is pixels that happen to be printable.
    constexpr std::size_t longest_word = 160;
    std::size_t i = 0;
    for (; i < bytes.size() && i <= last_gap + longest_word; ++i) {
        const std::uint8_t byte = bytes[i];
        const bool gap = byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
        if (!gap && (byte < 0x20 || byte > 0x7E))
            break;
        last_gap = gap ? i : last_gap;
        gaps += gap ? 1 : 0;
        line_ends += byte == '\n' ? 1 : 0;
        // A line ends in "\r\n" or "\n"; a tab or a lone "\r" is text too,
        // but words of a few such bytes are not.
        returns += byte == '\t' || (byte == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) ? 1 : 0;
        letters += std::isalnum(byte) != 0 ? 1 : 0;
    }
    constexpr std::size_t shortest_text = 24;
    // Letters and digits are 3 in 10 of what is not space, at least.
    if (i < shortest_text || gaps * 20 < i || line_ends * 5 > i * 2 || returns * 8 > i ||
        letters * 10 < (i - gaps) * 3)
        return 0;
    // The picture's first bytes may be printable too: the text ends with
    // its last line, or its last card of 80 characters where it has no
    // line ends.
    if (line_ends > 0) {
        while (bytes[i - 1] != '\n')
            --i;
        return i;
    }
    constexpr std::size_t card = 80;
    return (last_gap + 1) / card * card;
}

// Rows neither alike nor unlike the next whose neighbours lie three times
// as far apart as most rows' are unlike: a header's row of random bytes or
// text beside a smooth picture differs from the next about as much aside.
void mark_rough_rows(std::vector<RowLook>& rows)
{
    std::vector<double> pixels;
    for (const RowLook& look : rows)
        if (look.kind != RowKind::unseen)
            pixels.push_back(look.pixel);
    if (pixels.empty())
        return;
    const double typical = middle_value(pixels);
    for (RowLook& look : rows)
        if (look.kind == RowKind::neither && look.pixel >= 3.0 * typical + 1.0)
            look.kind = RowKind::unlike;
}

// Where the picture of `guess` begins: the header rows (from its offset)
// before the first from which rows are alike, at least `least` of them.
// `sure` when that is plain: the row before unlike the picture's first,
// unlike the picture's own rows too, and the rows from it alike.
struct HeaderRows {
    std::uint64_t rows = 0;
    bool sure = true;
    std::vector<unsigned> fills;  // the values of its rows of one value, when it has such
};

// Whether the rows from `first` to `end` are most of them unlike, of one
// value (zeros, or a fill), or with neighbours twice as far apart as the
// picture's `typical`, as a header's rows are; `fills` the values of those
// of one value.
bool header_like(const std::vector<RowLook>& rows, std::uint64_t first, std::uint64_t end, double typical,
                 std::vector<unsigned>& fills)
{
    std::uint64_t like = 0;
    fills.clear();
    for (std::uint64_t r = first; r < end; ++r) {
        const bool rough = rows[r].pixel >= 2.0 * typical + 1.0;
        like += rows[r].kind == RowKind::unlike || rows[r].constant || rough ? 1 : 0;
        if (rows[r].constant && std::find(fills.begin(), fills.end(), rows[r].value) == fills.end())
            fills.push_back(rows[r].value);
    }
    return like * 5 >= (end - first) * 4;
}

// The rows of a picture from row `first`: how many of the next 8 are seen
// and unlike, and what a pixel differs from the next in each of the next 64.
std::vector<double> picture_after(const std::vector<RowLook>& rows, std::uint64_t first, std::size_t& seen,
                                  std::size_t& unlike)
{
    std::vector<double> pixels;
    for (std::uint64_t r = first; r < rows.size() && r < first + 64; ++r) {
        if (rows[r].kind == RowKind::unseen)
            continue;
        const bool near = r < first + 8;
        seen += near ? 1 : 0;
        unlike += near && rows[r].kind == RowKind::unlike ? 1 : 0;
        pixels.push_back(rows[r].pixel);
    }
    return pixels;
}

// For each k, how many of the rows before row k are of `kind`.
std::vector<std::uint64_t> counts_before(const std::vector<RowLook>& rows, RowKind kind)
{
    std::vector<std::uint64_t> counts(rows.size() + 1, 0);
    for (std::size_t r = 0; r < rows.size(); ++r)
        counts[r + 1] = counts[r] + (rows[r].kind == kind ? 1 : 0);
    return counts;
}

// The median of what a pixel differs from the next in the rows of
// `pixels`, and whether `look` stands out from it as a header's row does:
// of one value, or its neighbours twice as far apart or half as far.
bool stands_out(const RowLook& look, std::vector<double> pixels)
{
    if (look.constant)
        return true;
    if (pixels.empty())
        return false;
    const double typical = middle_value(pixels);
    return look.pixel >= 2.0 * typical + 1.0 || look.pixel * 2.0 + 1.0 <= typical;
}

// Whether row `k`, or the first seen after it, stands out from the rows
// after it as a header's row of text or random bytes does: unlike the next,
// its neighbours three times as far apart, at least.
bool first_stands_out(const std::vector<RowLook>& rows, std::uint64_t k)
{
    while (k < rows.size() && rows[k].kind == RowKind::unseen)
        ++k;
    std::size_t ignored = 0;
    if (k >= rows.size())
        return false;
    std::vector<double> pixels = picture_after(rows, k + 1, ignored, ignored);
    if (rows[k].kind != RowKind::unlike || rows[k].constant || pixels.empty())
        return false;
    return rows[k].pixel >= 3.0 * middle_value(pixels) + 1.0;
}

// Whether the bytes before row `first` of `guess` (of `row` bytes), a
// header's, are those of that row, of one value, as far back as a row or
// the file's start: where the header ends within such bytes is not to be
// told.
bool fill_runs_back(std::span<const std::uint8_t> start, const ProbeGuess& guess, std::uint64_t row,
                    std::uint64_t first)
{
    const std::uint64_t at = guess.offset + first * row;
    const std::uint64_t back = std::min(at, row) / sample_bytes(guess.format) * sample_bytes(guess.format);
    if (back == 0 || at + back > start.size())
        return false;
    const auto from = start.begin() + static_cast<std::ptrdiff_t>(at);
    return std::equal(from - static_cast<std::ptrdiff_t>(back), from, from);
}

// Whether a picture plainly starts at row `k`: no more than 2 of the 4
// rows from it unlike the next, and not the first when it stands out from
// the rows after it, as a header's last row does.
bool starts_alike(const std::vector<RowLook>& rows, std::uint64_t k)
{
    std::size_t seen = 0;
    std::size_t unlike = 0;
    std::uint64_t first = rows.size();
    for (std::uint64_t r = k; r < rows.size() && seen < 4; ++r) {
        if (rows[r].kind == RowKind::unseen)
            continue;
        first = std::min(first, r);
        ++seen;
        unlike += rows[r].kind == RowKind::unlike ? 1 : 0;
    }
    if (seen == 0)
        return true;
    if (rows[first].kind == RowKind::unlike) {
        std::size_t ignored = 0;
        if (stands_out(rows[first], picture_after(rows, first + 1, ignored, ignored)))
            return false;
    }
    return unlike <= 2;
}

// Whether the rows from `least` to `end` are plainly a header before a
// picture: the picture's first 8 rows few of them unlike, the row before
// them unlike them and standing out (of one value, or its neighbours twice
// as far apart as the picture's), and the header's rows few of them alike
// (`alike` counts them) and most of them like a header's. Rows neither alike
// nor unlike, as a picture's rows of text or of controls on a screen are,
// are at most an eighth of them (`neither` counts them; not for `narrow`
// rows, too few to tell): a header's bytes are unlike the next row's, or of
// one value.
bool plain_header(const std::vector<RowLook>& rows, std::uint64_t least, std::uint64_t end,
                  const std::vector<std::uint64_t>& alike, const std::vector<std::uint64_t>& neither, bool narrow,
                  std::vector<unsigned>& fills)
{
    std::size_t seen = 0;
    std::size_t unlike = 0;
    std::vector<double> pixels = picture_after(rows, end, seen, unlike);
    const RowLook& last = rows[end - 1];
    if (seen < 3 || unlike * 4 > seen || last.kind != RowKind::unlike || pixels.empty())
        return false;
    const double typical = middle_value(pixels);
    const bool strange = last.constant || last.pixel >= 2.0 * typical + 1.0;
    const std::uint64_t alike_in_header = alike[end - 1] - alike[least];
    const std::uint64_t neither_in_header = neither[end - 1] - neither[least];
    return strange && alike_in_header * 5 <= end - least && (narrow || neither_in_header * 8 <= end - least) &&
           header_like(rows, least, end, typical, fills);
}

// Whether row `k` is unlike the next and differs from pixel to pixel more
// than the rows after it mostly do, and by a few levels or more, as a
// header's last row of bytes or text does; a picture's own top row unlike
// the next is no rougher than its other rows, or barely differs.
bool rough_first_row(const std::vector<RowLook>& rows, std::uint64_t k)
{
    if (k >= rows.size() || rows[k].kind != RowKind::unlike || rows[k].pixel < thresholds.faint_header_levels)
        return false;
    std::size_t ignored = 0;
    std::vector<double> pixels = picture_after(rows, k + 1, ignored, ignored);
    if (pixels.empty())
        return false;
    return rows[k].pixel > middle_value(pixels);
}

HeaderRows header_rows(const std::vector<RowLook>& rows, std::uint64_t least, std::uint64_t most, bool narrow)
{
    HeaderRows found;
    found.rows = least;
    most = std::min<std::uint64_t>(most, rows.size());
    if (least > most)
        return {least, false, {}};
    // The rows before `k` that are alike (and, at half the weight, neither
    // alike nor unlike), and from `k` on that are unlike: the header ends
    // where these misfits are fewest.
    const std::vector<std::uint64_t> alike = counts_before(rows, RowKind::alike);
    const std::vector<std::uint64_t> neither = counts_before(rows, RowKind::neither);
    std::vector<std::uint64_t> alike_before(rows.size() + 1);
    for (std::size_t k = 0; k <= rows.size(); ++k)
        alike_before[k] = 2 * alike[k] + neither[k];
    std::vector<std::uint64_t> unlike_from = counts_before(rows, RowKind::unlike);
    const std::uint64_t all_unlike = unlike_from.back();
    std::transform(unlike_from.begin(), unlike_from.end(), unlike_from.begin(),
                   [all_unlike](std::uint64_t before) { return 2 * (all_unlike - before); });
    std::uint64_t best = least;
    for (std::uint64_t k = least; k <= most; ++k)
        if (alike_before[k] + unlike_from[k] < alike_before[best] + unlike_from[best])
            best = k;
    if (best == least) {
        found.sure = narrow ? !first_stands_out(rows, least) : starts_alike(rows, least);
        return found;
    }
    // Short of a plain header, a picture with rows unlike here and there:
    // its own rows from `least`, doubtful when they speak much for a header
    // (a tenth of them or more), or when its first row is rough as a
    // header's last row of bytes is.
    const auto cost = [&](std::uint64_t k) { return alike_before[k] + unlike_from[k]; };
    const std::uint64_t margin = cost(least) - cost(best);
    HeaderRows none{least,
                    narrow ? !first_stands_out(rows, least)
                           : margin * 5 < rows.size() - least && starts_alike(rows, least) &&
                                 !rough_first_row(rows, least),
                    {}};
    // The ends within a row or so of the fewest misfits, fewest first: the
    // end may drift over a row or two of the picture that are unlike.
    std::vector<std::uint64_t> ends;
    for (std::uint64_t k = least + 1; k <= most; ++k)
        if (cost(k) <= cost(best) + 3)
            ends.push_back(k);
    std::stable_sort(ends.begin(), ends.end(), [&](std::uint64_t a, std::uint64_t b) { return cost(a) < cost(b); });
    const auto plain = std::find_if(ends.begin(), ends.end(), [&](std::uint64_t end) {
        return plain_header(rows, least, end, alike, neither, narrow, found.fills);
    });
    if (plain == ends.end())
        return none;
    found.rows = *plain;
    // The picture begins at the first row alike the next: a header that
    // holds one, where the header that ends there is plain too, may have
    // taken in the picture's first rows of text, which are unlike.
    std::vector<unsigned> ignored;
    for (std::uint64_t k = least + 1; k < found.rows; ++k)
        if (rows[k].kind == RowKind::alike) {
            found.sure = found.sure && !plain_header(rows, least, k, alike, neither, narrow, ignored);
            break;
        }
    return found;
}

// Whether rows `first` to `end` differ from pixel to pixel as a header's
// bytes do: most of those not of one value by a few levels (of an 8-bit
// sample, as RowLook counts them) or more.
bool header_bytes(const std::vector<RowLook>& rows, std::uint64_t first, std::uint64_t end)
{
    std::size_t detail = 0;
    std::size_t faint = 0;
    for (std::uint64_t r = first; r < end; ++r)
        if (rows[r].kind != RowKind::unseen && !rows[r].constant) {
            ++detail;
            faint += rows[r].pixel < thresholds.faint_header_levels ? 1 : 0;
        }
    return static_cast<double>(faint) <= thresholds.faint_header_rows * static_cast<double>(detail);
}

// The row `r` of `guess` in `bytes` (the file's from `origin` on), when it
// lies there whole.
std::optional<SampleView> row_view(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                                   std::uint64_t row, std::uint64_t r)
{
    const std::uint64_t start = guess.offset + r * row;
    if (start < origin || start + row > origin + bytes.size())
        return std::nullopt;
    return SampleView(bytes.subspan(static_cast<std::size_t>(start - origin), static_cast<std::size_t>(row)),
                      guess.format);
}

// Whether the picture of `guess` from row `first` on has a value of
// `fills` for its background: one in 16 of the samples of its first 8 rows
// (that lie in `bytes`, the file's from `origin` on) of that very value, or
// its last row all of it, as a picture framed in a margin has.
bool framed_in(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess, std::uint64_t row,
               std::uint64_t first, const std::vector<unsigned>& fills)
{
    const auto is_fill = [&](unsigned sample) { return std::find(fills.begin(), fills.end(), sample) != fills.end(); };
    std::size_t samples = 0;
    std::size_t background = 0;
    for (std::uint64_t r = first; r < first + 8 && r < guess.height; ++r)
        if (const std::optional<SampleView> view = row_view(bytes, origin, guess, row, r))
            for (std::size_t i = 0; i < view->size(); ++i, ++samples)
                background += is_fill(view->at(i)) ? 1 : 0;
    if (samples > 0 && background * 16 >= samples)
        return true;
    const std::optional<SampleView> bottom = row_view(bytes, origin, guess, row, guess.height - 1);
    if (!bottom)
        return false;
    for (std::size_t i = 0; i < bottom->size(); ++i)
        if (!is_fill(bottom->at(i)))
            return false;
    return true;
}

// Whether rows of one value of `fills` before row `first` of `guess` may
// be the picture's own margin rather than a header: the picture is framed
// in such a value, or its first row has a quarter of its samples within an
// eighth of the samples' range of one, as a picture coming out of its
// background does. True when its first row is not in `bytes`.
bool own_margin(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess, std::uint64_t row,
                std::uint64_t first, const std::vector<unsigned>& fills)
{
    const std::optional<SampleView> top = row_view(bytes, origin, guess, row, first);
    if (!top)
        return true;
    const int near = guess.format.layout->group_bytes == 1 ? 32 : (1 << value_bits(guess.format)) / 8;
    std::size_t close = 0;
    for (std::size_t i = 0; i < top->size(); ++i)
        close += std::any_of(fills.begin(), fills.end(), [&](unsigned fill) {
                     return std::abs(static_cast<int>(top->at(i)) - static_cast<int>(fill)) < near;
                 }) ? 1 : 0;
    return close * 4 >= top->size() || framed_in(bytes, origin, guess, row, first, fills);
}

// Whether of `seen` boundaries, `unlike` are too many for chance to have
// put them where frames would end.
bool some_unlike(std::size_t seen, std::size_t unlike)
{
    return unlike >= thresholds.fewest_suspected_boundaries &&
           static_cast<double>(unlike) >= thresholds.suspected_boundaries * static_cast<double>(seen);
}

// How many of the boundaries of frames of `frame` rows in `rows` were
// looked at, and how many of those are unlike.
std::pair<std::size_t, std::size_t> boundaries_looked_at(const std::vector<RowLook>& rows, std::size_t frame)
{
    std::size_t seen = 0;
    std::size_t unlike = 0;
    for (std::size_t r = frame - 1; r + 1 < rows.size(); r += frame) {
        seen += rows[r].kind != RowKind::unseen ? 1 : 0;
        unlike += rows[r].kind == RowKind::unlike ? 1 : 0;
    }
    return {seen, unlike};
}

// How many of `rows` were looked at, and how many of those are unlike.
std::pair<std::size_t, std::size_t> rows_looked_at(const std::vector<RowLook>& rows)
{
    std::size_t seen = 0;
    std::size_t unlike = 0;
    for (const RowLook& look : rows) {
        seen += look.kind != RowKind::unseen ? 1 : 0;
        unlike += look.kind == RowKind::unlike ? 1 : 0;
    }
    return {seen, unlike};
}

// The chance that of `seen` rows, `unlike` or more are unlike, when each is
// by itself with the chance `each`.
double chance_of_unlike(std::size_t seen, std::size_t unlike, double each)
{
    if (static_cast<double>(unlike) <= each * static_cast<double>(seen))
        return 1.0;
    const auto n = static_cast<double>(seen);
    double chance = 0.0;
    for (std::size_t i = unlike; i <= seen; ++i) {
        const auto k = static_cast<double>(i);
        const double term = std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                                     k * std::log(each) + (n - k) * std::log1p(-each));
        chance += term;
        // Past the mean the terms only fall: the rest no longer counts.
        if (term < chance * 1e-9)
            break;
    }
    return chance;
}

// The fewest rows of a frame of a stack.
constexpr std::size_t fewest_frame_rows = 8;

// The height of each frame of a stack that `rows` (of a guess) are: the
// least one, of 8 rows or more and `from` or more, that the rows divide
// into 2 or more, where
// every boundary of two frames seen is unlike and few other rows are.
// 0 when there is none. `boundaries` says how many were seen. `likely` is
// the least such height where three quarters of the boundaries seen, 2 or
// more, are unlike, but not all: a stack whose frames may follow on smoothly
// here and there, which leaves the whole picture in doubt. `suspected` is
// the least such height where a quarter of them, 3 or more, are unlike: far
// more than chance puts where frames would end, which leaves a picture found
// whole, or as frames of another height, in doubt.
std::size_t frame_height(const std::vector<RowLook>& rows, std::size_t from, std::size_t& boundaries,
                         std::size_t& likely, std::size_t& suspected)
{
    const std::size_t height = rows.size();
    const auto [seen, unlike] = rows_looked_at(rows);
    for (std::size_t frame = std::max(from, fewest_frame_rows); frame * 2 <= height; ++frame) {
        if (height % frame != 0)
            continue;
        const auto [boundary_seen, boundary_unlike] = boundaries_looked_at(rows, frame);
        const std::size_t other_seen = seen - boundary_seen;
        const std::size_t other_unlike = unlike - boundary_unlike;
        if (other_seen < 16 || other_unlike * 33 > other_seen)
            continue;
        if (suspected == 0 && some_unlike(boundary_seen, boundary_unlike))
            suspected = frame;
        if (boundary_unlike < (boundary_seen == 1 ? 1U : 2U) || boundary_unlike * 4 < boundary_seen * 3)
            continue;
        if (boundary_unlike < boundary_seen) {
            likely = likely == 0 ? frame : likely;
            continue;
        }
        boundaries = boundary_seen;
        return frame;
    }
    return 0;
}

// The height of each frame of a stack of rough frames that `rows` (of a
// guess) may be, where more than 1 in 33 rows are unlike (a star field's
// noise, a screenshot's lines of text) and frame_height() finds none: the
// one of 8 rows or more that the rows divide into 2 or more whose
// boundaries are unlike most of them, 2 or more, and least likely so by
// chance at the rate of the other rows, less than rough_boundaries_chance.
// The bands or blocks of one picture are unlike at some of their ends, not
// most. 0 when there is none.
std::size_t rough_frame_height(const std::vector<RowLook>& rows)
{
    const std::size_t height = rows.size();
    const auto [seen, unlike] = rows_looked_at(rows);
    std::size_t rough = 0;
    double least_chance = thresholds.rough_boundaries_chance;
    for (std::size_t frame = fewest_frame_rows; frame * 2 <= height; ++frame) {
        if (height % frame != 0)
            continue;
        const auto [boundary_seen, boundary_unlike] = boundaries_looked_at(rows, frame);
        const std::size_t other_seen = seen - boundary_seen;
        const std::size_t other_unlike = unlike - boundary_unlike;
        if (other_seen < 16 || other_unlike * 33 <= other_seen || boundary_unlike < 2 ||
            boundary_unlike * 2 <= boundary_seen)
            continue;
        const double each = static_cast<double>(other_unlike + 1) / static_cast<double>(other_seen + 2);
        if (const double chance = chance_of_unlike(boundary_seen, boundary_unlike, each); chance < least_chance) {
            rough = frame;
            least_chance = chance;
        }
    }
    return rough;
}

// The probe of the bytes of the file from `origin` on, `bytes`; `seamless`
// tells whether its best guess has no seam at its rows' ends, nor flat ends,
// and `deeper` the row lengths of the widths that dip deeper than it.
ProbeResult probe_from(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length,
                       const ProbeKnown& known, bool& seamless, std::vector<std::uint64_t>& deeper)
{
    WidthSearch guesses(bytes, origin, length, known);
    guesses.judge_widths(false);
    // With the offset known there is no header to find.
    const bool free_size = known.width == 0 && known.height == 0 && known.stride == 0 && !known.offset;
    if (free_size && !guesses.sure())
        guesses.judge_widths(true);
    seamless = guesses.seamless();
    deeper = guesses.deeper_rows();
    return guesses.result();
}

ProbeResult probe_from(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length,
                       const ProbeKnown& known)
{
    bool seamless = false;
    std::vector<std::uint64_t> deeper;
    return probe_from(bytes, origin, length, known, seamless, deeper);
}

// `bytes`, the file's from `origin` on, from `from` on; an even number
// of bytes before the end of the file, to keep words whole.
std::span<const std::uint8_t> bytes_from(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t from,
                                         std::uint64_t length, std::uint64_t& start)
{
    start = std::max(origin, from);
    if ((length - std::min(start, length)) % 2 != 0)
        ++start;
    const std::uint64_t cut = std::min<std::uint64_t>(start - origin, bytes.size());
    return bytes.subspan(static_cast<std::size_t>(cut));
}

}  // namespace

bool probe_reads(const SampleFormat& format)
{
    return format.layout->probed;
}

ByteRange probe_range(std::uint64_t length, const ProbeKnown& known)
{
    const std::uint64_t start = std::min(known.offset.value_or(0), length);
    const std::uint64_t usable = length - start;
    ByteRange range;
    range.size = static_cast<std::size_t>(std::min<std::uint64_t>(usable, probe_window_bytes));
    range.start = start + (usable - range.size) / 2;
    // Whole words: they count from the known offset, else back from the end,
    // where a picture after a header ends.
    const std::uint64_t anchor = known.offset ? range.start - start : length - range.start;
    if (anchor % 2 != 0 && range.size > 0) {
        range.start += 1;
        range.size -= 1;
    }
    return range;
}

namespace {

// Adds `guess` to the alternatives of `result`, when there is room and it
// is not among them.
void add_alternative(ProbeResult& result, const ProbeGuess& guess)
{
    if (result.guesses.size() < 4 && std::find(result.guesses.begin(), result.guesses.end(), guess) == result.guesses.end())
        result.guesses.push_back(guess);
}

// The header of rows before the picture of the best guess, looked for in
// `start`, the file's first bytes: the guess again, from the picture's
// first row, with the header as its offset. `looks` are the rows of the
// best guess looked at in `start`; `seamless` when its rows' ends show no
// seam, nor flat ends.
void find_header_rows(ProbeResult& result, std::span<const std::uint8_t> window, std::uint64_t origin,
                      std::span<const std::uint8_t> start, std::size_t text, std::uint64_t length,
                      const ProbeKnown& known, bool seamless, const std::vector<std::uint64_t>& deeper,
                      std::vector<RowLook>& looks)
{
    const ProbeGuess best = result.guesses.front();
    const std::uint64_t row = best.format.row_bytes(best.width);
    // The rows that the text fills whole: the picture's first bytes may
    // read as text too.
    const std::uint64_t least = text > best.offset ? (text - best.offset) / row : 0;
    // A header of up to half the file, before 8 rows of picture or more.
    const std::uint64_t half = length / 2 > best.offset ? (length / 2 - best.offset) / row : 0;
    const std::uint64_t most = std::min<std::uint64_t>(half, best.height > 8 ? best.height - 8 : 0);
    // The rows up to the latest header end, and 64 of picture after it.
    looks.assign(best.height, RowLook{});
    look_at_rows(start, 0, best, row, looks, most + 64);
    std::vector<RowLook> rows = looks;
    // Rows of fewer than 32 pixels are too few to tell whether the first
    // rows of a picture are alike, or stand out.
    const bool narrow = best.width < 32;
    if (!narrow)
        mark_rough_rows(rows);
    HeaderRows header = header_rows(rows, least, most, narrow);
    if (header.rows == 0) {
        // Rows of one value first are a header's filling as well as the
        // picture's margin: its own only when the picture is framed in it,
        // and its width rests on more than the dip (a seam, or flat ends);
        // not when the header before them ends in the same bytes, as a
        // preamble of zeros before the records does.
        std::uint64_t first = least;
        while (first < most && rows[first].constant)
            ++first;
        if (first > least && (seamless || !framed_in(start, 0, best, row, first, {rows[least].value}) ||
                              fill_runs_back(start, best, row, least)))
            header.sure = false;
        result.sure = result.sure && header.sure;
        return;
    }
    // Rows of one value before the picture may be its own margin, unless
    // its first row is far from that value.
    if (!header.fills.empty() && own_margin(start, 0, best, row, header.rows, header.fills))
        header.sure = false;
    // Rows that differ from pixel to pixel by less than a level are the
    // picture's own flat top, not a header's bytes.
    if (!header_bytes(rows, least, header.rows))
        header.sure = false;
    ProbeKnown after = known;
    after.offset = best.offset + header.rows * row;
    std::uint64_t at = 0;
    const std::span<const std::uint8_t> picture = bytes_from(window, origin, *after.offset, length, at);
    ProbeResult again = probe_from(picture, at, length, after);
    if (again.guesses.empty() || header.rows >= best.height) {
        result.sure = false;
        return;
    }
    // A picture of a few hundred pixels has too few rows to tell where a
    // header ends from its own rows.
    constexpr std::size_t fewest_pixels_after_header = 1024;
    const bool few = (best.height - header.rows) * best.width < fewest_pixels_after_header;
    again.sure = again.sure && header.sure && again.guesses.front().width == best.width && !few;
    // A width that dipped deeper than this one before the header was known
    // still does: the look from the picture's first row, at the widths its
    // length fits, may not judge it (a tiling's period, say).
    const std::uint64_t bytes = sample_bytes(best.format);
    again.sure = again.sure && std::none_of(deeper.begin(), deeper.end(), [&](std::uint64_t other) {
        return other % bytes == 0 && !near_multiple(static_cast<std::size_t>(other / bytes), best.width);
    });
    add_alternative(again, best);
    result = std::move(again);
}

// The mean difference between rows `a` and `b` (of `width` samples each),
// `b` moved by `shift` samples, over columns spread along them.
double views_apart(const SampleView& a, const SampleView& b, std::size_t width, int shift)
{
    constexpr std::size_t margin = 8;
    const std::size_t step = std::max<std::size_t>(1, width / 64);
    std::uint64_t sum = 0;
    std::size_t count = 0;
    for (std::size_t c = margin; c + margin < width; c += step, ++count)
        sum += static_cast<unsigned>(std::abs(static_cast<int>(a.at(c)) -
                                              static_cast<int>(b.at(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + shift)))));
    return count == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(sum) / static_cast<double>(count);
}

// The mean difference between row `a` of `guess` and row `b` moved by
// `shift` samples, over columns spread along them, when both lie in
// `bytes` (the file's from `origin` on); NaN when not.
double rows_apart(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                  std::uint64_t row, std::uint64_t a, std::uint64_t b, int shift)
{
    const std::optional<SampleView> first = row_view(bytes, origin, guess, row, a);
    const std::optional<SampleView> second = row_view(bytes, origin, guess, row, b);
    if (!first || !second)
        return std::numeric_limits<double>::quiet_NaN();
    return views_apart(*first, *second, guess.width, shift);
}

// rows_apart() at the best shift of up to 8 samples either way; NaN, as
// unseen, when either row is not in `bytes`: std::fmin passes over NaN.
double rows_apart_at_best_shift(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                                std::uint64_t row, std::uint64_t a, std::uint64_t b)
{
    constexpr int most_shift = 8;
    const std::optional<SampleView> first = row_view(bytes, origin, guess, row, a);
    const std::optional<SampleView> second = row_view(bytes, origin, guess, row, b);
    double apart = std::numeric_limits<double>::quiet_NaN();
    if (!first || !second)
        return apart;
    for (int shift = -most_shift; shift <= most_shift; ++shift)
        apart = std::fmin(apart, views_apart(*first, *second, guess.width, shift));
    return apart;
}

// What next rows of `guess` differ by, mostly (up to 64 pairs looked at);
// NaN when fewer than 8 pairs are in `bytes`.
double typical_next_apart(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                          std::uint64_t row)
{
    std::vector<double> next;
    for (std::uint64_t r = 0; r + 1 < guess.height; r += std::max<std::uint64_t>(1, guess.height / 64)) {
        const double d = rows_apart(bytes, origin, guess, row, r, r + 1, 0);
        if (!std::isnan(d))
            next.push_back(d);
    }
    if (next.size() < 8)
        return std::numeric_limits<double>::quiet_NaN();
    return middle_value(next);
}

// What rows `frame` apart of `guess` mostly differ by, at the best shift,
// over 64 or so spread down those that lie in `bytes` (the file's from
// `origin` on); NaN when none do.
double rows_a_frame_apart(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                          std::uint64_t frame)
{
    const std::uint64_t row = guess.format.row_bytes(guess.width);
    const std::uint64_t first = origin > guess.offset ? (origin - guess.offset + row - 1) / row : 0;
    const std::uint64_t end =
        std::min<std::uint64_t>(guess.height, (origin + bytes.size() - std::min(origin + bytes.size(), guess.offset)) / row);
    if (first + frame >= end)
        return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> within;
    const std::uint64_t step = std::max<std::uint64_t>(1, (end - first - frame) / 64);
    for (std::uint64_t r = first; r + frame < end; r += step)
        if (const double apart = rows_apart_at_best_shift(bytes, origin, guess, row, r, r + frame); !std::isnan(apart))
            within.push_back(apart);
    if (within.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return middle_value(within);
}

// Whether rows `frame` apart of `guess` are mostly alike, as in a stack of
// frames that many rows high: they differ at most half as much as rows
// across the boundaries of two frames in `bytes` least do. True when
// neither can be seen in `bytes`, as of frames larger than it.
bool frames_alike(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                  std::uint64_t frame)
{
    const std::uint64_t row = guess.format.row_bytes(guess.width);
    double least_across = std::numeric_limits<double>::infinity();
    std::size_t seen = 0;
    for (std::uint64_t b = frame; b < guess.height && seen < 64; b += frame)
        if (const double across = rows_apart(bytes, origin, guess, row, b - 1, b, 0); !std::isnan(across)) {
            least_across = std::min(least_across, across);
            ++seen;
        }
    const double within = rows_a_frame_apart(bytes, origin, guess, frame);
    return seen == 0 || std::isnan(within) || least_across >= thresholds.across_over_frame_apart * within;
}

// How many boundaries of frames of `frame` rows of `guess` were seen in
// `bytes`, up to 64, when across every one rows differ at least twice as
// much as a frame apart (at the best shift) and as `typical` next rows do,
// plus a level; 0 when across one of them they do not.
std::size_t pan_boundaries(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                           std::size_t frame, double typical)
{
    const std::uint64_t row = guess.format.row_bytes(guess.width);
    std::size_t seen = 0;
    for (std::uint64_t b = frame; b < guess.height && seen < 64; b += frame) {
        const double across = rows_apart(bytes, origin, guess, row, b - 1, b, 0);
        const double apart = rows_apart_at_best_shift(bytes, origin, guess, row, b - frame, b);
        if (std::isnan(across) || std::isnan(apart))
            continue;
        if (across < 2.0 * apart || across < 2.0 * typical + 1.0)
            return 0;
        ++seen;
    }
    return seen;
}

// The frame height of a slow pan whose boundaries do not look unlike in a
// smooth scene: the least of 8 rows or more that the height divides into 2
// or more, where across every boundary seen rows differ at least twice as
// much as a frame apart (at the best shift of up to 8 samples) and as next
// rows of the picture mostly do, and as rows a frame apart mostly do all
// down the frames. 0 when there is none; `boundaries` says how many were
// seen. `refuted` is the least height whose boundaries are so but whose
// rows a frame apart mostly are not: a stack or not, the picture is in doubt.
std::size_t pan_height(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                       std::size_t& boundaries, std::size_t& refuted)
{
    const std::uint64_t row = guess.format.row_bytes(guess.width);
    if (guess.width < 32)
        return 0;
    const double typical = typical_next_apart(bytes, origin, guess, row);
    if (std::isnan(typical))
        return 0;
    for (std::size_t frame = fewest_frame_rows; frame * 2 <= guess.height; ++frame) {
        if (guess.height % frame != 0)
            continue;
        const std::size_t seen = pan_boundaries(bytes, origin, guess, frame, typical);
        if (seen == 0)
            continue;
        // Rows a frame apart are alike all down the frames, not at their
        // first rows alone: a flat background may make those alike by
        // chance, as in a page whose rows half a page apart are both blank.
        if (!frames_alike(bytes, origin, guess, frame)) {
            refuted = refuted == 0 ? frame : refuted;
            continue;
        }
        boundaries = seen;
        return frame;
    }
    return 0;
}

// The least height below `frame` that divides it, whose boundaries of its
// own, beyond those of `frame` in `rows`, are unlike too many for chance,
// and whose rows a frame apart are alike: the frames of `frame` rows would
// then be several of its each. 0 when there is none.
std::size_t lesser_frames(std::span<const std::uint8_t> bytes, std::uint64_t origin, const ProbeGuess& guess,
                          const std::vector<RowLook>& rows, std::size_t frame)
{
    const auto [frame_seen, frame_unlike] = boundaries_looked_at(rows, frame);
    for (std::size_t lesser = fewest_frame_rows; lesser < frame; ++lesser) {
        if (frame % lesser != 0)
            continue;
        const auto [seen, unlike] = boundaries_looked_at(rows, lesser);
        if (some_unlike(seen - frame_seen, unlike - frame_unlike) && frames_alike(bytes, origin, guess, lesser))
            return lesser;
    }
    return 0;
}

// What the search for a stack's frame height found besides it: see
// frame_height(), pan_height() and lesser_frames().
struct FrameSearch {
    std::size_t boundaries = 0;
    std::size_t likely = 0;
    std::size_t suspected = 0;
    std::size_t refuted = 0;
    std::size_t lesser = 0;
};

// The frame height of the stack that `rows` of `best` may be, by its
// unlike rows or as a pan; 0 when there is none.
std::size_t search_frames(std::span<const std::uint8_t> window, std::uint64_t origin, const ProbeGuess& best,
                          const std::vector<RowLook>& rows, FrameSearch& found)
{
    std::size_t frame = frame_height(rows, 0, found.boundaries, found.likely, found.suspected);
    // Unlike rows where frames would end, but rows a frame apart not alike:
    // an edge at the same place in each frame, or chance. Taller frames may
    // yet be those of the stack, among the next few heights that could be,
    // so that the search stays bounded by the rows looked at.
    constexpr int heights_tried = 8;
    for (int tried = 0; frame != 0 && !frames_alike(window, origin, best, frame); ++tried) {
        // Frames of a lesser height whose rows are alike may explain it.
        found.lesser = found.boundaries >= 2 ? lesser_frames(window, origin, best, rows, frame) : 0;
        if (found.lesser != 0)
            return frame;
        found.refuted = found.refuted == 0 ? frame : found.refuted;
        frame = tried + 1 < heights_tried ? frame_height(rows, frame + 1, found.boundaries, found.likely, found.suspected)
                                          : 0;
    }
    if (frame == 0 && found.refuted == 0)
        frame = pan_height(window, origin, best, found.boundaries, found.refuted);
    // Boundaries of rough frames, most of them unlike, beyond chance.
    if (frame == 0 && found.suspected == 0)
        found.suspected = rough_frame_height(rows);
    // Frames of a lesser height end where these do, and more: when many of
    // the lesser frames' own boundaries are unlike too, these are but every
    // so many of them, and the lesser stack the first guess.
    if (frame != 0 && found.boundaries >= 2)
        found.lesser = lesser_frames(window, origin, best, rows, frame);
    return frame;
}

// `whole` as a stack of frames of `frame` rows.
ProbeGuess as_frames(ProbeGuess whole, std::size_t frame)
{
    whole.images = whole.height / frame;
    whole.height = frame;
    return whole;
}

// A stack of frames that the best guess may be: rows a frame apart follow
// on, rows across the boundary of two frames are unlike. `rows` are those
// of the guess `looked` at already.
void find_frames(ProbeResult& result, std::span<const std::uint8_t> window, std::uint64_t origin,
                 std::span<const std::uint8_t> start, const ProbeGuess& looked, std::vector<RowLook>& rows)
{
    ProbeGuess best = result.guesses.front();
    const std::uint64_t row = best.format.row_bytes(best.width);
    if (!(best == looked))
        rows.assign(best.height, RowLook{});
    look_at_rows(start, 0, best, row, rows);
    look_at_rows(window, origin, best, row, rows);
    FrameSearch found;
    std::size_t frame = search_frames(window, origin, best, rows, found);
    if (found.lesser != 0) {
        result.sure = false;
        result.guesses.insert(result.guesses.begin(), {as_frames(best, found.lesser), as_frames(best, frame)});
        result.guesses.resize(std::min<std::size_t>(result.guesses.size(), 4));
        return;
    }
    std::size_t boundaries = found.boundaries;
    if (frame == 0 && (found.likely != 0 || found.suspected != 0 || found.refuted != 0)) {
        // Most boundaries unlike, or far more than chance, or a pan's
        // boundaries without its rows: the whole picture is in doubt, and
        // the stack the first alternative.
        frame = found.likely != 0 ? found.likely : found.suspected != 0 ? found.suspected : found.refuted;
        boundaries = 1;
    }
    if (frame == 0)
        return;
    best = as_frames(best, frame);
    // One boundary may be chance: the picture stays first, in doubt; two or
    // more that all fall where the frames end are not.
    if (boundaries < 2) {
        result.sure = false;
        result.guesses.insert(result.guesses.begin() + 1, best);
        result.guesses.resize(std::min<std::size_t>(result.guesses.size(), 4));
        return;
    }
    const ProbeGuess whole = result.guesses.front();
    result.guesses.front() = best;
    add_alternative(result, whole);
}

}  // namespace

namespace {

// How plainly bytes look like groups of a packed layout.
enum class Packing { unlike, suspected, plain };

// Whether `bytes`, from a group's start, are groups of the packed `layout`:
// plainly when the byte of each group that holds the low bits changes from
// one group to the next at least 2.5 times as much as any byte of high bits
// does, which change alike, and differs from the bytes beside it at least 2.5
// times as much as the high bits of next pixels do, over 1024 groups or more;
// suspected at 1.6 times the least changing byte of high bits, over 64 or
// more. Bytes of one sample each, words,
// reals, text and RGB triples change alike at every place.
Packing packing_of(std::span<const std::uint8_t> bytes, const Layout& layout)
{
    const std::size_t size = layout.group_bytes;
    const std::size_t pixels = layout.group_pixels;
    const std::size_t groups = bytes.size() / size;
    if (groups < 64)
        return Packing::unlike;
    const std::size_t step = std::max<std::size_t>(1, groups / 8192);
    std::array<std::uint64_t, 8> apart{};  // each place's change a group apart
    std::uint64_t next_high = 0;          // between the high bits of next pixels
    std::uint64_t beside_low = 0;         // between the low bits and the bytes beside
    const auto change = [&](std::size_t a, std::size_t b) {
        return static_cast<std::uint64_t>(std::abs(int{bytes[a]} - int{bytes[b]}));
    };
    std::size_t looked = 0;
    for (std::size_t g = 0; g + 1 < groups; g += step, ++looked) {
        const std::size_t at = g * size;
        for (std::size_t b = 0; b < size; ++b)
            apart[b] += change(at + b, at + size + b);
        for (std::size_t b = 0; b + 1 < pixels; ++b)
            next_high += change(at + b, at + b + 1);
        beside_low += change(at + pixels - 1, at + pixels) + change(at + pixels, at + size);
    }
    const auto* high = apart.begin();
    const auto most = static_cast<double>(*std::max_element(high, high + pixels));
    const auto least = static_cast<double>(*std::min_element(high, high + pixels));
    const auto low = static_cast<double>(apart[pixels]);
    const double beside = static_cast<double>(beside_low) / 2.0;
    const double next = static_cast<double>(next_high) / static_cast<double>(pixels - 1);
    if (least > 0 && most <= 2 * least && groups >= 1024 && low >= 20.0 * static_cast<double>(looked) &&
        low >= 2.5 * most && beside >= 2.5 * next)
        return Packing::plain;
    // A row's last group filled with zeros makes one byte of high bits
    // change as much as the low bits do: the least changing one is weighed.
    return low >= 1.6 * least && beside >= 1.6 * next ? Packing::suspected : Packing::unlike;
}

// The high bytes of the pixels of the groups of `layout` that lie whole in
// `bytes`, the file's from `origin` on, groups starting `anchor` bytes into
// the file, decoded by the layout; and the position in an 8-bit file of such
// bytes where they start.
std::vector<std::uint8_t> high_bytes(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t anchor,
                                     const Layout& layout, std::uint64_t& high_origin)
{
    const std::size_t size = layout.group_bytes;
    const auto shift = static_cast<std::size_t>((anchor + size - origin % size) % size);
    const std::size_t groups = bytes.size() > shift ? (bytes.size() - shift) / size : 0;
    high_origin = (origin + shift - anchor) / size * layout.group_pixels;
    std::vector<std::uint8_t> high(groups * layout.group_pixels);
    std::vector<double> values(high.size());
    if (!high.empty())
        layout.decode.values(bytes.data() + shift, 0, high.size(), values.data());
    for (std::size_t i = 0; i < high.size(); ++i)
        high[i] = static_cast<std::uint8_t>(static_cast<unsigned>(values[i]) >> (layout.bits - 8));
    return high;
}

// Whether the last pixel of the rows of `guess` in `high` (an 8-bit file's
// bytes from `origin` on) changes from row to row: the pixels that fill a
// row's last group are alike.
bool last_column_changes(std::span<const std::uint8_t> high, std::uint64_t origin, const ProbeGuess& guess)
{
    std::optional<std::uint8_t> seen;
    for (std::uint64_t row = 0; row < guess.height; ++row) {
        const std::uint64_t at = guess.offset + row * guess.width + guess.width - 1;
        if (at < origin || at - origin >= high.size())
            continue;
        const std::uint8_t value = high[static_cast<std::size_t>(at - origin)];
        if (seen && *seen != value)
            return true;
        seen = value;
    }
    return false;
}

ProbeResult probe_at(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length,
                     const ProbeKnown& known, std::span<const std::uint8_t> head);
ProbeResult probe_unpacked(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length,
                           const ProbeKnown& known, std::span<const std::uint8_t> head);

// Packed groups, when the format is known to be such or the bytes are plainly
// such: the probe of their pixels' high bytes as 8-bit samples, named by the
// packed layout. Sure only with no header, and when the rows' last pixels
// are no filling. `suspected`: the bytes may be packed groups, not plainly.
std::optional<ProbeResult> probe_packed(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length,
                                        const ProbeKnown& known, std::span<const std::uint8_t> head, bool& suspected)
{
    const bool named = known.format && known.format->layout->group_pixels > 1;
    if ((known.format && !named) || known.bytes || known.order || known.stride != 0)
        return std::nullopt;
    suspected = false;
    for (const char* name : {"y10p", "y12p"}) {
        const SampleFormat format = named ? *known.format : *format_named(name);
        const Layout& layout = *format.layout;
        if (named && layout.name != name)
            continue;
        // Groups count from the known offset, else back from the end.
        const std::uint64_t anchor = known.offset ? *known.offset % layout.group_bytes : length % layout.group_bytes;
        const auto shift = static_cast<std::size_t>((anchor + layout.group_bytes - origin % layout.group_bytes) %
                                                    layout.group_bytes);
        const Packing packing =
            named ? Packing::plain : packing_of(bytes.subspan(std::min(shift, bytes.size())), layout);
        suspected = suspected || packing == Packing::suspected;
        if (packing != Packing::plain)
            continue;
        std::uint64_t high_origin = 0;
        const std::vector<std::uint8_t> high = high_bytes(bytes, origin, anchor, layout, high_origin);
        std::uint64_t head_origin = 0;
        const std::vector<std::uint8_t> high_head = high_bytes(head, 0, anchor, layout, head_origin);
        const std::uint64_t high_length = (length - anchor) / layout.group_bytes * layout.group_pixels;
        ProbeKnown as_bytes = known;
        as_bytes.format.reset();
        as_bytes.bytes = 1;
        if (known.offset)
            as_bytes.offset = (*known.offset - anchor) / layout.group_bytes * layout.group_pixels;
        ProbeResult result = probe_at(high, high_origin, high_length, as_bytes, high_head);
        if (result.guesses.empty())
            return result;
        result.sure = result.sure && anchor == 0 && result.guesses.front().offset == 0 &&
                      last_column_changes(high, high_origin, result.guesses.front());
        for (ProbeGuess& guess : result.guesses) {
            result.sure = result.sure && guess.offset % layout.group_pixels == 0;
            guess.offset = anchor + guess.offset / layout.group_pixels * layout.group_bytes;
            guess.format = format;
        }
        return result;
    }
    return std::nullopt;
}

// How much bytes change to the next, and how often they hold each value,
// by their place in every 6 and every 15 (of which those in every 2, 3 and
// 5 are sums), counted from `origin`, the file's position of the first
// byte: one pass over the bytes.
struct BytesByPlace {
    std::array<std::uint64_t, 6> changes{};
    std::array<std::array<std::uint32_t, 256>, 15> values{};
};

// The values, the bytes' own place's or not, are counted only when
// `values`.
void count_by_place(std::span<const std::uint8_t> bytes, std::uint64_t origin, BytesByPlace& counts, bool values)
{
    auto six = static_cast<std::size_t>(origin % 6);
    auto fifteen = static_cast<std::size_t>(origin % 15);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (values)
            ++counts.values[fifteen][bytes[i]];
        if (i + 1 < bytes.size())
            counts.changes[six] += static_cast<std::uint64_t>(std::abs(static_cast<int>(bytes[i]) - static_cast<int>(bytes[i + 1])));
        six = six + 1 == 6 ? 0 : six + 1;
        fifteen = fifteen + 1 == 15 ? 0 : fifteen + 1;
    }
}

// Whether the first few thousand bytes already hold more than
// fewest_levels values at two places of every 3 and of every 5: then at
// every place the others hold more, and the values need no count (nearly
// every picture but a black and white one).
bool many_levels_at_the_start(std::span<const std::uint8_t> bytes, std::uint64_t origin)
{
    std::array<std::bitset<256>, 15> seen{};
    auto fifteen = static_cast<std::size_t>(origin % 15);
    for (const std::uint8_t byte : bytes.first(std::min<std::size_t>(bytes.size(), 4096))) {
        seen[fifteen].set(byte);
        fifteen = fifteen + 1 == 15 ? 0 : fifteen + 1;
    }
    for (const std::size_t places : {std::size_t{3}, std::size_t{5}}) {
        std::size_t varied = 0;
        for (std::size_t place = 0; place < places; ++place) {
            std::bitset<256> here;
            for (std::size_t k = place; k < seen.size(); k += places)
                here |= seen[k];
            varied += here.count() > thresholds.fewest_levels ? 1 : 0;
        }
        if (varied < 2)
            return false;
    }
    return true;
}

// Whether bytes change to the next far more at one place of every `places`
// (2 or 3) than at another.
bool changes_by_place(const BytesByPlace& counts, std::size_t places)
{
    std::array<std::uint64_t, 3> changes{};
    for (std::size_t k = 0; k < counts.changes.size(); ++k)
        changes[k % places] += counts.changes[k];
    const auto* first = changes.begin();
    const auto most = static_cast<double>(*std::max_element(first, first + places));
    const auto least = static_cast<double>(*std::min_element(first, first + places));
    return most > thresholds.grouped_changes * least;
}

// Whether bytes take a few values at every place of every `places` (3 or 5)
// but one, which holds others.
bool own_values_at_a_place(const BytesByPlace& counts, std::size_t places)
{
    for (std::size_t place = 0; place < places; ++place) {
        std::size_t own = 0;
        std::size_t levels = 0;
        for (std::size_t value = 0; value < 256; ++value) {
            std::uint64_t here = 0;
            std::uint64_t elsewhere = 0;
            for (std::size_t k = 0; k < counts.values.size(); ++k)
                (k % places == place ? here : elsewhere) += counts.values[k][value];
            own += elsewhere == 0 ? here : 0;
            levels += elsewhere == 0 ? 0 : 1;
        }
        if (levels <= thresholds.fewest_levels && own > thresholds.most_own_values)
            return true;
    }
    return false;
}

// Whether 8-bit samples are rather words or packed groups: their bytes
// change to the next far more at one place of every 2 or 3 than at another,
// or take a few values at every place of every 3 or 5 but one, which holds
// others. A word's or a group's bytes hold different parts of its values; a
// picture's bytes are alike at every place.
bool grouped_bytes(std::span<const std::uint8_t> bytes, std::uint64_t origin)
{
    const bool values = !many_levels_at_the_start(bytes, origin);
    BytesByPlace counts;
    count_by_place(bytes, origin, counts, values);
    return changes_by_place(counts, 2) || changes_by_place(counts, 3) ||
           (values && (own_values_at_a_place(counts, 3) || own_values_at_a_place(counts, 5)));
}

}  // namespace

ProbeResult probe(std::span<const std::uint8_t> bytes, std::uint64_t length, const ProbeKnown& known,
                  std::span<const std::uint8_t> head)
{
    if (known.format && !probe_reads(*known.format))
        return {};
    return probe_at(bytes, probe_range(length, known).start, length, known, head);
}

namespace {

// probe(), of a window that starts `origin` bytes into the file.
ProbeResult probe_at(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length,
                     const ProbeKnown& known, std::span<const std::uint8_t> head)
{
    bool packed_suspected = false;
    if (std::optional<ProbeResult> packed =
            probe_packed(bytes, origin, length, known, origin == 0 ? bytes : head, packed_suspected))
        return *packed;
    ProbeResult result = probe_unpacked(bytes, origin, length, known, head);
    // Bytes that may be packed groups are no plain picture of another layout,
    // nor are bytes that change by their place in groups, read as 8-bit samples.
    result.sure = result.sure && !packed_suspected;
    if (result.sure && sample_bytes(result.guesses.front().format) == 1) {
        const std::uint64_t from = std::max(origin, result.guesses.front().offset);
        const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(from - origin, bytes.size()));
        result.sure = !grouped_bytes(bytes.subspan(skip), from);
    }
    return result;
}

// probe_at(), of samples in bytes, words or reals.
ProbeResult probe_unpacked(std::span<const std::uint8_t> bytes, std::uint64_t origin, std::uint64_t length,
                           const ProbeKnown& known, std::span<const std::uint8_t> head)
{
    if (known.offset || known.stride != 0 || known.height != 0)
        return probe_from(bytes, origin, length, known);
    // The file's first bytes: the window's own when it starts there.
    const std::span<const std::uint8_t> start = origin == 0 ? bytes : head;
    const std::size_t text = leading_text(start);
    std::uint64_t first = 0;
    const std::span<const std::uint8_t> window = bytes_from(bytes, origin, text, length, first);
    bool seamless = false;
    std::vector<std::uint64_t> deeper;
    ProbeResult result = probe_from(window, first, length, known, seamless, deeper);
    if (result.guesses.empty())
        return result;
    // Text as far as it was read is no picture.
    if ((text != 0 && text == start.size()) || (origin != 0 && first >= origin + bytes.size())) {
        result.sure = false;
        return result;
    }
    const ProbeGuess looked = result.guesses.front();
    std::vector<RowLook> rows;
    find_header_rows(result, bytes, origin, start, text, length, known, seamless, deeper, rows);
    // Reals of a document's flat background put rows alike where bytes are
    // not: behind a header they stay in doubt.
    if (result.guesses.front().format.layout->values == Values::real && result.guesses.front().offset != 0)
        result.sure = false;
    // A stack changes a sure answer; in doubt, it is not worth the look.
    if (result.sure)
        find_frames(result, bytes, origin, start, looked, rows);
    return result;
}

}  // namespace

ProbeResult probe_bytes(std::span<const std::uint8_t> file, const ProbeKnown& known)
{
    const ByteRange range = probe_range(file.size(), known);
    const ByteRange head = probe_head_range(file.size(), known);
    return probe(file.subspan(static_cast<std::size_t>(range.start), range.size), file.size(), known,
                 file.subspan(0, head.size));
}

ByteRange probe_head_range(std::uint64_t length, const ProbeKnown& known)
{
    const ByteRange window = probe_range(length, known);
    if (known.offset || known.stride != 0 || known.height != 0 || window.start == 0)
        return {};
    return {0, static_cast<std::size_t>(std::min<std::uint64_t>(length, probe_head_bytes))};
}

std::size_t probe_file_bytes(std::uint64_t length, const ProbeKnown& known)
{
    return probe_range(length, known).size + probe_head_range(length, known).size;
}

bool probe_file(int fd, std::uint64_t length, const ProbeKnown& known, std::span<std::uint8_t> buffer,
                ProbeResult& result, int& error)
{
    const ByteRange range = probe_range(length, known);
    // The file's first bytes too, where a header of a row or more ends.
    const ByteRange head_range = probe_head_range(length, known);
    if (buffer.size() < range.size + head_range.size) {
        error = EINVAL;
        return false;
    }
    // Not zero-filled: only the bytes read are looked at.
    std::uint8_t* const bytes = buffer.data();
    std::uint8_t* const head = bytes + range.size;
    const ssize_t done = read_fully(fd, bytes, range.size, range.start);
    const ssize_t head_done = done < 0 ? -1 : read_fully(fd, head, head_range.size, head_range.start);
    if (done < 0 || head_done < 0) {
        error = errno;
        return false;
    }
    result = probe({bytes, static_cast<std::size_t>(done)}, length, known, {head, static_cast<std::size_t>(head_done)});
    return true;
}

bool probe_file(int fd, std::uint64_t length, const ProbeKnown& known, ProbeResult& result, int& error)
{
    const std::size_t size = probe_file_bytes(length, known);
    const ReadBuffer buffer = new_read_buffer(size);
    if (!buffer && size != 0) {
        error = ENOMEM;
        return false;
    }
    return probe_file(fd, length, known, {buffer.get(), size}, result, error);
}

}  // namespace conversion
