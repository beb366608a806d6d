// SPDX-License-Identifier: MIT
#include "quote.h"

#include <array>
#include <cstdint>
#include <cwchar>
#include <cwctype>

namespace conversion {

namespace {

// Characters the shell takes literally anywhere in a word.
bool shell_safe(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:@_]").find(c) != std::string_view::npos;
}

// Marks that reorder text on screen, and line separators: printable to the
// C library, but they could make a message read otherwise than it is.
bool reorders_text(wchar_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// The length of the printable character at the start of `text`, as the
// locale's encoding and iswprint say, or 0 for a byte to escape.
std::size_t printable_length(std::string_view text)
{
    const auto lead = static_cast<std::uint8_t>(text.front());
    if (lead < 0x80)
        return lead >= 0x20 && lead < 0x7F ? 1 : 0;
    std::mbstate_t state{};
    wchar_t code = 0;
    const std::size_t length = std::mbrtowc(&code, text.data(), text.size(), &state);
    if (length == 0 || length > text.size() || std::iswprint(static_cast<wint_t>(code)) == 0 || reorders_text(code))
        return 0;
    return length;
}

// What a name needs, read once through it.
struct Needs {
    bool quotes = false;         // some character is not shell_safe
    bool escapes = false;        // some byte must be written as $'\NNN'
    bool single_quote = false;   // a ' is in it
    bool double_special = false;  // a character that double quotes would not keep
};

Needs needs_of(std::string_view name)
{
    Needs needs;
    needs.quotes = name.empty();
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        const std::size_t length = printable_length(name.substr(i));
        const bool ascii = static_cast<std::uint8_t>(c) < 0x80;
        // Printable non-ASCII text stays bare.
        needs.escapes = needs.escapes || length == 0;
        needs.quotes = needs.quotes || length == 0 || (ascii && !shell_safe(c));
        needs.single_quote = needs.single_quote || c == '\'';
        needs.double_special = needs.double_special || std::string_view("\"$`\\!").find(c) != std::string_view::npos;
        i += length == 0 ? 1 : length;
    }
    return needs;
}

void append_escape(std::string& out, std::uint8_t byte)
{
    constexpr std::string_view letters = "abtnvfr";  // \a is 7, \r is 13
    if (byte >= '\a' && byte <= '\r') {
        out += '\\';
        out += letters[byte - '\a'];
        return;
    }
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// Builds 'quoted' runs and $'\escaped' runs, switching between them.
class ShellWord {
public:
    void quoted(std::string_view text)
    {
        enter(true);
        out_ += text;
    }
    void single_quote()
    {
        // Closes the quotes, adds an escaped quote, and reopens them: '\''
        enter(true);
        out_ += "'\\''";
    }
    void escaped(std::uint8_t byte)
    {
        enter(false);
        append_escape(out_, byte);
    }
    std::string finish()
    {
        if (open_)
            out_ += '\'';
        return std::move(out_);
    }

private:
    void enter(bool quotes)
    {
        if (open_ && in_quotes_ == quotes)
            return;
        if (open_)
            out_ += '\'';
        out_ += quotes ? "'" : "$'";
        open_ = true;
        in_quotes_ = quotes;
    }

    std::string out_;
    bool open_ = false;
    bool in_quotes_ = false;
};

std::string quoted(std::string_view name, bool always)
{
    const Needs needs = needs_of(name);
    if (!needs.quotes && !always)
        return std::string(name);
    if (name.empty())
        return "''";
    if (needs.single_quote && !needs.escapes && !needs.double_special)
        return std::string(1, '"').append(name).append(1, '"');
    ShellWord word;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = printable_length(name.substr(i));
        if (length == 0)
            word.escaped(static_cast<std::uint8_t>(name[i]));
        else if (name[i] == '\'')
            word.single_quote();
        else
            word.quoted(name.substr(i, length));
        i += length == 0 ? 1 : length;
    }
    return word.finish();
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
