// SPDX-License-Identifier: MIT
#include "layout_options/option_values.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using conversion::Geometry;
using conversion::Levels;
using conversion::SampleFormat;
using layout_options::SampleOptions;

// An option's value, and the usage error it gives (empty when it is good).
struct ValueCase {
    // The option is spelled as on the command line, dashes included. read_value() chooses the
    // reader by it, and the test names are cut from it after looking at its second character, so
    // it needs at least two characters.
    const char* option;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* value;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* error;
};

// GoogleTest finds this through the type's own namespace and uses it to print the parameter, so it
// has to stay beside ValueCase. A failing case then reads as "--depth=12" and not as a dump of
// three pointers.
void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.option << "=" << c.value;
}

// Hands the value to the reader that belongs to the option and returns that reader's usage error,
// which is empty when the value is good. What was read ends up in samples or geometry, so one pair
// of them passed to several calls gathers several options, as resolved() does.
std::string read_value(const ValueCase& c, SampleOptions& samples, Geometry& geometry)
{
    // As a string_view the name is compared by its characters below; two const char pointers would
    // be compared by address.
    const std::string_view option = c.option;
    if (option == "--depth")
        return layout_options::read_depth(c.value, samples);
    if (option == "--endian")
        return layout_options::read_byte_order(c.value, samples);
    if (option == "--format")
        return layout_options::read_format(c.value, samples);
    if (option == "--stride")
        return layout_options::read_stride(c.value, geometry);
    if (option == "--offset")
        return layout_options::read_offset(c.value, option, geometry);
    // The frames read are dropped when this block ends. Only the error text is under test here,
    // and a caller of read_value() learns nothing of which images were asked for.
    if (option == "--frame") {
        layout_options::Frames frames;
        return layout_options::read_frame(c.value, frames);
    }
    // Levels go through two steps, because which numbers are good depends on the sample layout:
    // read_levels() takes the text, and resolve_sample_format() then gives the error compared
    // here.
    if (option == "--levels") {
        // Read against 16-bit words, whose values span the whole table.
        layout_options::read_levels(c.value, samples);
        // Without this the default depth of 8 bits would apply, and 64:65535 would be refused for
        // going past 255. The caller's samples keep the 16 afterwards, so this branch suits a
        // value tested by itself and not one option among several.
        samples.depth = 16;
        SampleFormat format;
        bool from_file = false;
        return layout_options::resolve_sample_format(samples, format, from_file);
    }
    // Whatever was not matched above is read as a size, which covers both -s and --size. The name
    // is passed along because the error quotes the spelling that was used. A new option in the
    // table needs a branch of its own above, or its value is judged as WxH.
    return layout_options::read_size(c.value, option, geometry);
}

// An empty fixture that only gives the parameterised tests their suite name. Instantiated, they
// run as Values/OptionValue, apart from the plain OptionValue tests further down.
class OptionValue : public testing::TestWithParam<ValueCase> {};

// The whole message is compared, so a change of wording in a reader has to be made in the table
// too. A good value is simply one whose expected error is the empty string.
TEST_P(OptionValue, IsTakenOrNamesTheOptionInItsError)
{
    // Fresh options for each case: nothing read for one row of the table can make another pass or
    // fail.
    SampleOptions samples;
    Geometry geometry;
    EXPECT_EQ(read_value(GetParam(), samples, geometry), GetParam().error);
}


// Numeric limits are tried on both sides: 2^63 - 1 is a good offset and 2^63 is not, a stride may
// be 2^30 but not one more, a frame 2^31 but not one more. Other rows fix the spelling: "016" and
// "+8" are refused although their numbers would do, and "Auto" and "All" are refused for their
// capitals, while the X of "640X480" may be one.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionValue,
    testing::Values(ValueCase{"--depth", "8", ""}, ValueCase{"--depth", "16", ""},
                    ValueCase{"--depth", "12", "invalid depth '12' for '--depth': expected 8 or 16"},
                    ValueCase{"--depth", "016", "invalid depth '016' for '--depth': expected 8 or 16"},
                    ValueCase{"--depth", "", "invalid depth '' for '--depth': expected 8 or 16"},
                    ValueCase{"--endian", "little", ""}, ValueCase{"--endian", "big", ""},
                    ValueCase{"--endian", "middle",
                              "invalid byte order 'middle' for '--endian': expected 'little' or 'big'"},
                    ValueCase{"--endian", "Big", "invalid byte order 'Big' for '--endian': expected 'little' or 'big'"},
                    ValueCase{"--levels", "auto", ""}, ValueCase{"--levels", "0:255", ""},
                    ValueCase{"--levels", "64:65535", ""},
                    ValueCase{"--levels", "4095", "invalid levels '4095' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
                    ValueCase{"--levels", "1:", "invalid levels '1:' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
                    ValueCase{"--levels", ":2", "invalid levels ':2' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
                    ValueCase{"--levels", "-1:5", "invalid levels '-1:5' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
                    ValueCase{"--levels", "0:65536", "invalid levels '0:65536' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
                    ValueCase{"--levels", "1:2:3", "invalid levels '1:2:3' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
                    ValueCase{"--levels", "5:5", "invalid levels '5:5' for '--levels': LOW must be below HIGH"},
                    ValueCase{"--levels", "300:200", "invalid levels '300:200' for '--levels': LOW must be below HIGH"},
                    ValueCase{"-s", "auto", ""}, ValueCase{"--size", "640X480", ""},
                    ValueCase{"-s", "Auto", "invalid size 'Auto' for '-s': expected WxH, each from 1 to 32768"},
                    ValueCase{"--size", "0x5", "invalid size '0x5' for '--size': expected WxH, each from 1 to 32768"},
                    ValueCase{"-s", "32769x1", "invalid size '32769x1' for '-s': expected WxH, each from 1 to 32768"},
                    ValueCase{"--format", "y12p", ""}, ValueCase{"--format", "grayf32be", ""},
                    ValueCase{"--format", "auto", ""},
                    ValueCase{"--format", "gray16", "invalid format 'gray16' for '--format': expected one of gray, "
                                                    "gray16le, gray16be, gray10le, gray10be, gray12le, gray12be, "
                                                    "gray14le, gray14be, s16le, s16be, gray32le, gray32be, s32le, s32be, "
                                                  "grayf32le, grayf32be, grayf64le, grayf64be, y10p, y12p, or 'auto'"},
                    ValueCase{"--format", "Y10P", "invalid format 'Y10P' for '--format': expected one of gray, "
                                                  "gray16le, gray16be, gray10le, gray10be, gray12le, gray12be, "
                                                  "gray14le, gray14be, s16le, s16be, gray32le, gray32be, s32le, s32be, "
                                                  "grayf32le, grayf32be, grayf64le, grayf64be, y10p, y12p, or 'auto'"},
                    ValueCase{"--offset", "9223372036854775807", ""},
                    ValueCase{"--offset", "9223372036854775808", "invalid offset '9223372036854775808' for '--offset': "
                                                                "expected a whole number of bytes from 0 to 9223372036854775807"},
                    ValueCase{"--offset", "-1", "invalid offset '-1' for '--offset': "
                                                "expected a whole number of bytes from 0 to 9223372036854775807"},
                    ValueCase{"--stride", "1", ""}, ValueCase{"--stride", "1073741824", ""},
                    ValueCase{"--stride", "0", "invalid stride '0' for '--stride': expected a whole number of bytes from 1 to 1073741824"},
                    ValueCase{"--stride", "1073741825", "invalid stride '1073741825' for '--stride': expected a whole number of bytes from 1 to 1073741824"},
                    ValueCase{"--stride", "+8", "invalid stride '+8' for '--stride': expected a whole number of bytes from 1 to 1073741824"},
                    ValueCase{"--frame", "all", ""}, ValueCase{"--frame", "1", ""}, ValueCase{"--frame", "2147483648", ""},
                    ValueCase{"--frame", "0", "invalid frame '0' for '--frame': expected 'all' or an image number from 1 to 2147483648"},
                    ValueCase{"--frame", "All", "invalid frame 'All' for '--frame': expected 'all' or an image number from 1 to 2147483648"},
                    ValueCase{"--frame", "2147483649", "invalid frame '2147483649' for '--frame': expected 'all' or an image number from 1 to 2147483648"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a test name, so the leading
        // dashes are cut off: two when the second character is a dash, otherwise one. The index
        // keeps names apart when an option has several rows. The row "-s" with "auto", at index
        // 20, becomes "s_20", and the next, "--size", becomes "size_21". A row put in the middle
        // renumbers those after it.
        std::string name = std::string(info.param.option).substr(info.param.option[1] == '-' ? 2 : 1) + "_" +
                           std::to_string(info.index);
        return name;
    });

// Reads two sizes into the same geometry, first a fixed one and then auto, to show that the later
// value undoes the earlier one and does not merely leave a new geometry as it was.
TEST(OptionValue, SizeAutoLeavesTheSizeToEachFile)
{
    Geometry geometry;
    // ASSERT rather than EXPECT, since the checks of width and height mean nothing if the size was
    // refused.
    ASSERT_EQ(layout_options::read_size("640x480", "-s", geometry), "");
    EXPECT_EQ(geometry.width, 640U);
    EXPECT_EQ(geometry.height, 480U);
    EXPECT_FALSE(geometry.size_from_file());
    // The geometry still holds 640 x 480 here, so size_from_file() can only turn true if reading
    // "auto" takes that size back.
    ASSERT_EQ(layout_options::read_size("auto", "-s", geometry), "");
    EXPECT_TRUE(geometry.size_from_file());
}

// Reads the options in the order given, then resolves them together into one sample format. The
// outcome is in error: when it is not empty after a bad option, the format returned is just a
// default one and says nothing about the options. Later options are not read after such an error.
SampleFormat resolved(const std::vector<std::pair<const char*, const char*>>& options, std::string& error)
{
    SampleOptions samples;
    Geometry ignored;
    // Callers reuse one string for several calls, and the --levels branch below does not assign
    // it. A message left from the call before would then end the loop at its first option, as with
    // the last call in LevelsBeyondTheDepthAreAnError.
    error.clear();
    for (const auto& [option, value] : options) {
        // Levels skip read_value(), whose branch for them sets the depth to 16 and resolves at
        // once. Here they must only be noted, to be judged when the depth and format from the
        // other options are known; otherwise 0:256 would pass for 8-bit samples.
        if (std::string_view(option) == "--levels")
            layout_options::read_levels(value, samples);
        else
            error = read_value({option, value, ""}, samples, ignored);
        // A value that is bad by itself, such as an unknown format name, is reported before any
        // question of how the options agree with each other.
        if (!error.empty())
            return {};
    }
    SampleFormat format;
    bool from_file = false;
    // Resolving once, after the last option, is what lets --levels stand before or after --format
    // and --depth with the same result.
    error = layout_options::resolve_sample_format(samples, format, from_file);
    // Checked on errors as well: --format=auto with --depth=16 is refused, yet from_file must
    // still tell that the format was to come from the file.
    EXPECT_EQ(from_file, samples.format == "auto");
    return format;
}

// Follows the defaults from no options at all to a depth of 16 with each byte order. The default
// levels change with the depth too: 0:255 for 8 bits, and none fixed for 16, which stands for
// auto.
TEST(SampleOptions, DefaultsFollowTheDepth)
{
    std::string error;
    const SampleFormat eight = resolved({}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(conversion::format_name(eight), "gray");
    // With levels of 0:255 over samples of 0 to 255, nothing is left to scale, and the format must
    // say so.
    EXPECT_TRUE(eight.identity());

    const SampleFormat sixteen = resolved({{"--depth", "16"}}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(conversion::format_name(sixteen), "gray16le");
    EXPECT_EQ(sixteen.layout->order, conversion::ByteOrder::little);
    EXPECT_FALSE(sixteen.levels) << "auto";

    // The byte order comes before the depth on purpose. At the default 8 bits --endian=big is an
    // error, so this passes only if the two are compared after both have been read.
    const SampleFormat big = resolved({{"--endian", "big"}, {"--depth", "16"}}, error);
    EXPECT_EQ(conversion::format_name(big), "gray16be");
}

TEST(SampleOptions, LevelsGivenHoldInAnyOrder)
{
    std::string error;
    // 4095 is beyond the 255 of the default depth, so a check made while reading --levels would
    // refuse it before --depth=16 is seen.
    const SampleFormat before = resolved({{"--levels", "64:4095"}, {"--depth", "16"}}, error);
    EXPECT_EQ(error, "");
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument
    // in two.
    EXPECT_EQ(before.levels, (Levels{64, 4095}));
    const SampleFormat automatic = resolved({{"--levels", "auto"}}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(conversion::format_name(automatic), "gray");
    // An explicit auto has to clear the levels: plain 8-bit samples would otherwise get their
    // default of 0:255.
    EXPECT_FALSE(automatic.levels);
    // When --levels is repeated the last one holds, and an earlier auto leaves no trace.
    const SampleFormat last = resolved({{"--levels", "auto"}, {"--levels", "10:20"}}, error);
    EXPECT_EQ(last.levels, (Levels{10, 20}));
}

// Tries the first number past 8 bits and the last one within them. As 256 would fit 16-bit
// samples, the message suggests --depth=16, where a value such as -1 only gets the allowed range.
TEST(SampleOptions, LevelsBeyondTheDepthAreAnError)
{
    std::string error;
    resolved({{"--levels", "0:256"}}, error);
    EXPECT_EQ(error, "invalid levels '0:256' for '--levels': 8-bit samples go up to 255; give --depth=16 for 16-bit ones");
    // The levels would be good at the depth in force when they are read; it is the 8 given after
    // them that makes them too high.
    resolved({{"--depth", "16"}, {"--levels", "0:256"}, {"--depth", "8"}}, error);
    EXPECT_NE(error, "") << "the last --depth counts";
    resolved({{"--levels", "0:255"}}, error);
    EXPECT_EQ(error, "");
}

// The options that name the layout, and what they come to: a format, or the
// usage error.
struct LayoutOptionsCase {
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::vector<std::pair<const char*, const char*>> options;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* format;  // empty: an error
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::optional<Levels> levels;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* error;
};

// Prints the options in the order they are given, as "--format=s16le --levels=-32768:-1 ", because
// some rows differ from others mainly in that order.
void PrintTo(const LayoutOptionsCase& c, std::ostream* out)
{
    for (const auto& [option, value] : c.options)
        *out << option << "=" << value << " ";
}

class LayoutOptions : public testing::TestWithParam<LayoutOptionsCase> {};

// Each row goes through resolved(), so an error may come from reading one option or from the
// options not agreeing; the table does not tell the two apart.
TEST_P(LayoutOptions, ResolveToAFormatOrAUsageError)
{
    const LayoutOptionsCase& c = GetParam();
    std::string error;
    const SampleFormat format = resolved(c.options, error);
    EXPECT_EQ(error, c.error);
    // After an error there is no resolved format to look at, and the row's format and levels are
    // only fillers. An error that the row did not expect has already failed the comparison above.
    if (error.empty()) {
        EXPECT_EQ(conversion::format_name(format), c.format);
        // Both sides are optional, so a row with no levels demands that none are set, which is how
        // auto appears, and does not skip the check.
        EXPECT_EQ(format.levels, c.levels);
    }
}

// The wording of a refusal depends on how far off the levels are: 0:1024 for gray10be is told that
// 10-bit samples go up to 1023, while 0:70000 for gray10le gets the general range. The same
// -1e300:1e300 is refused for 32-bit floats and taken for doubles. With --format=auto the name
// expected is "gray", which only holds the place until a file is probed. Tests are named by index
// alone, since a row may have several options.
INSTANTIATE_TEST_SUITE_P(
    Resolved, LayoutOptions,
    testing::Values(
        // Each format's default levels.
        LayoutOptionsCase{{{"--format", "gray10le"}}, "gray10le", Levels{0, 1023}, ""},
        LayoutOptionsCase{{{"--format", "gray14be"}}, "gray14be", Levels{0, 16383}, ""},
        LayoutOptionsCase{{{"--format", "y12p"}}, "y12p", Levels{0, 4095}, ""},
        LayoutOptionsCase{{{"--format", "s16be"}}, "s16be", std::nullopt, ""},
        LayoutOptionsCase{{{"--format", "grayf32le"}}, "grayf32le", std::nullopt, ""},
        // Levels as each format reads them, in any order with --format.
        LayoutOptionsCase{{{"--levels", "-0.5:1.5"}, {"--format", "grayf32be"}}, "grayf32be", Levels{-0.5, 1.5}, ""},
        LayoutOptionsCase{{{"--levels", "-1e3:.25"}, {"--format", "grayf32le"}}, "grayf32le", Levels{-1000, 0.25}, ""},
        LayoutOptionsCase{{{"--format", "s16le"}, {"--levels", "-32768:-1"}}, "s16le", Levels{-32768, -1}, ""},
        LayoutOptionsCase{{{"--format", "y10p"}, {"--levels", "auto"}}, "y10p", std::nullopt, ""},
        LayoutOptionsCase{{{"--format", "grayf32le"}, {"--levels", "nan:1"}}, "", std::nullopt,
                          "invalid levels 'nan:1' for '--levels': expected LOW:HIGH, decimals from -3.4e38 to 3.4e38, or 'auto'"},
        LayoutOptionsCase{{{"--format", "grayf32le"}, {"--levels", "-1e300:1e300"}}, "", std::nullopt,
                          "invalid levels '-1e300:1e300' for '--levels': expected LOW:HIGH, decimals from -3.4e38 to 3.4e38, or 'auto'"},
        LayoutOptionsCase{{{"--format", "grayf32le"}, {"--levels", "0:inf"}}, "", std::nullopt,
                          "invalid levels '0:inf' for '--levels': expected LOW:HIGH, decimals from -3.4e38 to 3.4e38, or 'auto'"},
        LayoutOptionsCase{{{"--format", "grayf32le"}, {"--levels", "1.5:-0.5"}}, "", std::nullopt,
                          "invalid levels '1.5:-0.5' for '--levels': LOW must be below HIGH"},
        LayoutOptionsCase{{{"--format", "s16le"}, {"--levels", "-32769:0"}}, "", std::nullopt,
                          "invalid levels '-32769:0' for '--levels': expected LOW:HIGH, each from -32768 to 32767, or 'auto'"},
        LayoutOptionsCase{{{"--format", "s16le"}, {"--levels", "0.5:9"}}, "", std::nullopt,
                          "invalid levels '0.5:9' for '--levels': expected LOW:HIGH, each from -32768 to 32767, or 'auto'"},
        LayoutOptionsCase{{{"--format", "gray10be"}, {"--levels", "0:1024"}}, "", std::nullopt,
                          "invalid levels '0:1024' for '--levels': 10-bit samples (gray10be) go up to 1023"},
        LayoutOptionsCase{{{"--format", "y12p"}, {"--levels", "-1:9"}}, "", std::nullopt,
                          "invalid levels '-1:9' for '--levels': expected LOW:HIGH, each from 0 to 4095, or 'auto'"},
        // The bounds named are the layout's own.
        LayoutOptionsCase{{{"--levels", "-1:5"}}, "", std::nullopt,
                          "invalid levels '-1:5' for '--levels': expected LOW:HIGH, each from 0 to 255, or 'auto'"},
        LayoutOptionsCase{{{"--format", "gray10le"}, {"--levels", "0:70000"}}, "", std::nullopt,
                          "invalid levels '0:70000' for '--levels': expected LOW:HIGH, each from 0 to 1023, or 'auto'"},
        LayoutOptionsCase{{{"--format", "y10p"}, {"--levels", "1:"}}, "", std::nullopt,
                          "invalid levels '1:' for '--levels': expected LOW:HIGH, each from 0 to 1023, or 'auto'"},
        LayoutOptionsCase{{{"--format", "gray12be"}, {"--levels", "-3:3"}}, "", std::nullopt,
                          "invalid levels '-3:3' for '--levels': expected LOW:HIGH, each from 0 to 4095, or 'auto'"},
        LayoutOptionsCase{{{"--format", "gray14le"}, {"--levels", "x"}}, "", std::nullopt,
                          "invalid levels 'x' for '--levels': expected LOW:HIGH, each from 0 to 16383, or 'auto'"},
        LayoutOptionsCase{{{"--format", "gray16be"}, {"--levels", "0:65536"}}, "", std::nullopt,
                          "invalid levels '0:65536' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
        // The layouts of 32-bit whole numbers and of doubles: auto by
        // default, and levels within their own range.
        LayoutOptionsCase{{{"--format", "gray32le"}}, "gray32le", std::nullopt, ""},
        LayoutOptionsCase{{{"--format", "s32be"}}, "s32be", std::nullopt, ""},
        LayoutOptionsCase{{{"--format", "grayf64le"}}, "grayf64le", std::nullopt, ""},
        LayoutOptionsCase{{{"--format", "gray32be"}, {"--levels", "0:4294967295"}}, "gray32be", Levels{0, 4294967295.0}, ""},
        LayoutOptionsCase{{{"--format", "gray32le"}, {"--levels", "70000:80000"}}, "gray32le", Levels{70000, 80000}, ""},
        LayoutOptionsCase{{{"--format", "gray32le"}, {"--levels", "0:4294967296"}}, "", std::nullopt,
                          "invalid levels '0:4294967296' for '--levels': expected LOW:HIGH, each from 0 to 4294967295, or 'auto'"},
        LayoutOptionsCase{{{"--format", "gray32be"}, {"--levels", "-1:5"}}, "", std::nullopt,
                          "invalid levels '-1:5' for '--levels': expected LOW:HIGH, each from 0 to 4294967295, or 'auto'"},
        LayoutOptionsCase{{{"--format", "s32le"}, {"--levels", "-2147483648:2147483647"}}, "s32le",
                          Levels{-2147483648.0, 2147483647}, ""},
        LayoutOptionsCase{{{"--format", "s32le"}, {"--levels", "-2147483649:0"}}, "", std::nullopt,
                          "invalid levels '-2147483649:0' for '--levels': expected LOW:HIGH, each from -2147483648 to 2147483647, or 'auto'"},
        LayoutOptionsCase{{{"--format", "s32be"}, {"--levels", "0.5:9"}}, "", std::nullopt,
                          "invalid levels '0.5:9' for '--levels': expected LOW:HIGH, each from -2147483648 to 2147483647, or 'auto'"},
        LayoutOptionsCase{{{"--format", "s32be"}, {"--levels", "9:-9"}}, "", std::nullopt,
                          "invalid levels '9:-9' for '--levels': LOW must be below HIGH"},
        LayoutOptionsCase{{{"--levels", "-1e300:1e300"}, {"--format", "grayf64be"}}, "grayf64be", Levels{-1e300, 1e300}, ""},
        LayoutOptionsCase{{{"--format", "grayf64le"}, {"--levels", ".1:.2"}}, "grayf64le", Levels{0.1, 0.2}, ""},
        LayoutOptionsCase{{{"--format", "grayf64le"}, {"--levels", "0:1e309"}}, "", std::nullopt,
                          "invalid levels '0:1e309' for '--levels': expected LOW:HIGH, decimals from -1.7e308 to 1.7e308, or 'auto'"},
        LayoutOptionsCase{{{"--format", "grayf64be"}, {"--levels", "nan:1"}}, "", std::nullopt,
                          "invalid levels 'nan:1' for '--levels': expected LOW:HIGH, decimals from -1.7e308 to 1.7e308, or 'auto'"},
        LayoutOptionsCase{{{"--format", "gray32le"}, {"--depth", "16"}}, "", std::nullopt,
                          "'--depth=16' contradicts '--format=gray32le'"},
        LayoutOptionsCase{{{"--format", "s32le"}, {"--endian", "big"}}, "", std::nullopt,
                          "'--endian=big' contradicts '--format=s32le'"},
        LayoutOptionsCase{{{"--endian", "big"}, {"--format", "grayf64be"}}, "grayf64be", std::nullopt, ""},
        // --depth and --endian: short forms that must agree with --format.
        LayoutOptionsCase{{{"--format", "gray16be"}, {"--depth", "16"}, {"--endian", "big"}}, "gray16be", std::nullopt, ""},
        LayoutOptionsCase{{{"--depth", "8"}, {"--format", "gray"}}, "gray", Levels{0, 255}, ""},
        LayoutOptionsCase{{{"--endian", "big"}, {"--format", "s16be"}}, "s16be", std::nullopt, ""},
        LayoutOptionsCase{{{"--format", "gray10le"}, {"--depth", "16"}}, "", std::nullopt,
                          "'--depth=16' contradicts '--format=gray10le'"},
        LayoutOptionsCase{{{"--depth", "8"}, {"--format", "gray16le"}}, "", std::nullopt,
                          "'--depth=8' contradicts '--format=gray16le'"},
        LayoutOptionsCase{{{"--format", "grayf32le"}, {"--endian", "big"}}, "", std::nullopt,
                          "'--endian=big' contradicts '--format=grayf32le'"},
        LayoutOptionsCase{{{"--endian", "little"}}, "", std::nullopt,
                          "'--endian=little' does not apply to 8-bit samples, which have no byte order"},
        LayoutOptionsCase{{{"--endian", "big"}, {"--depth", "8"}}, "", std::nullopt,
                          "'--endian=big' does not apply to 8-bit samples, which have no byte order"},
        LayoutOptionsCase{{{"--format", "y10p"}, {"--endian", "little"}}, "", std::nullopt,
                          "'--endian=little' does not apply to '--format=y10p', whose samples have no byte order"},
        // --format=auto: each file's format is probed, so nothing may fix a part of it.
        LayoutOptionsCase{{{"--format", "auto"}, {"--levels", "auto"}}, "gray", std::nullopt, ""},
        LayoutOptionsCase{{{"--format", "auto"}, {"--depth", "16"}}, "", std::nullopt,
                          "'--depth=16' contradicts '--format=auto'"},
        LayoutOptionsCase{{{"--endian", "big"}, {"--format", "auto"}}, "", std::nullopt,
                          "'--endian=big' contradicts '--format=auto'"},
        LayoutOptionsCase{{{"--format", "auto"}, {"--levels", "0:1023"}}, "", std::nullopt,
                          "invalid levels '0:1023' for '--levels' with '--format=auto': give 'auto', or name the format"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Moves the stride and then the width of one geometry around the length of a row, calling
// check_stride() after each change.
TEST(OptionValue, StrideMustHoldARowOfAGivenSize)
{
    Geometry geometry;
    geometry.width = 5;
    geometry.height = 2;
    // A y10p group holds 4 pixels in 5 bytes, and a partial group takes its full 5. Counting bits
    // alone would give 50 bits, or 7 bytes, for the 5 pixels, and let too short a stride through.
    geometry.samples = *conversion::format_named("y10p");  // 5 pixels: two groups, 10 bytes
    // Exactly the length of a row, with no padding, is the smallest stride that is good; 9 below
    // is the first that is not.
    geometry.stride = 10;
    EXPECT_EQ(layout_options::check_stride(geometry), "");
    geometry.stride = 9;
    EXPECT_EQ(layout_options::check_stride(geometry),
              "invalid stride '9' for '--stride': a row of 5 pixels takes 10 bytes");
    // The stride is still the 9 just refused, so an empty error now shows that the check is put
    // off while the width is unknown, and not that the stride fits.
    geometry.width = 0;  // each file's own size: checked as each is read
    EXPECT_EQ(layout_options::check_stride(geometry), "");
}

}  // namespace
