// SPDX-License-Identifier: MIT
// Leaks that LeakSanitizer finds in system libraries outside the project,
// which Qt loads. None of them is in our code. They are built into every
// sanitized program that starts the toolkit, rather than read from a file,
// so that they hold for any user, wherever the build lies.

extern "C" {

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) ; the name the sanitizer's run time looks for
const char* __lsan_default_suppressions()
{
    return
        // fontconfig keeps a pattern from Qt's first font lookup in a cache
        // it never frees; Qt's offscreen platform reaches it through QFont.
        "leak:libfontconfig.so\n"
        // libdbus keeps a buffer from the session bus connection that Qt
        // opens on a real display (for its theme and accessibility) until
        // the process ends.
        "leak:libdbus-1.so\n";
}

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) ; as above
const char* __lsan_default_options()
{
    // The suppressed leaks are not ours: no list of them at exit.
    return "print_suppressions=0";
}

}
