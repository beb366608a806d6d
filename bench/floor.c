// SPDX-License-Identifier: MIT
// The floor raw2bmp is measured against: the least a plain converter of each
// sample layout does with plain system calls, checking nothing but their
// results. For each 512 x 512 raw file: one read; for a layout whose levels
// are auto, one pass for its lowest and highest value; the samples mapped
// through a table of 64 Ki greys (integers of up to 16 bits) or by one
// multiply each (the others); the bitmap opened with O_TRUNC and replaced in
// place (no temporary, no rename), written with one write. 8-bit samples at
// their default levels need no mapping: one writev of the header and the
// rows in reverse order, straight from the read buffer. Each layout maps at
// raw2bmp's default levels, to the same bytes.
//
//   floor [--format=NAME] FILE.raw...     writes FILE.bmp beside each

#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

enum { side = 512, raw_size = side * side, head_size = 1078, largest_sample = 8 };

enum kind { byte, word, signed_word, real, packed10, packed12, word32, signed32, real64 };

struct layout {
    const char* name;
    enum kind kind;
    int bits;          // of a value
    int big_endian;
    int auto_levels;   // else the values' whole range
};

static const struct layout layouts[] = {
    {"gray", byte, 8, 0, 0},
    {"gray16le", word, 16, 0, 1},
    {"gray16be", word, 16, 1, 1},
    {"gray10le", word, 10, 0, 0},
    {"gray10be", word, 10, 1, 0},
    {"gray12le", word, 12, 0, 0},
    {"gray12be", word, 12, 1, 0},
    {"gray14le", word, 14, 0, 0},
    {"gray14be", word, 14, 1, 0},
    {"s16le", signed_word, 16, 0, 1},
    {"s16be", signed_word, 16, 1, 1},
    {"grayf32le", real, 32, 0, 1},
    {"grayf32be", real, 32, 1, 1},
    {"y10p", packed10, 10, 0, 0},
    {"y12p", packed12, 12, 0, 0},
    {"gray32le", word32, 32, 0, 1},
    {"gray32be", word32, 32, 1, 1},
    {"s32le", signed32, 32, 0, 1},
    {"s32be", signed32, 32, 1, 1},
    {"grayf64le", real64, 64, 0, 1},
    {"grayf64be", real64, 64, 1, 1},
};

// On a page boundary, as the file's pages are: copying from the page cache
// to an address a few bytes past the source's place in its page runs at a
// third of the speed on some processors, and the floor is not to move with
// where the linker puts its buffers.
static unsigned char bitmap[head_size + raw_size] __attribute__((aligned(4096)));  // headers, palette, rows
static unsigned char* const rows = bitmap + head_size;
static unsigned char pixels[raw_size * largest_sample] __attribute__((aligned(4096)));
static unsigned char table[65536];
static long table_low = -1;
static long table_high = -1;

static void put32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

static void make_head(void)
{
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    put32(bitmap + 2, head_size + raw_size);
    put32(bitmap + 10, head_size);
    put32(bitmap + 14, 40);
    put32(bitmap + 18, side);
    put32(bitmap + 22, side);
    bitmap[26] = 1;
    bitmap[28] = 8;
    put32(bitmap + 34, raw_size);
    put32(bitmap + 46, 256);
    for (int i = 0; i < 256; ++i)
        memset(bitmap + 54 + 4 * i, i, 3);
}

static size_t file_bytes(const struct layout* layout)
{
    switch (layout->kind) {
    case byte: return raw_size;
    case word:
    case signed_word: return 2 * (size_t)raw_size;
    case real:
    case word32:
    case signed32: return 4 * (size_t)raw_size;
    case real64: return 8 * (size_t)raw_size;
    case packed10: return (size_t)raw_size / 4 * 5;
    case packed12: return (size_t)raw_size / 2 * 3;
    }
    return 0;
}

static uint16_t word_at(const unsigned char* at, int big_endian)
{
    uint16_t value;
    memcpy(&value, at, sizeof value);
    return big_endian ? __builtin_bswap16(value) : value;
}

// Pixel i of a layout of numbers the table cannot hold: 32-bit words,
// signed or not, and floats of 32 or 64 bits. `kind` is a constant where
// this is inlined, so that each layout gets a loop of its own.
static inline __attribute__((always_inline)) double number_at(enum kind kind, int big_endian, size_t i)
{
    if (kind == real64) {
        uint64_t bits;
        memcpy(&bits, pixels + 8 * i, sizeof bits);
        bits = big_endian ? __builtin_bswap64(bits) : bits;
        double value;
        memcpy(&value, &bits, sizeof value);
        return value;
    }
    uint32_t bits;
    memcpy(&bits, pixels + 4 * i, sizeof bits);
    bits = big_endian ? __builtin_bswap32(bits) : bits;
    if (kind == word32)
        return bits;
    if (kind == signed32)
        return (int32_t)bits;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The greys of the values LOW to HIGH (black up to LOW, white from HIGH):
// grey k begins at the first v with ((v - low) 510 + span) / (2 span) >= k.
static void fill_table(long low, long high)
{
    if (low == table_low && high == table_high)
        return;
    const long span = high - low;
    memset(table, 0, (size_t)low);
    long from = low;
    for (long grey = 0; grey < 255; ++grey) {
        long next = low + (span * (2 * (grey + 1) - 1) + 509) / 510;
        memset(table + from, (int)grey, (size_t)(next - from));
        from = next;
    }
    memset(table + from, 255, (size_t)(65536 - from));
    table_low = low;
    table_high = high;
}

// The table's index of pixel i of a word layout: the value's bits, the sign
// bit flipped for signed words so that the order of the indices is theirs.
static unsigned word_index(const struct layout* layout, size_t i)
{
    const unsigned value = word_at(pixels + 2 * i, layout->big_endian);
    return layout->kind == signed_word ? value ^ 0x8000U : value & ((1U << layout->bits) - 1U);
}

static void map_words(const struct layout* layout)
{
    long low = 0;
    long high = (1L << layout->bits) - 1;  // for signed words, -32768 to 32767 as indices
    if (layout->auto_levels) {
        unsigned lowest = 65535;
        unsigned highest = 0;
        for (size_t i = 0; i < raw_size; ++i) {
            const unsigned index = word_index(layout, i);
            lowest = index < lowest ? index : lowest;
            highest = index > highest ? index : highest;
        }
        if (lowest < highest) {
            low = lowest;
            high = highest;
        }
    }
    fill_table(low, high);
    for (size_t y = 0; y < side; ++y) {
        unsigned char* out = rows + (side - 1 - y) * side;
        for (size_t x = 0; x < side; ++x)
            out[x] = table[word_index(layout, y * side + x)];
    }
}

// MIPI CSI-2 groups: the high bytes of the pixels, then their low bits in
// one byte, the first pixel's lowest.
static void map_packed(const struct layout* layout)
{
    fill_table(0, (1L << layout->bits) - 1);
    const unsigned char* in = pixels;
    for (size_t y = 0; y < side; ++y) {
        unsigned char* out = rows + (side - 1 - y) * side;
        if (layout->kind == packed10) {
            for (size_t x = 0; x < side; x += 4, in += 5)
                for (unsigned k = 0; k < 4; ++k)
                    out[x + k] = table[in[k] * 4U + (in[4] >> (2 * k) & 3U)];
        } else {
            for (size_t x = 0; x < side; x += 2, in += 3)
                for (unsigned k = 0; k < 2; ++k)
                    out[x + k] = table[in[k] * 16U + (in[2] >> (4 * k) & 15U)];
        }
    }
}

static inline __attribute__((always_inline)) void map_numbers_of(enum kind kind, int big_endian)
{
    double low = INFINITY;
    double high = -INFINITY;
    for (size_t i = 0; i < raw_size; ++i) {
        const double value = number_at(kind, big_endian, i);
        if (isfinite(value)) {
            low = value < low ? value : low;
            high = value > high ? value : high;
        }
    }
    if (!(low < high)) {  // flat, or nothing finite: the layout's whole range
        low = kind == signed32 ? -2147483648.0 : 0;
        high = kind == signed32 ? 2147483647.0 : kind == word32 ? 4294967295.0 : 1;
    }
    const double scale = 255 / (high - low);
    for (size_t y = 0; y < side; ++y) {
        unsigned char* out = rows + (side - 1 - y) * side;
        for (size_t x = 0; x < side; ++x) {
            const double value = number_at(kind, big_endian, y * side + x);
            double clamped = value < low ? low : value > high ? high : value;
            clamped = isnan(value) ? low : clamped;
            out[x] = (unsigned char)((clamped - low) * scale + 0.5);
        }
    }
}

static void map_numbers(const struct layout* layout)
{
    switch (layout->kind) {
    case word32: map_numbers_of(word32, layout->big_endian); break;
    case signed32: map_numbers_of(signed32, layout->big_endian); break;
    case real64: map_numbers_of(real64, layout->big_endian); break;
    default: map_numbers_of(real, layout->big_endian); break;
    }
}

int main(int argc, char* argv[])
{
    make_head();
    const struct layout* layout = &layouts[0];
    int first = 1;
    if (argc > 1 && strncmp(argv[1], "--format=", 9) == 0) {
        layout = NULL;
        for (size_t i = 0; i < sizeof layouts / sizeof layouts[0]; ++i)
            if (strcmp(argv[1] + 9, layouts[i].name) == 0)
                layout = &layouts[i];
        if (layout == NULL) {
            fprintf(stderr, "floor: no layout %s\n", argv[1] + 9);
            return 2;
        }
        first = 2;
    }
    struct iovec pieces[1 + side];
    pieces[0].iov_base = bitmap;
    pieces[0].iov_len = head_size;
    for (int row = 0; row < side; ++row) {
        pieces[1 + row].iov_base = pixels + (size_t)(side - 1 - row) * side;
        pieces[1 + row].iov_len = side;
    }
    const size_t size = file_bytes(layout);
    char output[4096];
    for (int i = first; i < argc; ++i) {
        const int in = open(argv[i], O_RDONLY);
        if (in < 0 || read(in, pixels, size) < 0 || close(in) != 0) {
            perror(argv[i]);
            return 1;
        }
        switch (layout->kind) {
        case byte: break;
        case word:
        case signed_word: map_words(layout); break;
        case real:
        case word32:
        case signed32:
        case real64: map_numbers(layout); break;
        case packed10:
        case packed12: map_packed(layout); break;
        }
        const char* dot = strrchr(argv[i], '.');
        const int stem = dot != NULL ? (int)(dot - argv[i]) : (int)strlen(argv[i]);
        snprintf(output, sizeof output, "%.*s.bmp", stem, argv[i]);
        const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const ssize_t written = layout->kind == byte ? writev(out, pieces, 1 + side)
                                                     : write(out, bitmap, head_size + raw_size);
        if (out < 0 || written < 0 || close(out) != 0) {
            perror(output);
            return 1;
        }
    }
    return 0;
}
