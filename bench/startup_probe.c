// SPDX-License-Identifier: MIT
// Times one start of a window program: from its exec to the moment its first
// top-level window is mapped on the X server in $DISPLAY. Prints milliseconds
// on stdout, then ends the program.
//
//   startup_probe PROGRAM [ARG]...
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char* argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: startup_probe PROGRAM [ARG]...\n");
        return 2;
    }
    xcb_connection_t* x = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(x)) {
        fprintf(stderr, "startup_probe: cannot open the display\n");
        return 1;
    }
    // Every window mapped as a child of the root is a top-level window.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask));

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    xcb_generic_event_t* event;
    double mapped = -1;
    while (mapped < 0 && (event = xcb_wait_for_event(x)) != NULL) {
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
            mapped = now_ms();
        free(event);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    xcb_disconnect(x);
    if (mapped < 0)
        return 1;
    printf("%.2f\n", mapped - start);
    return 0;
}
