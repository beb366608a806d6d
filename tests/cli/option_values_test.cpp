// SPDX-License-Identifier: MIT
#include "cli/option_values.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using conversion::Geometry;
using conversion::Levels;
using conversion::SampleFormat;
using cli::SampleOptions;

// An option's value, and the usage error it gives (empty when it is good).
struct ValueCase {
    const char* option;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* value;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* error;
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.option << "=" << c.value;
}

std::string read_value(const ValueCase& c, SampleOptions& samples, Geometry& geometry)
{
    const std::string_view option = c.option;
    if (option == "--depth")
        return cli::read_depth(c.value, samples);
    if (option == "--endian")
        return cli::read_byte_order(c.value, samples);
    if (option == "--levels") {
        // Read against 16-bit words, whose values span the whole table.
        cli::read_levels(c.value, samples);
        samples.depth = 16;
        SampleFormat format;
        return cli::settle_sample_format(samples, format);
    }
    return cli::read_size(c.value, option, geometry);
}

class OptionValue : public testing::TestWithParam<ValueCase> {};

TEST_P(OptionValue, IsTakenOrNamesTheOptionInItsError)
{
    SampleOptions samples;
    Geometry geometry;
    EXPECT_EQ(read_value(GetParam(), samples, geometry), GetParam().error);
}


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
                    ValueCase{"-s", "32769x1", "invalid size '32769x1' for '-s': expected WxH, each from 1 to 32768"}),
    [](const auto& info) {
        std::string name = std::string(info.param.option).substr(info.param.option[1] == '-' ? 2 : 1) + "_" +
                           std::to_string(info.index);
        return name;
    });

TEST(OptionValue, SizeAutoLeavesTheSizeToEachFile)
{
    Geometry geometry;
    ASSERT_EQ(cli::read_size("640x480", "-s", geometry), "");
    EXPECT_EQ(geometry.width, 640U);
    EXPECT_EQ(geometry.height, 480U);
    EXPECT_FALSE(geometry.size_from_file());
    ASSERT_EQ(cli::read_size("auto", "-s", geometry), "");
    EXPECT_TRUE(geometry.size_from_file());
}

SampleFormat settled(const std::vector<std::pair<const char*, const char*>>& options, std::string& error)
{
    SampleOptions samples;
    Geometry ignored;
    error.clear();
    for (const auto& [option, value] : options) {
        if (std::string_view(option) == "--levels")
            cli::read_levels(value, samples);
        else
            error = read_value({option, value, ""}, samples, ignored);
        if (!error.empty())
            return {};
    }
    SampleFormat format;
    error = cli::settle_sample_format(samples, format);
    return format;
}

TEST(SampleOptions, DefaultsFollowTheDepth)
{
    std::string error;
    const SampleFormat eight = settled({}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(conversion::format_name(eight), "gray");
    EXPECT_TRUE(eight.identity());

    const SampleFormat sixteen = settled({{"--depth", "16"}}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(conversion::format_name(sixteen), "gray16le");
    EXPECT_EQ(sixteen.order, conversion::ByteOrder::little);
    EXPECT_FALSE(sixteen.levels) << "auto";

    const SampleFormat big = settled({{"--endian", "big"}, {"--depth", "16"}}, error);
    EXPECT_EQ(conversion::format_name(big), "gray16be");
}

TEST(SampleOptions, LevelsGivenHoldInAnyOrder)
{
    std::string error;
    const SampleFormat before = settled({{"--levels", "64:4095"}, {"--depth", "16"}}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(before.levels, (Levels{64, 4095}));
    const SampleFormat automatic = settled({{"--levels", "auto"}}, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(conversion::format_name(automatic), "gray");
    EXPECT_FALSE(automatic.levels);
    const SampleFormat last = settled({{"--levels", "auto"}, {"--levels", "10:20"}}, error);
    EXPECT_EQ(last.levels, (Levels{10, 20}));
}

TEST(SampleOptions, LevelsBeyondTheDepthAreAnError)
{
    std::string error;
    settled({{"--levels", "0:256"}}, error);
    EXPECT_EQ(error, "invalid levels '0:256' for '--levels': 8-bit samples go up to 255; give --depth=16 for 16-bit ones");
    settled({{"--depth", "16"}, {"--levels", "0:256"}, {"--depth", "8"}}, error);
    EXPECT_NE(error, "") << "the last --depth counts";
    settled({{"--levels", "0:255"}}, error);
    EXPECT_EQ(error, "");
}

}  // namespace
