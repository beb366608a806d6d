// SPDX-License-Identifier: MIT
#include "conversion/quote.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct QuoteCase {
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::string input;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* quoted;  // in messages
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* always;  // as -v shows it
};

void PrintTo(const QuoteCase& c, std::ostream* out)
{
    *out << c.name;
}

class Quote : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quote, MatchesCoreutilsShellEscapeQuoting)
{
    EXPECT_EQ(conversion::quote(GetParam().input), GetParam().quoted);
    EXPECT_EQ(conversion::quote_always(GetParam().input), GetParam().always);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Quote,
    testing::Values(QuoteCase{"Plain", "scans/head-1.raw", "scans/head-1.raw", "'scans/head-1.raw'"},
                    QuoteCase{"NonAsciiStaysBare", "Ünïcødé☃.raw", "Ünïcødé☃.raw", "'Ünïcødé☃.raw'"},
                    QuoteCase{"Empty", "", "''", "''"},
                    QuoteCase{"Space", "my scan.raw", "'my scan.raw'", "'my scan.raw'"},
                    QuoteCase{"Newline", "a\nb.raw", "'a'$'\\n''b.raw'", "'a'$'\\n''b.raw'"},
                    QuoteCase{"Escape", "\033[2J.raw", "$'\\033''[2J.raw'", "$'\\033''[2J.raw'"},
                    QuoteCase{"SingleQuote", "it's.raw", "\"it's.raw\"", "\"it's.raw\""},
                    QuoteCase{"QuoteAndDollar", "it's $5", "'it'\\''s $5'", "'it'\\''s $5'"},
                    QuoteCase{"InvalidUtf8", "a\xff.raw", "'a'$'\\377''.raw'", "'a'$'\\377''.raw'"},
                    QuoteCase{"RightToLeftOverride", "a\u202Eb", "'a'$'\\342\\200\\256''b'", "'a'$'\\342\\200\\256''b'"},
                    QuoteCase{"LeadingNewlineAndTab", "\n\tx", "$'\\n\\t''x'", "$'\\n\\t''x'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
