// SPDX-License-Identifier: MIT
// Widget tests run headless unless a platform is chosen.

#include "conversion/quote.h"
#include "toolkit/vcl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt wants a private runtime folder, as a desktop session gives one.
    std::string runtime;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "window_tests.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            runtime = pattern;
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    // As the program's main has it: names in messages quoted as raw2bmp quotes them.
    Application->QuoteFileName = conversion::quote;
    const int status = RUN_ALL_TESTS();
    if (!runtime.empty())
        std::filesystem::remove_all(runtime);
    return status;
}
