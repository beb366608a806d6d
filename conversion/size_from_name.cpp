// SPDX-License-Identifier: MIT
#include "size_from_name.h"

#include "bmp.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace conversion {

namespace {

bool ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Unicode's letters and digits, read as UTF-8 whatever the user's locale, so
// that a name tells every user the same size.
locale_t utf8_locale()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return utf8;
}

// For each byte offset of `name` where a character ends, whether that
// character is a letter or a digit (1) or not (0); 2 inside a character.
// Whole characters are decoded, so a stray continuation byte is a character
// of its own; a byte that is not UTF-8 counts as a letter.
std::vector<char> letter_or_digit_ending_at(std::string_view name)
{
    constexpr char inside = 2;
    std::vector<char> ends(name.size() + 1, inside);
    const locale_t utf8 = utf8_locale();
    const locale_t previous = utf8 != locale_t{} ? uselocale(utf8) : locale_t{};
    std::mbstate_t state{};
    for (std::size_t at = 0; at < name.size();) {
        wchar_t code = 0;
        const std::size_t length = std::mbrtowc(&code, name.data() + at, name.size() - at, &state);
        bool word = true;  // a byte that is not UTF-8
        std::size_t step = 1;
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            state = {};
        } else {
            step = std::max<std::size_t>(length, 1);  // 0: a null character, one byte
            word = utf8 == locale_t{} || iswalnum_l(static_cast<wint_t>(code), utf8) != 0;
        }
        at += step;
        ends[at] = static_cast<char>(word);
    }
    if (previous != locale_t{})
        uselocale(previous);
    return ends;
}

std::optional<std::size_t> side(std::string_view digits)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value < 1 || value > max_side)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<ImageSize> size_from_name(std::string_view path)
{
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::vector<char> ends = letter_or_digit_ending_at(name);
    // Whether the character ending at `end` or beginning there keeps a size
    // beside it from counting. Digits and 'x' are whole characters, so a
    // size's edges are character edges.
    const auto letter_or_digit_before = [&ends](std::size_t end) { return end > 0 && ends[end] == 1; };
    const auto letter_or_digit_after = [&name, &ends](std::size_t begin) {
        std::size_t end = begin + 1;
        while (end < name.size() && ends[end] == 2)
            ++end;
        return begin < name.size() && ends[end] == 1;
    };
    // From the end, so the first one found is the last in the name. Sizes
    // that count cannot overlap: each is fenced off by its neighbours.
    for (std::size_t x = name.size(); x-- > 0;) {
        if (name[x] != 'x' && name[x] != 'X')
            continue;
        std::size_t begin = x;
        while (begin > 0 && ascii_digit(name[begin - 1]))
            --begin;
        std::size_t end = x + 1;
        while (end < name.size() && ascii_digit(name[end]))
            ++end;
        if (begin == x || end == x + 1 || letter_or_digit_before(begin) || letter_or_digit_after(end))
            continue;
        const auto width = side(name.substr(begin, x - begin));
        const auto height = side(name.substr(x + 1, end - x - 1));
        if (!width || !height)
            return std::nullopt;
        return ImageSize{*width, *height};
    }
    return std::nullopt;
}

std::optional<ImageSize> square_size(std::uint64_t length, std::uint64_t offset, const SampleFormat& format)
{
    if (length <= offset)
        return std::nullopt;
    const std::uint64_t bytes = length - offset;
    // A packed row rounds up to whole groups: the side is near the square
    // root of the pixels a byte count holds on average, and a few either
    // side are tried.
    constexpr std::size_t probe = 4096;
    const double per_pixel = static_cast<double>(format.row_bytes(probe)) / probe;
    const auto near = std::llround(std::sqrt(static_cast<double>(bytes) / per_pixel));
    for (long long side = std::max(near - 2, 1LL); side <= std::min(near + 2, static_cast<long long>(max_side)); ++side) {
        const auto n = static_cast<std::uint64_t>(side);
        if (n * format.row_bytes(n) == bytes)
            return ImageSize{n, n};
    }
    return std::nullopt;
}

}  // namespace conversion
