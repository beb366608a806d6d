// SPDX-License-Identifier: MIT
#include "levels.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace conversion {

namespace {

// A whole decimal number, with a leading '-' allowed.
bool signed_number(std::string_view text, std::int64_t& value)
{
    // The sign is set aside only for this test: a digit must follow it, which turns away an empty
    // text, a lone "-" and "+5".
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return false;
    // Reads the whole text, sign included. Stopping short of the end ("12x") or overflowing 64
    // bits is a failure, though `value` may already be written by then.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// Digits only, no sign, up to `high`.
bool unsigned_number(std::string_view text, std::int64_t high, std::int64_t& value)
{
    // The first character must be a digit, so no negative number gets through and only the upper
    // bound is left to compare.
    return !text.empty() && text.front() >= '0' && text.front() <= '9' && signed_number(text, value) &&
           value <= high;
}

// A decimal number from -largest to largest: digits with an optional sign,
// point and exponent.
bool decimal_number(std::string_view text, double largest, double& value)
{
    // from_chars would also read "inf" and "nan"; asking for a digit or a point after the sign
    // keeps them out.
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number is read as a double even for float samples, so the size test does real work:
    // 3.5e38 is a finite double but lies past the largest float, about 3.403e38.
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value) &&
           std::abs(value) <= largest;
}

// `largest` with one decimal, rounded down so that it stays within: 3.4e38.
std::string short_exponent(double largest)
{
    // For the largest double, 1.797e308, the exponent is 308 and the tenths are floor(17.97) = 17,
    // giving "1.7e308"; rounding to 1.8e308 would name a number no double holds.
    const int exponent = static_cast<int>(std::floor(std::log10(largest)));
    const double tenths = std::floor(largest / std::pow(10.0, exponent) * 10);
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.1fe%d", tenths / 10, exponent);
    return {text.data(), static_cast<std::size_t>(std::max(length, 0))};
}

// A whole number without the six decimals std::to_string gives a double: "255", not "255.000000".
// The value must fit 64 signed bits.
std::string whole(double value)
{
    return std::to_string(static_cast<std::int64_t>(value));
}

}  // namespace

std::string parse_levels(std::string_view text, const SampleFormat& format, std::optional<Levels>& levels)
{
    if (text == "auto") {
        levels = std::nullopt;
        return {};
    }
    const Layout& layout = *format.layout;
    const std::size_t colon = text.find(':');
    const std::string_view low = text.substr(0, colon);
    // Only the first colon splits: "1:2:3" leaves "2:3" as the high part, which the number readers
    // refuse. With no colon, `low` is the whole text and `pair` makes each branch below refuse it.
    const std::string_view high = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    const bool pair = colon != std::string_view::npos;
    Levels read;
    if (layout.values == Values::real) {
        const double largest = layout.range.high;
        if (!pair || !decimal_number(low, largest, read.low) || !decimal_number(high, largest, read.high))
            return "expected LOW:HIGH, decimals from -" + short_exponent(largest) + " to " + short_exponent(largest) +
                   ", or 'auto'";
    } else if (layout.values == Values::signed_whole) {
        std::int64_t a = 0;
        std::int64_t b = 0;
        const auto within = [&layout](std::int64_t v) {
            return v >= static_cast<std::int64_t>(layout.range.low) && v <= static_cast<std::int64_t>(layout.range.high);
        };
        if (!pair || !signed_number(low, a) || !signed_number(high, b) || !within(a) || !within(b))
            return "expected LOW:HIGH, each from " + whole(layout.range.low) + " to " + whole(layout.range.high) +
                   ", or 'auto'";
        read = {static_cast<double>(a), static_cast<double>(b)};
    } else {
        std::int64_t a = 0;
        std::int64_t b = 0;
        const auto top = static_cast<std::int64_t>(layout.range.high);
        // Up to 16 bits, a level past the layout's values is one too wide
        // for its samples, and says so.
        const std::int64_t readable = std::max<std::int64_t>(top, 65535);
        // For 10-bit samples, "0:2000" is readable and gets the message about 10-bit samples
        // further down, while "0:70000" gets this one.
        if (!pair || !unsigned_number(low, readable, a) || !unsigned_number(high, readable, b))
            return "expected LOW:HIGH, each from 0 to " + std::to_string(top) + ", or 'auto'";
        read = {static_cast<double>(a), static_cast<double>(b)};
        if (layout.bits == 8 && read.high > layout.range.high)
            return std::string(levels_above_8_bits);
        // Testing the high level is enough: a low level past the range with a high one inside it
        // fails the order check below.
        if (read.high > layout.range.high)
            return std::to_string(layout.bits) + "-bit samples (" + std::string(layout.name) + ") go up to " +
                   std::to_string(top);
    }
    // Equal levels are refused too: the grey formula divides by their difference.
    if (read.low >= read.high)
        return "LOW must be below HIGH";
    // Reached only once every check has passed, so a refused text leaves the caller's levels as
    // they were.
    levels = read;
    return {};
}

std::string level_text(double value, const Layout& layout)
{
    if (layout.values != Values::real)
        return whole(value);
    std::array<char, 32> text{};
    // A float's level is narrowed first, so that 0.1 held as a float prints as "0.1" and not with
    // the extra digits its double value has.
    char* const end = layout.group_bytes == sizeof(float)
                          ? std::to_chars(text.data(), text.data() + text.size(), static_cast<float>(value)).ptr
                          : std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

}  // namespace conversion
