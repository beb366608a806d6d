# SPDX-License-Identifier: MIT
"""raw2bmp with 16-bit samples, the other sample layouts, strides, frames,
levels and sizes from names, run as a user would, its bitmaps read back with
Pillow rather than with our own code.

    raw2bmp_samples_test.py RAW2BMP
"""

import os
import random
import struct
import subprocess

from PIL import Image

import raw2bmp_case
from raw2bmp_case import Raw2bmpCase

UNKNOWN_SIZE_PIXELS = "cannot tell the image size from its name, its pixels or its length; give -s WxH"


def grey(value, low, high):
    """The issue's mapping, written out again here: LOW is black, HIGH white,
    linear in between and rounded half up."""
    if value <= low:
        return 0
    if value >= high:
        return 255
    span = high - low
    return ((value - low) * 510 + span) // (2 * span)


def samples16(values, order="<"):
    return struct.pack(f"{order}{len(values)}H", *values)


def pixels(path):
    """The bitmap's size and its grey levels, top row first, as Pillow sees them."""
    with Image.open(path) as image:
        image.load()
        if image.format != "BMP" or image.mode not in ("L", "P"):
            raise AssertionError(f"{path}: {image.format} {image.mode}, not an 8-bit grey bitmap")
        return image.size, list(image.convert("L").getdata())


class Raw2bmpSamples(Raw2bmpCase):
    def bitmap(self, name):
        return pixels(os.path.join(self.path, name))

    def test_sixteen_bit_little_endian_auto_levels(self):
        values = [random.Random(16).randrange(64, 4032) for _ in range(64 * 48)]
        values[100], values[2000] = 17, 4095  # the image's own range: 17:4095
        self.write("scan.raw", samples16(values))

        result = self.run_raw2bmp("--depth=16", "-s", "64x48", "scan.raw")

        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.bitmap("scan.bmp"), ((64, 48), [grey(v, 17, 4095) for v in values]))

    def test_sixteen_bit_big_endian_given_levels_after_a_header(self):
        values = list(range(0, 65536, 257))[:250] + [1000, 1001, 60000, 65535, 0, 999]
        header = b"HEAD" * 4
        self.write("be.raw", header + samples16(values, ">"))

        result = self.run_raw2bmp("--depth", "16", "--endian=big", "--levels=1000:60000", "--offset=16",
                                  "--size=16x16", "be.raw")

        self.assertEqual(result.returncode, 0, result.stderr)
        size, greys = self.bitmap("be.bmp")
        self.assertEqual(size, (16, 16))
        self.assertEqual(greys, [grey(v, 1000, 60000) for v in values])
        self.assertEqual(greys[-6:], [0, 0, 255, 255, 0, 0])

    def test_byte_order_matters(self):
        self.write("x.raw", bytes([0x12, 0x34] * 4))
        little = self.run_raw2bmp("--depth=16", "--levels=0:65535", "-s", "2x2", "x.raw")
        self.assertEqual(little.returncode, 0, little.stderr)
        self.assertEqual(self.bitmap("x.bmp")[1], [grey(0x3412, 0, 65535)] * 4)
        big = self.run_raw2bmp("--depth=16", "--endian=big", "--levels=0:65535", "-s", "2x2", "x.raw")
        self.assertEqual(big.returncode, 0, big.stderr)
        self.assertEqual(self.bitmap("x.bmp")[1], [grey(0x1234, 0, 65535)] * 4)

    def test_flat_sixteen_bit_image_uses_the_whole_range(self):
        self.write("flat.raw", samples16([40000] * 9))
        result = self.run_raw2bmp("--depth=16", "-s", "3x3", "flat.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.bitmap("flat.bmp")[1], [grey(40000, 0, 65535)] * 9)  # 156, not black nor white

    def test_short_file_with_an_odd_byte_is_padded_white_after_the_mapping(self):
        self.write("short.raw", samples16([0, 100, 50]) + b"\x00")

        result = self.run_raw2bmp("--depth=16", "-s", "2x3", "short.raw")

        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(),
                         "raw2bmp: short.raw: warning: file is 7 bytes, not 12; the rest is padded with white\n")
        self.assertEqual(self.bitmap("short.bmp"), ((2, 3), [0, 255, 128, 255, 255, 255]))

    def test_eight_bit_default_is_todays_bytes(self):
        data = bytes(random.Random(8).randrange(256) for _ in range(512 * 512))
        self.write("plain.raw", data)
        result = self.run_raw2bmp("plain.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.path, "plain.bmp"), "rb") as bmp:
            default = bmp.read()
        self.assertEqual(self.bitmap("plain.bmp"), ((512, 512), list(data)))

        result = self.run_raw2bmp("--depth=8", "--levels=0:255", "plain.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.path, "plain.bmp"), "rb") as bmp:
            self.assertEqual(bmp.read(), default)

        result = self.run_raw2bmp("--levels=10:20", "plain.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.bitmap("plain.bmp")[1], [grey(v, 10, 20) for v in data])

    def test_sizes_from_names_in_a_batch(self):
        self.write("scan_3x2.raw", bytes(range(6)))
        self.write("cam-5X4-v2.raw", bytes(range(20)))
        self.write("two_9x9_4x1.raw", bytes(range(4)))
        self.write("square.raw", bytes(range(9)))
        self.write("square16.raw", samples16([5, 6, 7, 8]))
        self.write("odd.raw", bytes(10))
        self.write("scan640x480.raw", bytes(10))  # next to letters: no size

        result = self.run_raw2bmp("-s", "auto", "scan_3x2.raw", "cam-5X4-v2.raw", "two_9x9_4x1.raw", "square.raw",
                                  "odd.raw", "scan640x480.raw")

        self.assertEqual(result.returncode, 1)
        # Ten flat bytes: the pixels tell nothing, but the sizes that fit
        # are offered to paste.
        offered = ", ".join(f"-s {w}x{10 // w}" for w in (1, 2, 5, 10))
        unknown = f"{UNKNOWN_SIZE_PIXELS}, perhaps one of: {offered}"
        self.assertEqual(result.stderr.decode(), f"raw2bmp: odd.raw: {unknown}\n"
                                                 f"raw2bmp: scan640x480.raw: {unknown}\n")
        self.assertEqual(self.bitmap("scan_3x2.bmp"), ((3, 2), list(range(6))))
        self.assertEqual(self.bitmap("cam-5X4-v2.bmp"), ((5, 4), list(range(20))))
        self.assertEqual(self.bitmap("two_9x9_4x1.bmp"), ((4, 1), list(range(4))))
        self.assertEqual(self.bitmap("square.bmp"), ((3, 3), list(range(9))))
        self.assertFalse(os.path.exists(os.path.join(self.path, "odd.bmp")))

        result = self.run_raw2bmp("--size=auto", "--depth=16", "square16.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.bitmap("square16.bmp"), ((2, 2), [0, 85, 170, 255]))

    def test_size_from_the_name_warns_about_a_wrong_length(self):
        self.write("scan_4x4.raw", bytes(10))
        result = self.run_raw2bmp("-s", "auto", "scan_4x4.raw")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(),
                         "raw2bmp: scan_4x4.raw: warning: file is 10 bytes, not 16; the rest is padded with white\n")
        self.assertEqual(self.bitmap("scan_4x4.bmp"), ((4, 4), [0] * 10 + [255] * 6))

    def test_usage_errors_name_the_option(self):
        self.write("a.raw", bytes(4))
        cases = [
            (["--depth=12"], "invalid depth '12' for '--depth': expected 8 or 16"),
            (["--endian=middle"], "invalid byte order 'middle' for '--endian': expected 'little' or 'big'"),
            (["--levels=100"], "invalid levels '100' for '--levels': expected LOW:HIGH, each from 0 to 255, "
                               "or 'auto'"),
            (["--levels=5:5"], "invalid levels '5:5' for '--levels': LOW must be below HIGH"),
            (["--levels=0:4095"], "invalid levels '0:4095' for '--levels': 8-bit samples go up to 255; "
                                  "give --depth=16 for 16-bit ones"),
            (["--levels=0:4095", "--depth=16", "--depth=8"], "invalid levels '0:4095' for '--levels': 8-bit samples "
                                                             "go up to 255; give --depth=16 for 16-bit ones"),
            (["-s", "0x4"], "invalid size '0x4' for '-s': expected WxH, each from 1 to 32768"),
            (["--format=gray8"], "invalid format 'gray8' for '--format': expected one of gray, gray16le, gray16be, "
                                 "gray10le, gray10be, gray12le, gray12be, gray14le, gray14be, s16le, s16be, "
                                 "gray32le, gray32be, s32le, s32be, grayf32le, grayf32be, grayf64le, grayf64be, "
                                 "y10p, y12p, or 'auto'"),
            (["--format=y10p", "--endian=big"], "'--endian=big' does not apply to '--format=y10p', whose samples "
                                                "have no byte order"),
            (["--endian=big"], "'--endian=big' does not apply to 8-bit samples, which have no byte order"),
            (["--stride=2", "-s", "2x2", "--format=s16le"], "invalid stride '2' for '--stride': a row of 2 pixels "
                                                            "takes 4 bytes"),
            (["--frame=none"], "invalid frame 'none' for '--frame': expected 'all' or an image number from 1 to "
                               "2147483648"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = self.run_raw2bmp(*arguments, "a.raw")
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode().splitlines()[0], "raw2bmp: " + message)
                self.assertFalse(os.path.exists(os.path.join(self.path, "a.bmp")))

    def test_one_bitmap_of_each_layout_read_back(self):
        """One file of each kind of layout, its expected greys worked out here
        from the layout's definition, the bitmap read back by Pillow."""
        rng = random.Random(24)

        def y10p(values):  # 4 pixels in 5 bytes: high bytes, then the low 2 bits of each
            out = bytearray()
            for i in range(0, len(values), 4):
                group = (values[i:i + 4] + [0, 0, 0])[:4]
                out += bytes(v >> 2 for v in group) + bytes([sum((v & 3) << (2 * k) for k, v in enumerate(group))])
            return bytes(out)

        def y12p(values):  # 2 pixels in 3 bytes: high bytes, then the low 4 bits of each
            out = bytearray()
            for i in range(0, len(values), 2):
                a, b = (values[i:i + 2] + [0])[:2]
                out += bytes([a >> 4, b >> 4, (a & 15) | (b & 15) << 4])
            return bytes(out)

        def by_rows(pack, values, width):  # each row packed on its own, its last group partial
            return b"".join(pack(values[i:i + width]) for i in range(0, len(values), width))

        def float_grey(v, low, high):
            if v != v or v <= low:  # NaN too
                return 0
            if v >= high:
                return 255
            span = high - low
            return int(((v - low) * 510 + span) // (2 * span))

        tenbit = [rng.randrange(1024) for _ in range(7 * 3)]
        twelve = [rng.randrange(4096) for _ in range(5 * 3)]
        signed = [rng.randrange(-32768, 32768) for _ in range(6 * 2)]
        reals = [rng.uniform(-0.5, 1.5) for _ in range(4 * 2)]
        reals[1], reals[2], reals[3] = float("nan"), float("inf"), float("-inf")
        masked = [rng.randrange(65536) for _ in range(3 * 3)]
        cases = [
            ("y10p", "7x3", by_rows(y10p, tenbit, 7), [], [grey(v, 0, 1023) for v in tenbit]),
            ("y12p", "5x3", by_rows(y12p, twelve, 5), ["--invert"], [255 - grey(v, 0, 4095) for v in twelve]),
            ("s16be", "6x2", struct.pack(">12h", *signed), [],
             [grey(v, min(signed), max(signed)) for v in signed]),
            ("grayf32le", "4x2", struct.pack("<8f", *reals), ["--levels=-0.5:1.5"],
             [float_grey(struct.unpack("<f", struct.pack("<f", v))[0], -0.5, 1.5) for v in reals]),
            ("gray10be", "3x3", samples16(masked, ">"), [], [grey(v & 1023, 0, 1023) for v in masked]),
        ]
        for fmt, size, data, extra, expected in cases:
            with self.subTest(format=fmt):
                self.write(fmt + ".raw", data)
                result = self.run_raw2bmp(f"--format={fmt}", "-s", size, *extra, fmt + ".raw")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                width, height = map(int, size.split("x"))
                self.assertEqual(self.bitmap(fmt + ".bmp"), ((width, height), expected))

    def test_padded_rows_and_every_frame_read_back(self):
        # Three 3 x 2 images of bytes at a stride of 5 after a 2-byte header,
        # the last one cut after its first row.
        rows = [bytes([10 * i + k for k in range(3)]) + b"\xee\xee" for i in range(6)]
        data = b"HH" + b"".join(rows)[:-5 - 2]
        self.write("cine.raw", data)

        result = self.run_raw2bmp("-s", "3x2", "--offset=2", "--stride=5", "--frame=all", "cine.raw")

        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), "raw2bmp: cine.raw: warning: image 3: file is 25 bytes, not 30; "
                                                 "the rest is padded with white\n")
        for k in range(3):
            first, second = list(rows[2 * k][:3]), list(rows[2 * k + 1][:3])
            if k == 2:
                second = [255, 255, 255]
            self.assertEqual(self.bitmap(f"cine-{k + 1}.bmp"), ((3, 2), first + second))

    def test_a_file_whose_size_reads_0_is_read_for_its_bytes(self):
        # /proc says 0 bytes of every file, and holds bytes all the same: the
        # program's own environment, 303 bytes that this test chooses.
        content = b"P=" + bytes(random.Random(5).randrange(1, 256) for _ in range(300)) + b"\0"
        environ = "/proc/self/environ"
        self.assertEqual(os.stat(environ).st_size, 0)

        def run(*arguments):
            return subprocess.run([self.raw2bmp, "-s", "8x8", "-o", self.path, *arguments, environ],
                                  env={"P": content[2:-1]}, capture_output=True, check=False)

        def image(start):
            part = list(content[start:start + 64])
            return (8, 8), part + [255] * (64 - len(part))

        result = run("--offset=100")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode(), f"raw2bmp: {environ}: warning: file is longer than 164 bytes; "
                                                 "the bytes past 164 are ignored\n")
        self.assertEqual(self.bitmap("environ.bmp"), image(100))

        result = run("--frame=4")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.bitmap("environ.bmp"), image(192))
        result = run("--frame=6")
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, f"raw2bmp: {environ}: there is no image 6: the file ends before it\n"))

        result = run("--frame=all")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode(), f"raw2bmp: {environ}: warning: image 5: file is 303 bytes, "
                                                 "not 320; the rest is padded with white\n")
        for k in range(5):
            self.assertEqual(self.bitmap(f"environ-{k + 1}.bmp"), image(64 * k))
        self.assertFalse(os.path.exists(os.path.join(self.path, "environ-6.bmp")))

    def test_size_auto_reads_standard_input_whole(self):
        # Standard input has no name nor length: it is read into memory
        # first, and its length makes a square as a file's does.
        for size in (["-s", "auto"], ["--size=auto"]):
            with self.subTest(size=size):
                result = self.run_raw2bmp(*size, "-", stdin=bytes([0, 64, 128, 255]))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.write("out.bmp", result.stdout)
                self.assertEqual(self.bitmap("out.bmp"), ((2, 2), [0, 64, 128, 255]))
        # Up to the workers' memory budget of 256 MiB, and no further.
        result = subprocess.run(f"head -c {(256 << 20) + 1} /dev/zero | '{self.raw2bmp}' -s auto -", shell=True,
                                cwd=self.path, capture_output=True, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertIn("raw2bmp: -: standard input is longer than the 256 MiB that 'auto' reads to probe",
                      result.stderr.decode())


if __name__ == "__main__":
    raw2bmp_case.main()
