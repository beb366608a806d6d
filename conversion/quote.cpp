// SPDX-License-Identifier: MIT
#include "quote.h"

#include <array>
#include <cstdint>

namespace conversion {

namespace {

// Characters the shell takes literally anywhere in a word.
bool shell_safe(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:@_]").find(c) != std::string_view::npos;
}

// Printable ASCII that needs quoting, as opposed to an escape.
bool ascii_printable(char c)
{
    return c >= 0x20 && c < 0x7F;
}

// The length of the valid, printable UTF-8 character at the start of `text`,
// or 0. Line separators and the marks that reorder text on screen count as
// unprintable: they could make a message read otherwise than it is.
std::size_t printable_utf8(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3FU);
    }
    constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;  // overlong, beyond Unicode, or a surrogate
    const bool unprintable = code < 0xA0 || code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
                             (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
    return unprintable ? 0 : length;
}

void append_escape(std::string& out, std::uint8_t byte)
{
    switch (byte) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default:
        out += '\\';
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
}

std::string quoted(std::string_view name, bool always)
{
    bool bare = !name.empty();
    bool escapes = false;
    bool single_quote = false;
    bool special_in_double_quotes = false;
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (const std::size_t length = static_cast<std::uint8_t>(c) >= 0x80 ? printable_utf8(name.substr(i)) : 0) {
            i += length;
            continue;
        }
        if (!shell_safe(c))
            bare = false;
        if (!ascii_printable(c))
            escapes = true;
        single_quote = single_quote || c == '\'';
        special_in_double_quotes = special_in_double_quotes || std::string_view("\"$`\\!").find(c) != std::string_view::npos;
        ++i;
    }
    if (bare && !always)
        return std::string(name);
    if (single_quote && !escapes && !special_in_double_quotes)
        return std::string(1, '"').append(name).append(1, '"');

    std::string out;
    bool in_quotes = false;
    bool in_escape = false;
    const auto enter = [&](bool quotes) {
        if (in_quotes && !quotes) {
            out += '\'';
            in_quotes = false;
        }
        if (in_escape && quotes) {
            out += '\'';
            in_escape = false;
        }
        if (quotes && !in_quotes) {
            out += '\'';
            in_quotes = true;
        }
        if (!quotes && !in_escape) {
            out += "$'";
            in_escape = true;
        }
    };
    if (name.empty())
        return "''";
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<std::uint8_t>(name[i]);
        std::size_t length = byte >= 0x80 ? printable_utf8(name.substr(i)) : (ascii_printable(name[i]) ? 1 : 0);
        if (length == 0) {
            enter(false);
            append_escape(out, byte);
            ++i;
        } else if (name[i] == '\'') {
            // Closes the quotes, adds an escaped quote, and reopens them: '\''
            enter(true);
            out += "'\\''";
            ++i;
        } else {
            enter(true);
            out.append(name.substr(i, length));
            i += length;
        }
    }
    if (in_quotes || in_escape)
        out += '\'';
    return out;
}

}  // namespace

std::string quote(std::string_view name)
{
    return quoted(name, false);
}

std::string quote_always(std::string_view name)
{
    return quoted(name, true);
}

}  // namespace conversion
