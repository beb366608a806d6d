// SPDX-License-Identifier: MIT
// The entry routine: create the application and its one window, and run.

#include "command_line.h"
#include "conversion/licence_notice.h"
#include "conversion/program_start.h"
#include "raw_to_bmp.h"

#include "conversion/quote.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Output that never arrived is a failure, as gnulib's close_stdout has it.
int print(const char* text)
{
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "raw_to_bmp: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!conversion::open_standard_descriptors())
        return 1;
    // Before Qt starts its threads: a signal then removes a bitmap's
    // temporary name, as it does in raw2bmp.
    conversion::remove_temporary_files_on_signals();
    const WindowCommandLine line = parse_window_command_line(argc, argv);
    switch (line.action) {
    case WindowCommandLine::Action::help:
        return print(window_help_text);
    case WindowCommandLine::Action::version:
        return print(("raw_to_bmp " RAW_TO_BMP_VERSION "\n" + std::string(conversion::licence_notice)).c_str());
    case WindowCommandLine::Action::usage_error:
        std::fprintf(stderr, "raw_to_bmp: %s\nUsage: raw_to_bmp [OPTION]... [FILE]\n"
                             "Try 'raw_to_bmp --help' for more information.\n",
                     line.error.c_str());
        return 2;
    case WindowCommandLine::Action::run:
        break;
    }

    // A file-size limit then fails the write, which is reported and cleaned
    // up, instead of killing the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);

    try {
        Application->NoDisplayHint = "use raw2bmp to convert without a window";
        Application->Initialize(argc, argv);
        Application->Title = TForm1::ApplicationTitle;
        Application->QuoteFileName = conversion::quote;
        Application->SetDesktopFileName(TForm1::DesktopId);
        Application->SetIcon(TForm1::IconImages);
        Application->CreateForm(Form1);
        if (line.geometry)
            Application->Queue([&line] { Form1->open_file(line.file, *line.geometry); });
        else if (!line.file.empty())
            Application->Queue([&line] { Form1->open_file(line.file); });
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(&exception);
    } catch (...) {
        const Exception exception("");
        Application->ShowException(&exception);
    }
    return 0;
}
