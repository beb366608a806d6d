// SPDX-License-Identifier: MIT
#include "size_from_name.h"

#include "bmp.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cwctype>

namespace conversion {

namespace {

bool ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool ascii_letter_or_digit(char c)
{
    return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The code point of the valid UTF-8 character that fills text[from, to), if
// it is one.
std::optional<char32_t> utf8_character(std::string_view text, std::size_t from, std::size_t to)
{
    const auto lead = static_cast<unsigned char>(text[from]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || to - from != length || lead > 0xF4)
        return std::nullopt;
    char32_t code = lead & (0x7FU >> length);
    for (std::size_t i = from + 1; i < to; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0U) != 0x80)
            return std::nullopt;
        code = (code << 6U) | (byte & 0x3FU);
    }
    constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return code;
}

// Unicode's letters and digits, whatever the user's locale, so that a name
// tells every user the same size.
bool unicode_letter_or_digit(char32_t code)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return utf8 == locale_t{} || iswalnum_l(static_cast<wint_t>(code), utf8) != 0;
}

bool is_continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80;
}

// Whether the character of `name` that ends just before `end` (or begins at
// `end`, with `after`) keeps a size beside it from counting.
bool glued(std::string_view name, std::size_t end, bool after)
{
    std::size_t from = end;
    std::size_t to = end;
    if (after) {
        if (end == name.size())
            return false;
        while (++to < name.size() && to - from < 4 && is_continuation(name[to])) {
        }
    } else {
        if (end == 0)
            return false;
        while (--from > 0 && end - from < 4 && is_continuation(name[from])) {
        }
    }
    if (static_cast<unsigned char>(name[from]) < 0x80)
        return ascii_letter_or_digit(name[from]);
    const std::optional<char32_t> code = utf8_character(name, from, to);
    return !code || unicode_letter_or_digit(*code);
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
        if (begin == x || end == x + 1 || glued(name, begin, false) || glued(name, end, true))
            continue;
        const auto width = side(name.substr(begin, x - begin));
        const auto height = side(name.substr(x + 1, end - x - 1));
        if (!width || !height)
            return std::nullopt;
        return ImageSize{*width, *height};
    }
    return std::nullopt;
}

std::optional<ImageSize> square_size(std::uint64_t length, std::uint64_t offset, std::size_t bytes_per_pixel)
{
    if (length <= offset || (length - offset) % bytes_per_pixel != 0)
        return std::nullopt;
    const std::uint64_t pixels = (length - offset) / bytes_per_pixel;
    if (pixels > std::uint64_t{max_side} * max_side)
        return std::nullopt;
    const auto side = static_cast<std::uint64_t>(std::lround(std::sqrt(static_cast<double>(pixels))));
    if (side * side != pixels)
        return std::nullopt;
    return ImageSize{side, side};
}

}  // namespace conversion
