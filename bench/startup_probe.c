// SPDX-License-Identifier: MIT
// Times one start of a window program: from its exec to the moment its first
// top-level window is mapped on the X server in $DISPLAY. Prints the
// milliseconds that took, and the milliseconds of CPU its threads had used by
// then (which a busy machine disturbs less), then ends the program.
//
//   startup_probe PROGRAM [ARG]...
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>
#include <xcb/xcb.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The CPU time of all the process's threads so far, from the scheduler's
// nanosecond counts.
static double cpu_ms(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    if (tasks == NULL)
        return -1;
    double total = 0;
    struct dirent* task;
    while ((task = readdir(tasks)) != NULL) {
        if (task->d_name[0] == '.')
            continue;
        char file[128];
        snprintf(file, sizeof file, "/proc/%d/task/%.20s/schedstat", (int)pid, task->d_name);
        FILE* stat = fopen(file, "r");
        unsigned long long ns = 0;
        if (stat != NULL && fscanf(stat, "%llu", &ns) == 1)
            total += (double)ns / 1e6;
        if (stat != NULL)
            fclose(stat);
    }
    closedir(tasks);
    return total;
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
    double cpu = -1;
    while (mapped < 0 && (event = xcb_wait_for_event(x)) != NULL) {
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            mapped = now_ms();
            cpu = cpu_ms(child);
        }
        free(event);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    xcb_disconnect(x);
    if (mapped < 0)
        return 1;
    printf("%.2f %.2f\n", mapped - start, cpu);
    return 0;
}
