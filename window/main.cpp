// The entry routine: create the application and its one window, and run.

#include "raw_to_bmp.h"

#include <csignal>

int main()
{
    // A file-size limit then fails the write, which is reported and cleaned
    // up, instead of killing the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);

    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(&exception);
    } catch (...) {
        const Exception exception("");
        Application->ShowException(&exception);
    }
    return 0;
}
