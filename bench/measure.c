// SPDX-License-Identifier: MIT
// Runs one command and prints its wall time in seconds and its peak resident
// memory in KiB. It is small and linked statically on purpose: a child
// inherits its parent's high-water mark across exec, so a large parent (a
// shell, Python) would be measured instead of the command.
//
//   measure COMMAND [ARG]...
//   measure --halves COMMAND FILE...   COMMAND on each half of the files, as
//                                      two processes at once; the time until
//                                      both are done, the larger peak

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starts COMMAND with `count` arguments from `args`; the child's pid, or -1.
static pid_t start(const char* command, char** args, int count)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    char* argv[count + 2];
    argv[0] = (char*)command;
    for (int i = 0; i < count; ++i)
        argv[1 + i] = args[i];
    argv[count + 1] = NULL;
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
    const int halves = argc > 1 && strcmp(argv[1], "--halves") == 0;
    if (argc < 2 + halves) {
        fputs("usage: measure COMMAND [ARG]...\n       measure --halves COMMAND FILE...\n", stderr);
        return 2;
    }
    const char* command = argv[1 + halves];
    char** args = argv + 2 + halves;
    const int count = argc - 2 - halves;
    struct timespec begin;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    const int first = halves ? count / 2 : count;
    const pid_t one = start(command, args, first);
    const pid_t two = halves ? start(command, args + first, count - first) : 0;
    if (one < 0 || two < 0) {
        perror("fork");
        return 1;
    }
    const long peak_one = finish(one, command);
    const long peak_two = halves ? finish(two, command) : 0;
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (peak_one < 0 || peak_two < 0)
        return 1;
    const double seconds = (double)(end.tv_sec - begin.tv_sec) + (double)(end.tv_nsec - begin.tv_nsec) / 1e9;
    printf("%.6f %ld\n", seconds, peak_one > peak_two ? peak_one : peak_two);
    return 0;
}
