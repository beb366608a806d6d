// SPDX-License-Identifier: MIT
// The floor raw2bmp is measured against: the least any converter can do with
// plain system calls, checking nothing but their results. For each raw file:
// one read of its 262144 bytes; the bitmap opened with O_TRUNC and replaced
// in place (no temporary, no rename); one writev of the 1078 header bytes and
// the 512 rows in reverse order, straight from the read buffer; close.
//
//   floor FILE.raw...     writes FILE.bmp beside each

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

enum { side = 512, raw_size = side * side, head_size = 1078 };

static unsigned char head[head_size];
static unsigned char pixels[raw_size];

static void put32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

static void make_head(void)
{
    head[0] = 'B';
    head[1] = 'M';
    put32(head + 2, head_size + raw_size);
    put32(head + 10, head_size);
    put32(head + 14, 40);
    put32(head + 18, side);
    put32(head + 22, side);
    head[26] = 1;
    head[28] = 8;
    put32(head + 34, raw_size);
    put32(head + 46, 256);
    for (int i = 0; i < 256; ++i)
        memset(head + 54 + 4 * i, i, 3);
}

int main(int argc, char* argv[])
{
    make_head();
    struct iovec pieces[1 + side];
    pieces[0].iov_base = head;
    pieces[0].iov_len = head_size;
    for (int row = 0; row < side; ++row) {
        pieces[1 + row].iov_base = pixels + (size_t)(side - 1 - row) * side;
        pieces[1 + row].iov_len = side;
    }
    char output[4096];
    for (int i = 1; i < argc; ++i) {
        const int in = open(argv[i], O_RDONLY);
        if (in < 0 || read(in, pixels, raw_size) < 0 || close(in) != 0) {
            perror(argv[i]);
            return 1;
        }
        const char* dot = strrchr(argv[i], '.');
        const int stem = dot != NULL ? (int)(dot - argv[i]) : (int)strlen(argv[i]);
        snprintf(output, sizeof output, "%.*s.bmp", stem, argv[i]);
        const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || writev(out, pieces, 1 + side) < 0 || close(out) != 0) {
            perror(output);
            return 1;
        }
    }
    return 0;
}
