// SPDX-License-Identifier: MIT
// Runs one command and prints its wall time in seconds and its peak resident
// memory in KiB. It is small and linked statically on purpose: a child
// inherits its parent's high-water mark across exec, so a large parent (a
// shell, Python) would be measured instead of the command.
//
//   measure COMMAND [ARG]...
//   measure --slices=N COMMAND [OPTION] FILE...
//                              COMMAND (with OPTION, when it starts with
//                              '-') on each of N slices of the files, as N
//                              processes at once; the time until all are
//                              done, the largest peak

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts COMMAND with `option` (if any) and `count` arguments from `args`;
// the child's pid, or -1.
static pid_t start(const char* command, const char* option, char** args, int count)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    char* argv[count + 3];
    int n = 0;
    argv[n++] = (char*)command;
    if (option != NULL)
        argv[n++] = (char*)option;
    for (int i = 0; i < count; ++i)
        argv[n++] = args[i];
    argv[n] = NULL;
    execvp(command, argv);
    perror(command);
    _exit(127);
}

// Waits for `child`; its peak in KiB, or -1 when it failed.
static long finish(pid_t child, const char* command)
{
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("wait4");
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "measure: %s failed\n", command);
        return -1;
    }
    return usage.ru_maxrss;
}

int main(int argc, char* argv[])
{
    int slices = 0;
    if (argc > 1 && strncmp(argv[1], "--slices=", 9) == 0)
        slices = atoi(argv[1] + 9);
    const int skip = slices != 0;
    if (argc < 2 + skip || (skip && (slices < 1 || slices > 1024))) {
        fputs("usage: measure COMMAND [ARG]...\n       measure --slices=N COMMAND [OPTION] FILE...\n", stderr);
        return 2;
    }
    const char* command = argv[1 + skip];
    char** args = argv + 2 + skip;
    int count = argc - 2 - skip;
    const char* option = NULL;
    if (skip && count > 0 && args[0][0] == '-') {
        option = args[0];
        ++args;
        --count;
    }
    if (!skip)
        slices = 1;
    struct timespec begin;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    pid_t children[slices];
    for (int k = 0; k < slices; ++k) {
        const int from = (int)((long)count * k / slices);
        const int to = (int)((long)count * (k + 1) / slices);
        children[k] = start(command, option, args + from, to - from);
        if (children[k] < 0) {
            perror("fork");
            return 1;
        }
    }
    long peak = 0;
    int failed = 0;
    for (int k = 0; k < slices; ++k) {
        const long one = finish(children[k], command);
        failed |= one < 0;
        peak = one > peak ? one : peak;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (failed)
        return 1;
    const double seconds = (double)(end.tv_sec - begin.tv_sec) + (double)(end.tv_nsec - begin.tv_nsec) / 1e9;
    printf("%.6f %ld\n", seconds, peak);
    return 0;
}
