// SPDX-License-Identifier: MIT
#include "layout.h"

#include "vcl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace toolkit {

namespace {

[[noreturn]] void malformed(int line, const std::string& what)
{
    throw Exception("Layout line " + std::to_string(line) + ": " + what);
}

// Raised when a property is read, after parsing is over, so the line comes from the one stored in
// the property.
[[noreturn]] void wrong_kind(const LayoutProperty& property, const char* expected)
{
    throw Exception("Layout line " + std::to_string(property.line) + ": " + property.name +
                    " must be " + expected);
}

std::string_view trim(std::string_view text)
{
    // The cast matters: std::isspace is undefined for a negative char, which a byte of non-ASCII
    // text can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Dots are allowed so that a property such as Font.Style counts as one name. A leading digit is
// refused, as is empty text, which lets callers use this check for missing names too.
bool is_identifier(std::string_view text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())))
        return false;
    return std::ranges::all_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
    });
}

// 'text', with '' standing for one quote.
std::string parse_string(std::string_view value, int line)
{
    std::string text;
    // Starts at 1 to skip the opening quote, which parse_value has already seen. For 'it''s' the
    // quote at index 3 is followed by another, so one quote is added and both are passed; the
    // quote at index 6 is the last character and ends the string as it's.
    for (std::size_t i = 1;; ++i) {
        if (i >= value.size())
            malformed(line, "unterminated string");
        if (value[i] != '\'') {
            text += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == '\'') {
            text += '\'';
            ++i;
        } else if (i + 1 != value.size()) {
            malformed(line, "text after the closing quote");
        } else {
            return text;
        }
    }
}

// [name, name, ...], possibly empty.
std::vector<std::string> parse_set(std::string_view value, int line)
{
    // A lone [ fails here as well, since its last character is the bracket itself; the substr
    // below can therefore count on at least two characters.
    if (value.back() != ']')
        malformed(line, "unterminated set");
    std::vector<std::string> names;
    std::string_view items = value.substr(1, value.size() - 2);
    while (!trim(items).empty()) {
        const auto comma = items.find(',');
        // Without a comma the position is npos, and substr takes all that is left. An empty item
        // before a comma, as in [a,,b], is no identifier and is refused; a comma just before the
        // closing bracket ends the loop quietly.
        const std::string_view item = trim(items.substr(0, comma));
        if (!is_identifier(item))
            malformed(line, std::string("'").append(item).append("' is not a set member"));
        names.emplace_back(item);
        items = comma == std::string_view::npos ? std::string_view{} : items.substr(comma + 1);
    }
    return names;
}

long parse_number(std::string_view value, int line)
{
    long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The end check refuses trailing characters, as in 12px, where from_chars succeeds but stops
    // after 12. A lone minus sign or a number too large for long sets the error.
    if (error != std::errc{} || end != value.data() + value.size())
        malformed(line, "'" + std::string(value) + "' is not a whole number");
    return number;
}

// The value's kind shows in its first character: a quote, a bracket, a digit
// or minus sign, or else a name.
void parse_value(LayoutProperty& property, std::string_view value, int line)
{
    // The value must not be empty, for front() reads its first character; parse_property checks
    // that beforehand.
    if (value.front() == '\'') {
        property.kind = LayoutProperty::Kind::string;
        property.text = parse_string(value, line);
    } else if (value.front() == '[') {
        property.kind = LayoutProperty::Kind::set;
        property.names = parse_set(value, line);
    } else if (value.front() == '-' || std::isdigit(static_cast<unsigned char>(value.front()))) {
        property.kind = LayoutProperty::Kind::number;
        property.number = parse_number(value, line);
        property.text = std::string(value);
    } else {
        property.kind = LayoutProperty::Kind::name;
        if (!is_identifier(value))
            malformed(line, "'" + std::string(value) + "' is not a value");
        property.text = std::string(value);
    }
}

LayoutProperty parse_property(std::string_view line_text, int line)
{
    // Splits at the first equals sign, so a quoted value may hold more of them: Caption = 'a=b'
    // gives a=b.
    const auto equals = line_text.find('=');
    if (equals == std::string_view::npos)
        malformed(line, "expected 'Name = value', 'object Name: Class' or 'end'");
    LayoutProperty property;
    property.name = std::string(trim(line_text.substr(0, equals)));
    property.line = line;
    if (!is_identifier(property.name))
        malformed(line, "'" + property.name + "' is not a property name");

    const std::string_view value = trim(line_text.substr(equals + 1));
    if (value.empty())
        malformed(line, property.name + " has no value");
    parse_value(property, value, line);
    return property;
}

// "object Name: Class", without its properties and children yet.
LayoutObject parse_object_header(std::string_view line_text, int line)
{
    // Skips the seven characters of "object ", which parse_layout has matched before calling.
    const std::string_view header = line_text.substr(7);
    const auto colon = header.find(':');
    LayoutObject object;
    object.name = std::string(trim(header.substr(0, colon)));
    // With no colon the class name stays empty, and the identifier check below turns that into the
    // error.
    object.class_name = colon == std::string_view::npos ? std::string() : std::string(trim(header.substr(colon + 1)));
    object.line = line;
    if (!is_identifier(object.name) || !is_identifier(object.class_name))
        malformed(line, "expected 'object Name: Class'");
    return object;
}

// 'end': the innermost open object is complete, a child of the one around
// it, or the root.
void close_object(std::vector<LayoutObject>& open, std::optional<LayoutObject>& root, int line)
{
    if (open.empty())
        malformed(line, "'end' without an object");
    // Moved out before pop_back, which destroys the element. A child joins its parent only here,
    // when complete, so siblings keep the order of the file.
    LayoutObject done = std::move(open.back());
    open.pop_back();
    if (open.empty())
        root = std::move(done);
    else
        open.back().children.push_back(std::move(done));
}

}  // namespace

int LayoutProperty::as_int() const
{
    if (kind != Kind::number)
        wrong_kind(*this, "a whole number");
    return static_cast<int>(number);
}

const std::string& LayoutProperty::as_string() const
{
    if (kind != Kind::string)
        wrong_kind(*this, "a quoted string");
    return text;
}

const std::string& LayoutProperty::as_name() const
{
    if (kind != Kind::name)
        wrong_kind(*this, "a name");
    return text;
}

bool LayoutProperty::as_bool() const
{
    // The kind is checked too, so a quoted 'True' is refused; the comparison is case-sensitive.
    if (kind == Kind::name && text == "True")
        return true;
    if (kind == Kind::name && text == "False")
        return false;
    wrong_kind(*this, "True or False");
}

const std::vector<std::string>& LayoutProperty::as_set() const
{
    if (kind != Kind::set)
        wrong_kind(*this, "a set such as [] or [fsBold]");
    return names;
}

// Reads line by line, with the open objects as a stack: a header pushes, a property goes to the
// top one, and 'end' pops it into its parent or makes it the root.
LayoutObject parse_layout(std::string_view text)
{
    std::vector<LayoutObject> open;  // the objects not yet closed by 'end'
    std::optional<LayoutObject> root;
    int line = 0;
    while (!text.empty()) {
        // Counted before blank lines and comments are skipped, so that errors give the line as an
        // editor shows it.
        ++line;
        const auto newline = text.find('\n');
        // Trimming drops the indentation and also the carriage return of a Windows line ending.
        const std::string_view line_text = trim(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line_text.empty() || line_text.front() == '#')
            continue;

        // A bare "object" has lost any trailing space to trim, so it falls through to
        // parse_property, whose error names the expected forms.
        if (line_text.starts_with("object ")) {
            // An empty stack with a root set means the first tree is already closed; nested
            // objects pass, as their parent is still open.
            if (open.empty() && root)
                malformed(line, "a second top-level object");
            open.push_back(parse_object_header(line_text, line));
        } else if (line_text == "end") {
            close_object(open, root, line);
        } else {
            if (open.empty())
                malformed(line, "a property outside any object");
            open.back().properties.push_back(parse_property(line_text, line));
        }
    }
    if (!open.empty())
        malformed(line, "object " + open.back().name + " has no 'end'");
    if (!root)
        malformed(line, "no object");
    // The dereferenced root is not moved implicitly on return; std::move avoids copying the whole
    // tree.
    return std::move(*root);
}

}  // namespace toolkit
