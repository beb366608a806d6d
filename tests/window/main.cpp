// SPDX-License-Identifier: MIT
// Widget tests run headless unless a platform is chosen.

#include "conversion/quote.h"
#include "toolkit/vcl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char* argv[])
{
    std::string folder = (std::filesystem::temp_directory_path() / "window_tests.XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("window_tests: mkdtemp");
        return 1;
    }
    // Qt wants a private runtime folder, as a desktop session gives one.
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 0);
    // Two screens: a 1280 x 1024 one, and right of it the 853 x 682 that the
    // same screen gives at 150 % scale.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        const std::string screens = folder + "/screens.json";
        std::ofstream(screens) << R"({"screens": [
            {"name": "plain", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "scaled", "x": 1280, "y": 0, "width": 853, "height": 682, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    // As the program's main has it: names in messages quoted as raw2bmp quotes them.
    Application->QuoteFileName = conversion::quote;
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder);
    return status;
}
