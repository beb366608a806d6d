// SPDX-License-Identifier: MIT
// A slow disk, for the end-to-end test of cancelling a read by hand: loaded
// into the program with LD_PRELOAD, it makes each read() of the file named
// by SLOW_READS_FILE wait SLOW_READS_MS milliseconds first. Every other
// descriptor reads as it would.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

ssize_t read(int fd, void* into, size_t count)
{
    static ssize_t (*real_read)(int, void*, size_t);
    static struct stat slow;
    static int known = -1;  // -1: not looked up yet; 0: no such file
    if (real_read == NULL)
        real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (known < 0) {
        const char* name = getenv("SLOW_READS_FILE");
        known = name != NULL && stat(name, &slow) == 0;
    }
    struct stat status;
    if (known && fstat(fd, &status) == 0 && status.st_ino == slow.st_ino && status.st_dev == slow.st_dev) {
        const char* ms = getenv("SLOW_READS_MS");
        const long wait = ms != NULL ? atol(ms) : 100;
        const struct timespec pause = {wait / 1000, (wait % 1000) * 1000000L};
        nanosleep(&pause, NULL);
    }
    return real_read(fd, into, count);
}
