// SPDX-License-Identifier: MIT
#include "probe.h"

#include "bmp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unistd.h>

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

// The samples of the window, read in place as `format` says.
class SampleView {
public:
    SampleView(std::span<const std::uint8_t> bytes, const SampleFormat& format)
        : bytes_(bytes), format_(format), count_(bytes.size() / sample_bytes(format)),
          high_(format.order == ByteOrder::little ? 1 : 0),
          mask_(format.bits >= 16 ? 0xFFFFU : (1U << static_cast<unsigned>(format.bits)) - 1)
    {
    }

    [[nodiscard]] std::size_t size() const { return count_; }

    [[nodiscard]] unsigned at(std::size_t i) const
    {
        if (format_.encoding == Encoding::byte)
            return bytes_[i];
        // Only the low bits count, as the converter reads them.
        return (unsigned{bytes_[2 * i + high_]} << 8U | bytes_[2 * i + 1 - high_]) & mask_;
    }

    // The sum of |s[i] - s[i + lag]| for i from `start` on, `count` of them
    // (at most 65536, so that the sum fits 32 bits and the loop vectorises).
    [[nodiscard]] std::uint32_t difference_sum(std::size_t start, std::size_t lag, std::size_t count) const
    {
        std::uint32_t sum = 0;
        if (format_.encoding == Encoding::byte) {
            const std::uint8_t* here = bytes_.data() + start;
            const std::uint8_t* there = here + lag;
            for (std::size_t i = 0; i < count; ++i)
                sum += static_cast<unsigned>(std::abs(int{here[i]} - int{there[i]}));
            return sum;
        }
        for (std::size_t i = start; i < start + count; ++i)
            sum += static_cast<unsigned>(std::abs(static_cast<int>(at(i)) - static_cast<int>(at(i + lag))));
        return sum;
    }

private:
    std::span<const std::uint8_t> bytes_;
    SampleFormat format_;
    std::size_t count_;
    std::size_t high_;
    unsigned mask_;
};

// The mean difference between each sample and the one `lag` later, over
// blocks of samples spread across the window, kept once worked out: the
// scoring asks for the same lags again and again.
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
        const auto [entry, added] = known_.try_emplace(lag, 0.0);
        if (added)
            entry->second = work_out(samples, lag);
        return entry->second;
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
    std::unordered_map<std::size_t, double> known_;
};

// The shallowest dip that can be sure (with a strong seam, strong_seam_dip);
// and the shallowest that counts at all: as a rival, and to be judged further.
constexpr double deepest_sure_dip = 0.6;
constexpr double strong_seam_dip = 0.85;
constexpr double shallowest_dip = 0.85;
// How much more neighbours must differ across a row's end than within a
// row for a seam, and for a strong one; and how little, for rows whose ends
// lie in a flat background and tell nothing.
constexpr double seam_needed = 1.25;
constexpr double strong_seam = 2.0;
constexpr double flat_ends = 0.1;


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
    double rival_dip = 1.0;      // best dip of the other widths that are not its multiples
    double sharpness = 1.0;      // difference a row apart / least difference a row and a pixel apart
    double seam = 1.0;           // difference across a row's end / difference between neighbours in a row
    std::size_t rows = 0;        // row ends the seam was measured on
    double near_seam = 0.0;      // the strongest seam of the widths a few pixels off
    double row_to_pixel = 1.0;   // difference a row apart / difference a pixel apart
    double copied = 0.0;         // share of the rows with detail that the next row repeats
    bool container_clear = false;  // the bytes clearly tell the sample size and byte order
};

// The score of a guess: lower is better. The rows of a picture line up, so
// the difference a row apart dips far below its neighbours'; and a width
// whose rows' ends show no seam (nor lie in a flat background) ranks behind.
double score(const Evidence& evidence)
{
    if (!evidence.measurable)
        return 2.0 + evidence.dip;
    const bool seam_or_flat = evidence.seam >= seam_needed || evidence.seam <= flat_ends;
    return seam_or_flat ? evidence.dip : evidence.dip + 0.5;
}

// How far from 1 the ratio of the differences two rows and one row apart
// must be: 3 % with all the pairs compared, more with fewer, as the noise of
// a mean grows with one over the root of its count.
double repeat_margin(std::size_t pairs)
{
    return 0.03 * std::sqrt(static_cast<double>(compared_pairs) / static_cast<double>(std::max<std::size_t>(pairs, 1)));
}

// Sure only when everything points one way (docs/probe.md tells why each):
// - the sample size and byte order plain from the bytes;
// - no other width but its multiples dipping as well, below 0.85;
// - rows two apart differing at least repeat_margin more or less than rows
//   one apart, where a repeating pattern makes them alike;
// - detail: the differences off the row half a level or more, and a row
//   apart at least a tenth of those a pixel apart;
// - at least 7 row ends looked at, no more than 60 % of the rows with detail
//   repeated by the next row;
// - a seam at the rows' ends, at least 1.5 times as strong as any width a
//   few pixels off has; or rows whose ends lie in a flat background, which
//   tell nothing: then, as before there was a seam, the dip must be lower
//   than a pixel either side of it;
// - a dip deep enough for the samples compared and the seam: below 0.6 with
//   2048 pairs or more and 0.45 with 512 or more, or, with a strong seam,
//   0.85 and 0.7, down to 128 pairs.
bool sure_of(const Evidence& evidence)
{
    if (!evidence.measurable || !evidence.container_clear || evidence.rival_dip < shallowest_dip ||
        std::abs(evidence.repeat - 1.0) < repeat_margin(evidence.pairs) || evidence.contrast < 0.5 || evidence.row_to_pixel < 0.1 ||
        evidence.rows < 7 || evidence.copied > 0.6)
        return false;
    const bool many = evidence.pairs >= compared_pairs / 2;
    if (evidence.seam <= flat_ends)
        return evidence.pairs >= 512 && evidence.dip <= (many ? deepest_sure_dip : 0.45) && evidence.sharpness <= 0.97;
    if (evidence.seam < seam_needed || (evidence.near_seam >= seam_needed && evidence.near_seam * 1.5 > evidence.seam))
        return false;
    const bool strong = evidence.seam >= strong_seam;
    if (evidence.pairs < (strong ? 128U : 512U))
        return false;
    const double deep_enough = many ? (strong ? strong_seam_dip : deepest_sure_dip) : (strong ? 0.7 : 0.45);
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
};

ContainerEvidence tell_container(std::span<const std::uint8_t> bytes)
{
    ContainerEvidence result;
    const std::size_t n = bytes.size() & ~std::size_t{1};
    if (n < 8)
        return result;
    std::uint64_t next = 0;
    std::array<std::uint64_t, 2> same_byte{};  // even and odd bytes to the next of their parity
    // Blocks spread over the window: as telling as all of it, and quicker.
    constexpr std::size_t blocks = 16;
    constexpr std::size_t block_bytes = 4096;
    const std::size_t length = std::min(block_bytes, n - 2);
    const std::size_t count = std::min(blocks, (n - 2) / length);
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t start = count == 1 ? 0 : ((n - 2 - length) * b / (count - 1)) & ~std::size_t{1};
        for (std::size_t i = start; i < start + length; i += 2) {
            const int even = bytes[i];
            const int odd = bytes[i + 1];
            next += static_cast<std::uint64_t>(std::abs(even - odd) + std::abs(odd - int{bytes[i + 2]}));
            same_byte[0] += static_cast<std::uint64_t>(std::abs(even - int{bytes[i + 2]}));
            same_byte[1] += static_cast<std::uint64_t>(std::abs(odd - int{bytes[i + 3]}));
        }
    }
    const std::uint64_t second = same_byte[0] + same_byte[1];
    const auto smooth = static_cast<double>(std::min(same_byte[0], same_byte[1]));
    const auto rough = static_cast<double>(std::max(same_byte[0], same_byte[1]));
    // In a little-endian word the high byte is the odd one.
    result.order = same_byte[1] <= same_byte[0] ? ByteOrder::little : ByteOrder::big;
    if (next == 0)
        return result;  // constant: nothing to tell
    const double second_to_next = static_cast<double>(second) / static_cast<double>(next);
    const double parity = rough / std::max(smooth, 1.0);
    result.two_bytes = second_to_next < 1.0;
    result.clear = result.two_bytes ? second_to_next <= 0.9 && parity >= 2.5 : second_to_next >= 1.15 && parity <= 1.5;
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
class Reading {
public:
    Reading(std::span<const std::uint8_t> bytes, std::uint64_t origin, const SampleFormat& format,
            bool container_clear)
        : format_(format), samples_(bytes, format), origin_(origin), profile_(compared_pairs / 64, 64),
          coarse_(4, 64), container_clear_(container_clear)
    {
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
        if (evidence.dip > shallowest_dip)
            return evidence;  // never sure nor close: the rest need not be looked at
        const double beside = std::min(profile_.difference(samples_, width - 1), profile_.difference(samples_, width + 1));
        evidence.sharpness = beside > 0.0 ? row / beside : 1.0;
        const double two_rows = profile_.difference(samples_, 2 * width);
        evidence.repeat = std::isnan(two_rows) ? 1.0 : row > 0.0 ? two_rows / row : 1.0;
        measure_seam(width, offset, evidence);
        return evidence;
    }

    // Lags where the rows seem to line up, from a quick look at every lag
    // from `least` to `most`: the deepest dip, and the first about as deep (a
    // picture dips at each multiple of its width too).
    std::vector<std::size_t> dips(std::size_t least, std::size_t most)
    {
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
        // A picture whose edges slant dips lowest a pixel or two off its
        // width: the lags beside the bottom are judged too, and the seam
        // at the rows' ends tells them apart.
        std::vector<std::size_t> found;
        for (const std::size_t bottom : bottoms)
            for (std::size_t lag = std::max(bottom, least + 2) - 2; lag <= bottom + 2; ++lag)
                found.push_back(lag);
        return found;
    }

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
        std::size_t copied = 0;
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
            copied += !flat && same ? 1 : 0;
        }
        const double across_mean = static_cast<double>(across) / static_cast<double>(counted);
        const double within_mean = static_cast<double>(within) / static_cast<double>(8 * counted);
        evidence.rows = counted;
        evidence.copied = detailed > 0 ? static_cast<double>(copied) / static_cast<double>(detailed) : 0.0;
        evidence.seam = within_mean > 0.0 ? across_mean / within_mean : 1.0;
    }

    [[nodiscard]] unsigned difference(std::size_t a, std::size_t b) const
    {
        return static_cast<unsigned>(std::abs(static_cast<int>(samples_.at(a)) - static_cast<int>(samples_.at(b))));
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
    return guess;
}

// The widths worth judging for `reading`: the known one; or those that the
// length fits with no bytes left over; or, when none of those is sure, the
// ones where the rows seem to line up, with the bytes left over as a header.
std::vector<std::size_t> widths_to_judge(Reading& reading, std::uint64_t length, const ProbeKnown& known,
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
        if (format.encoding == Encoding::word && format.bits == bits && format.order == order)
            return format;
    }
    return *format_named("gray16le");  // not reached: every depth the probe tells is named
}

std::vector<std::pair<SampleFormat, bool>> formats_to_read(const ContainerEvidence& container, const ProbeKnown& known)
{
    const SampleFormat eight = *format_named("gray");
    const SampleFormat words = word_format(16, known.order.value_or(container.order));
    if (known.format)
        return {{*known.format, true}};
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
class Guesses {
public:
    Guesses(std::span<const std::uint8_t> bytes, std::uint64_t length, const ProbeKnown& known)
        : bytes_(bytes), length_(length), known_(known)
    {
        const auto formats = formats_to_read(tell_container(bytes), known);
        readings_.reserve(formats.size());
        const std::uint64_t origin = probe_range(length, known).start;
        for (const auto& [format, plain] : formats)
            readings_.emplace_back(bytes, origin, format, plain);
    }

    // Judges the widths of each reading (see widths_to_judge), then ranks all.
    void judge_widths(bool header_search)
    {
        for (std::size_t r = 0; r < readings_.size(); ++r)
            for (const std::size_t width : widths_to_judge(readings_[r], length_, known_, header_search)) {
                const std::optional<ProbeGuess> guess = fit(width, readings_[r].format(), length_, known_);
                if (guess && !judged(*guess))
                    candidates_.push_back({*guess, readings_[r].judge(width, guess->offset), r});
            }
        rank();
        judge_fractions();
    }

    [[nodiscard]] bool sure() const { return !candidates_.empty() && sure_of(candidates_.front().evidence); }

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
            if (guess.format.encoding == Encoding::word && !known_.format)
                guess.format = word_format(bits_for(bytes_, probe_range(length_, known_).start, guess),
                                           guess.format.order);
            result.guesses.push_back(guess);
            if (i > 0 && score(candidates_[i].evidence) <= best + 0.1)
                ++result.close;
        }
        return result;
    }

private:
    // Whether `guess` was judged already.
    [[nodiscard]] bool judged(const ProbeGuess& guess) const
    {
        return std::any_of(candidates_.begin(), candidates_.end(),
                           [&](const Candidate& c) { return c.guess == guess; });
    }

    // A picture dips at every multiple of its width, so the best width may
    // be a multiple of the true one: its halves, thirds... are judged too,
    // and one that dips as well leaves the best in doubt (as its rival).
    void judge_fractions()
    {
        if (candidates_.empty() || known_.width != 0 || known_.height != 0 || known_.stride != 0)
            return;
        const Candidate best = candidates_.front();
        for (std::size_t parts = 2; parts <= 8; ++parts) {
            const std::size_t width = best.guess.width / parts;
            if (best.guess.width % parts != 0)
                continue;
            const std::optional<ProbeGuess> guess = fit(width, readings_[best.reading].format(), length_, known_);
            if (guess && !judged(*guess))
                candidates_.push_back({*guess, readings_[best.reading].judge(width, guess->offset), best.reading});
        }
        rank();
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
            candidate.evidence.rival_dip = 1.0;
            candidate.evidence.near_seam = 0.0;
            for (const auto& other : candidates_) {
                if (other.reading != candidate.reading || !other.evidence.measurable)
                    continue;
                if (!near_multiple(other.guess.width, candidate.guess.width))
                    candidate.evidence.rival_dip = std::min(candidate.evidence.rival_dip, other.evidence.dip);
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
        // width: of the widths a few pixels apart, the strongest seam is first.
        const Candidate top = candidates_.front();
        bring_forward(
            [&top](const Candidate& c) {
                return near(c, top) && c.evidence.measurable && c.evidence.dip <= shallowest_dip &&
                       c.evidence.seam >= seam_needed && c.evidence.seam > top.evidence.seam;
            },
            [](const Candidate& a, const Candidate& b) { return a.evidence.seam > b.evidence.seam; });
        // A picture dips, and has a seam, at each multiple of its width too:
        // when the best has a seam, the narrowest of its fractions that
        // dips about as deep and has a seam too is first.
        const Candidate best = candidates_.front();
        if (best.evidence.seam < seam_needed)
            return;
        bring_forward(
            [&best](const Candidate& c) {
                return c.reading == best.reading && best.guess.width % c.guess.width == 0 && c.evidence.measurable &&
                       c.evidence.seam >= seam_needed && c.evidence.dip <= best.evidence.dip * 1.2;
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
    std::uint64_t length_;
    const ProbeKnown& known_;
    std::vector<Reading> readings_;
    std::vector<Candidate> candidates_;
};

}  // namespace

bool probe_reads(const SampleFormat& format)
{
    return format.encoding == Encoding::byte || format.encoding == Encoding::word;
}

std::string probe_options(const ProbeGuess& guess)
{
    std::string text = "-s " + std::to_string(guess.width) + "x" + std::to_string(guess.height) +
                       " --format=" + std::string(format_name(guess.format));
    if (guess.offset != 0)
        text += " --offset=" + std::to_string(guess.offset);
    return text;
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

ProbeResult probe(std::span<const std::uint8_t> bytes, std::uint64_t length, const ProbeKnown& known)
{
    if (known.format && !probe_reads(*known.format))
        return {};
    Guesses guesses(bytes, length, known);
    guesses.judge_widths(false);
    // With the offset known there is no header to find.
    const bool free_size = known.width == 0 && known.height == 0 && known.stride == 0 && !known.offset;
    if (free_size && !guesses.sure())
        guesses.judge_widths(true);
    return guesses.result();
}

bool probe_file(int fd, std::uint64_t length, const ProbeKnown& known, ProbeResult& result, int& error)
{
    const ByteRange range = probe_range(length, known);
    // Not zero-filled: only the bytes read are looked at.
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[range.size]);  // NOLINT(modernize-avoid-c-arrays)
    std::size_t done = 0;
    while (done < range.size) {
        const ssize_t got = pread(fd, bytes.get() + done, range.size - done, static_cast<off_t>(range.start + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    result = probe({bytes.get(), done}, length, known);
    return true;
}

}  // namespace conversion
