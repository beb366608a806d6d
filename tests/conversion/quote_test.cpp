// SPDX-License-Identifier: MIT
#include "conversion/quote.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>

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

// What is printable depends on the locale's encoding: tests pin UTF-8, as
// raw2bmp does when the user's own is not.
class Quote : public testing::TestWithParam<QuoteCase> {
protected:
    void SetUp() override
    {
        previous_ = setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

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
                    QuoteCase{"ArabicLetterMark", "a\u061Cb", "'a'$'\\330\\234''b'", "'a'$'\\330\\234''b'"},
                    QuoteCase{"LeftToRightMark", "\u200Ex", "$'\\342\\200\\216''x'", "$'\\342\\200\\216''x'"},
                    QuoteCase{"FirstStrongIsolate", "x\u2068", "'x'$'\\342\\201\\250'", "'x'$'\\342\\201\\250'"},
                    QuoteCase{"UnassignedCodePoint", "\u0378.raw", "$'\\315\\270''.raw'", "$'\\315\\270''.raw'"},
                    QuoteCase{"NoncharacterAtThePlanesEnd", "\U0010FFFF", "$'\\364\\217\\277\\277'", "$'\\364\\217\\277\\277'"},
                    QuoteCase{"PrivateUseStaysBare", "\uE000.raw", "\uE000.raw", "'\uE000.raw'"},
                    QuoteCase{"OverlongSlash", "a\xC0\xAF" "b", "'a'$'\\300\\257''b'", "'a'$'\\300\\257''b'"},
                    QuoteCase{"TruncatedCharacter", "a\xE2\x82", "'a'$'\\342\\202'", "'a'$'\\342\\202'"},
                    QuoteCase{"LeadingNewlineAndTab", "\n\tx", "$'\\n\\t''x'", "$'\\n\\t''x'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
