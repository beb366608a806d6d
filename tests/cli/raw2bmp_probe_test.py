# SPDX-License-Identifier: MIT
"""raw2bmp --probe and -s auto's look at the pixels, run as a user would, on
a photograph that Debian ships (scikit-image's camera man) and on noise.
Sizes and formats are those the test wrote; bitmaps are read back with
Pillow.

    raw2bmp_probe_test.py RAW2BMP
"""

import os
import random

import numpy
import scipy.ndimage
from PIL import Image

import raw2bmp_case
from raw2bmp_case import Raw2bmpCase
from probe_headers_test import packed
import probe_headers_test
import probe_accuracy_test

CAMERA = "/usr/lib/python3/dist-packages/skimage/data/camera.png"
COFFEE = "/usr/lib/python3/dist-packages/skimage/data/coffee.png"


def camera(width, height):
    """The camera man resampled to `width` x `height`, 0 to 255 with fractions."""
    with Image.open(CAMERA) as image:
        scaled = image.convert("F").resize((width, height), Image.BICUBIC)
    return numpy.clip(numpy.asarray(scaled, dtype=numpy.float64), 0, 255)


def out_of_focus_pan(width, height, frames):
    """Big-endian words of `frames` frames panning slowly across scikit-image's
    coffee cup, enlarged twice and blurred: rows across frames' boundaries
    differ little more than next rows do."""
    with Image.open(COFFEE) as image:
        gray = image.convert("F")
    scene = scipy.ndimage.gaussian_filter(
        numpy.asarray(gray.resize((gray.width * 2, gray.height * 2), Image.BICUBIC), dtype=numpy.float64), 8)
    return b"".join(samples(numpy.clip(scene[300 + i:300 + i + height, 300 + 3 * i:300 + 3 * i + width], 0, 255), 16, ">")
                    for i in range(frames))


def samples(pixels, bits, order="<"):
    values = numpy.rint(pixels * ((1 << bits) - 1) / 255)
    return values.astype(numpy.uint8 if bits == 8 else order + "u2").tobytes()


class Raw2bmpProbe(Raw2bmpCase):
    def offered(self, result, prefix):
        """The options a refusal on stderr offers after `prefix`: one to four, all different."""
        self.assertEqual(result.returncode, 1)
        message = result.stderr.decode()
        self.assertTrue(message.startswith(prefix), message)
        offered = message[len(prefix):].rstrip("\n").split(", ")
        self.assertTrue(1 <= len(offered) <= 4, offered)
        self.assertEqual(len(set(offered)), len(offered), offered)
        return offered

    def test_takes_the_options_that_convert_and_changes_nothing_for_them(self):
        # --probe keeps the layout options it is given; those that say how to
        # convert (levels, inversion, images, folder, -n, -j, -v, -q) it takes
        # alike and ignores, whatever the format it then guesses.
        self.write("cam16.raw", samples(camera(331, 250), 16, ">"))
        plain = self.run_raw2bmp("--probe", "cam16.raw")
        self.assertEqual(plain.stdout.decode(), "cam16.raw: -s 331x250 --format=gray16be (sure)\n")
        os.mkdir(os.path.join(self.path, "out"))
        for extra in (["--levels=0:300"], ["--levels=auto"], ["--invert"], ["--frame=2"], ["--frame=all"],
                      ["-o", "out"], ["-n"], ["-j", "3"], ["-v"], ["-q"], ["--endian=big"]):
            with self.subTest(extra=extra):
                result = self.run_raw2bmp("--probe", *extra, "cam16.raw")
                self.assertEqual((result.returncode, result.stderr, result.stdout), (0, b"", plain.stdout))
        self.assertEqual(os.listdir(os.path.join(self.path, "out")), [])
        # A byte order known: the words are read in it.
        little = self.run_raw2bmp("--probe", "--endian=little", "cam16.raw")
        self.assertEqual(little.returncode, 0, little.stderr)
        self.assertNotIn("gray16be", little.stdout.decode())
        # Levels against a format named are judged as when converting.
        named = self.run_raw2bmp("--probe", "--format=gray", "--levels=0:300", "cam16.raw")
        self.assertEqual(named.returncode, 2)

    def test_prints_the_options_that_convert_each_file(self):
        picture = camera(331, 250)
        cases = [
            ("cam8.raw", samples(picture, 8), "cam8.raw: -s 331x250 --format=gray (sure)"),
            ("cam16.raw", samples(picture, 16, ">"), "cam16.raw: -s 331x250 --format=gray16be (sure)"),
            ("cam12.raw", samples(picture, 12, "<"), "cam12.raw: -s 331x250 --format=gray12le (sure)"),
            ("head.raw", bytes(range(200)) + samples(picture, 10, ">"),
             "head.raw: -s 331x250 --format=gray10be --offset=200 (sure)"),
            ("a b.raw", samples(picture, 8), "'a b.raw': -s 331x250 --format=gray (sure)"),
        ]
        for name, data, _ in cases:
            self.write(name, data)
        result = self.run_raw2bmp("--probe", *(name for name, _, _ in cases))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode().splitlines(), [line for _, _, line in cases])

    def test_doubt_shows_the_alternatives(self):
        rng = random.Random(3)
        self.write("noise.raw", bytes(rng.getrandbits(8) for _ in range(640 * 480)))
        self.write("flat.raw", bytes(300 * 200))
        result = self.run_raw2bmp("--probe", "noise.raw", "flat.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 8, lines)
        for first in (0, 4):
            self.assertRegex(lines[first], r"^(noise|flat)\.raw: -s \d+x\d+ --format=\S+( --offset=\d+)? \(doubtful\)$")
            for line in lines[first + 1:first + 4]:
                self.assertRegex(line, r"^  or -s \d+x\d+ --format=\S+( --offset=\d+)?$")

    def test_one_byte_of_every_word_fixed_leaves_the_byte_order_in_doubt(self):
        # 8-bit values times 256 in little-endian words are the very bytes of
        # the same values in big-endian words; and so on the other way round.
        values = numpy.rint(camera(331, 250)).astype(numpy.uint16)
        for order, scale, truth in (("<", 256, "gray16le"), (">", 1, "gray16be"), (">", 256, "gray16be"),
                                    ("<", 1, "gray16le")):
            with self.subTest(order=order, scale=scale):
                self.write("words.raw", (values * scale).astype(order + "u2").tobytes())
                result = self.run_raw2bmp("--probe", "-s", "331x250", "words.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout.decode().splitlines()[0], r" \(doubtful\)$", truth)

    def test_a_high_byte_fixed_at_another_value_than_0_tells_the_byte_order(self):
        # Weston's background, bright sky and sea, in 10 and 12 bits: the
        # high byte of every word is 3 or 15 where it is brightest, and no
        # words have a low byte fixed so. (A byte fixed at 0 leaves the order
        # in doubt, as above.)
        with Image.open("/usr/share/weston/background.png") as image:
            gray = image.convert("RGB").convert("F")
            scaled = gray.resize((round(gray.width * 1.7), round(gray.height * 1.7)), Image.BICUBIC)
        for top, bits, order, layout in ((300, 10, "<", "gray10le"), (500, 12, ">", "gray12be")):
            with self.subTest(layout=layout):
                crop = numpy.clip(numpy.asarray(scaled.crop((0, top, 640, top + 300)), dtype=numpy.float64), 0, 255)
                self.write("bright.raw", samples(crop, bits, order))
                result = self.run_raw2bmp("--probe", "bright.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines()[0], f"bright.raw: -s 640x300 --format={layout} (sure)")

    def test_a_header_never_takes_in_the_pictures_first_rows(self):
        # Rows that stand out from the picture as a header's do stand out by
        # a level of an 8-bit sample at any depth: the top rows of weston's
        # sky in 12 bits, with a few values of dither more than the rows
        # below, were a header of 2 rows (sure); and a scanned page's first
        # line of text behind 3 rows of header was more header.
        with Image.open("/usr/share/weston/background.png") as image:
            gray = image.convert("RGB").convert("F")
            sky = gray.resize((round(gray.width * 1.7), round(gray.height * 1.7)), Image.BICUBIC)
        with Image.open("/usr/lib/python3/dist-packages/skimage/data/page.png") as image:
            gray = image.convert("F")
            page = gray.resize((round(gray.width * 1.1), round(gray.height * 1.1)), Image.BICUBIC)
        cases = [
            # (picture, crop, bits, order, header)
            (sky, (0, 100, 640, 400), 12, ">", 0),
            (page, (167, 110, 422, 210), 10, "<", 816),
            (page, (167, 110, 422, 210), 12, ">", 816),
            # In bytes the page's first line of text is as rough as the
            # header; the first row alike the next says where it begins.
            (page, (167, 110, 422, 210), 8, "<", 815),
        ]
        for picture, box, bits, order, length in cases:
            with self.subTest(box=box, bits=bits):
                crop = numpy.clip(numpy.asarray(picture.crop(box), dtype=numpy.float64), 0, 255)
                self.write("deep.raw", random.Random(length).randbytes(length) + samples(crop, bits, order))
                result = self.run_raw2bmp("--probe", "deep.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                first = result.stdout.decode().splitlines()[0]
                layout = "gray" if bits == 8 else f"gray{bits}{'le' if order == '<' else 'be'}"
                right = f"deep.raw: -s {crop.shape[1]}x{crop.shape[0]} --format={layout}" + (
                    f" --offset={length}" if length else "") + " (sure)"
                self.assertTrue(first.endswith("(doubtful)") or first == right, first)

    def test_given_options_are_not_guessed(self):
        picture = camera(300, 200)
        self.write("cam.raw", bytes(64) + samples(picture, 16, ">"))
        cases = [
            (["-s", "200x300"], "-s 200x300 "),
            (["--depth=16", "--endian=little"], "--format=gray16le"),
            (["--depth=8"], "--format=gray"),
            (["--offset=10"], "--offset=10 "),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                result = self.run_raw2bmp("--probe", *options, "cam.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                lines = result.stdout.decode().splitlines()
                self.assertTrue(lines, result.stdout)
                for line in lines:
                    self.assertIn(expected, line + " ")
        # The rest, once the true size is given, is found.
        result = self.run_raw2bmp("--probe", "-s", "300x200", "cam.raw")
        self.assertEqual(result.stdout.decode(), "cam.raw: -s 300x200 --format=gray16be --offset=64 (sure)\n")

    def test_an_unreadable_file_fails_and_the_rest_go_on(self):
        self.write("cam.raw", samples(camera(256, 300), 8))
        os.mkdir(os.path.join(self.path, "folder"))
        result = self.run_raw2bmp("--probe", "missing.raw", "folder", "cam.raw")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "raw2bmp: missing.raw: No such file or directory\n"
                                                 "raw2bmp: folder: Is a directory\n")
        self.assertEqual(result.stdout.decode(), "cam.raw: -s 256x300 --format=gray (sure)\n")

    def test_standard_input_is_read_whole(self):
        result = self.run_raw2bmp("--probe", "-", stdin=samples(camera(300, 257), 8))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), "-: -s 300x257 --format=gray (sure)\n")

    def test_size_auto_takes_the_pixels_when_the_name_says_nothing(self):
        picture = camera(300, 200)
        self.write("unnamed.raw", samples(picture, 8))
        self.write("named_150x400.raw", samples(picture, 8))
        result = self.run_raw2bmp("-s", "auto", "unnamed.raw", "named_150x400.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        with Image.open(os.path.join(self.path, "unnamed.bmp")) as image:
            self.assertEqual(image.size, (300, 200))
            self.assertEqual(list(image.convert("L").getdata()), list(samples(picture, 8)))
        with Image.open(os.path.join(self.path, "named_150x400.bmp")) as image:
            self.assertEqual(image.size, (150, 400))  # the name comes first

    def test_size_auto_lists_the_guesses_when_in_doubt(self):
        rng = random.Random(5)
        self.write("noise.raw", bytes(rng.getrandbits(8) for _ in range(300 * 200)))
        self.write("cam.raw", samples(camera(300, 200), 8))
        result = self.run_raw2bmp("-s", "auto", "noise.raw", "cam.raw")
        prefix = ("raw2bmp: noise.raw: cannot tell the image size from its name, its pixels or its length; "
                  "give -s WxH, perhaps one of: ")
        for option in self.offered(result, prefix):
            width, height = map(int, option.removeprefix("-s ").split("x"))
            self.assertLessEqual(width * height, 300 * 200, option)  # any bytes left over follow the picture
        self.assertTrue(os.path.exists(os.path.join(self.path, "cam.bmp")))  # the batch went on
        self.assertFalse(os.path.exists(os.path.join(self.path, "noise.bmp")))

    def test_format_auto_converts_in_the_format_the_probe_is_sure_of(self):
        picture = camera(331, 250)
        words12 = numpy.rint(picture * 4095 / 255).astype(numpy.int64)
        words16 = numpy.rint(picture * 65535 / 255).astype(numpy.int64)
        low, high = int(words16.min()), int(words16.max())
        words10 = numpy.rint(picture * 1023 / 255).astype(numpy.int64)
        eight = numpy.rint(picture).astype(numpy.int64)
        # The grey of v at levels LOW:HIGH: the straight line rounded half up.
        def greys(values, low, high):
            return list(((values - low) * 510 + (high - low)) // (2 * (high - low)))
        cases = [
            # (file, its bytes, options, the greys expected)
            ("cam12.raw", samples(picture, 12, "<"), ["-s", "331x250"], greys(words12, 0, 4095)),
            ("cam16.raw", samples(picture, 16, ">"), ["-s", "auto"], greys(words16, low, high)),
            ("head_331x250.raw", bytes(range(200)) + samples(picture, 10, ">"), ["-s", "auto", "--offset=200"],
             greys(words10, 0, 1023)),
            ("cam8.raw", samples(picture, 8), ["-s", "auto", "--invert"], list(255 - eight)),
        ]
        for name, data, options, expected in cases:
            with self.subTest(name=name):
                self.write(name, data)
                result = self.run_raw2bmp("--format=auto", *options, name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                with Image.open(os.path.join(self.path, name.removesuffix(".raw") + ".bmp")) as image:
                    self.assertEqual(image.size, (331, 250))
                    self.assertEqual(list(image.getdata()), [int(g) for g in numpy.ravel(expected)])

    def test_format_auto_refuses_a_file_in_doubt_and_the_batch_goes_on(self):
        rng = random.Random(7)
        self.write("noise.raw", bytes(rng.getrandbits(8) for _ in range(300 * 200)))
        self.write("cam.raw", samples(camera(300, 200), 16, "<"))
        result = self.run_raw2bmp("--format=auto", "-s", "auto", "noise.raw", "cam.raw")
        prefix = ("raw2bmp: noise.raw: cannot tell the sample format from its pixels; give --format=NAME, "
                  "perhaps as one of: ")
        for option in self.offered(result, prefix):
            self.assertRegex(option, r"^-s \d+x\d+ --format=(gray|gray1[0246][lb]e)( --offset=\d+)?$")
        self.assertFalse(os.path.exists(os.path.join(self.path, "noise.bmp")))
        with Image.open(os.path.join(self.path, "cam.bmp")) as image:
            self.assertEqual(image.size, (300, 200))  # the batch went on, in gray16le

    def test_format_auto_with_what_would_fix_the_format_is_a_usage_error(self):
        self.write("cam.raw", samples(camera(64, 64), 8))
        cases = [
            (["--depth=16"], "'--depth=16' contradicts '--format=auto'"),
            (["--endian=big"], "'--endian=big' contradicts '--format=auto'"),
            (["--levels=0:1023"], "invalid levels '0:1023' for '--levels' with '--format=auto'"),
            (["--frame=all"], "'--format=auto' probes a single image and takes no --frame"),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                result = self.run_raw2bmp("--format=auto", "-s", "auto", *options, "cam.raw")
                self.assertEqual(result.returncode, 2)
                self.assertIn(expected, result.stderr.decode())
                self.assertFalse(os.path.exists(os.path.join(self.path, "cam.bmp")))
        result = self.run_raw2bmp("-s", "64x64", "--offset=auto", "--frame=2", "cam.raw")
        self.assertEqual(result.returncode, 2)
        self.assertIn("'--offset=auto' probes a single image and takes no --frame", result.stderr.decode())

    def test_finds_a_header_of_rows_and_a_stack_of_frames(self):
        picture = camera(331, 250)
        text = "".join(f"Exposure {i} = {i * 37} ms\n" for i in range(60)).encode()
        frames = [samples(camera(200 + 3 * i, 150)[:, :160], 16, "<") for i in range(20)]
        cases = [
            # (file, its bytes, options, the line)
            ("text.raw", text + samples(picture, 8),
             [], f"text.raw: -s 331x250 --format=gray --offset={len(text)} (sure)"),
            ("binary.raw", random.Random(3).randbytes(3 * 662 + 17) + samples(picture, 12),
             [], f"binary.raw: -s 331x250 --format=gray12le --offset={3 * 662 + 17} (sure)"),
            ("pan.raw", b"".join(frames), [], "pan.raw: -s 160x150 --format=gray16le --frame=all (sure: 20 images)"),
            ("pan.raw", b"".join(frames), ["-s", "160x150"],
             "pan.raw: -s 160x150 --format=gray16le --frame=all (sure: 20 images)"),
            # Of more than the probe's window, whose first boundary has the
            # row a frame before it outside.
            ("blur.raw", out_of_focus_pan(320, 165, 28), [],
             "blur.raw: -s 320x165 --format=gray16be --frame=all (sure: 28 images)"),
            ("lines.txt", text * 20, [], None),
        ]
        for name, data, options, line in cases:
            with self.subTest(name=name, options=options):
                self.write(name, data)
                result = self.run_raw2bmp("--probe", *options, name)
                self.assertEqual(result.returncode, 0, result.stderr)
                first = result.stdout.decode().splitlines()[0]
                if line is None:  # text alone is no picture
                    self.assertTrue(first.endswith("(doubtful)"), first)
                else:
                    self.assertEqual(first, line)

    def test_rows_of_zeros_are_a_header_unless_the_picture_has_such_a_margin(self):
        picture = camera(331, 250)
        # Its own black margin above a picture that fades in from it: a
        # quarter of the first row after it or more within an eighth of the
        # range of 0. (Without the fade, the same bytes are a header of zeros.)
        dark = picture * numpy.linspace(0, 1, 250)[:, None] ** 0.5
        dark[:7] = 0
        framed = picture.copy()
        framed[:6] = framed[-6:] = 0  # black bars above and below, as on a letterboxed frame
        cases = [
            # (file, its bytes, the line, or None for any doubtful one)
            ("zeros.raw", bytes(7 * 662 + 30) + samples(picture, 12),
             f"zeros.raw: -s 331x250 --format=gray12le --offset={7 * 662 + 30} (sure)"),
            ("zeros8.raw", bytes(12 * 331 + 5) + samples(picture, 8),
             f"zeros8.raw: -s 331x250 --format=gray --offset={12 * 331 + 5} (sure)"),
            ("dark.raw", samples(dark, 12), None),
            ("framed.raw", samples(framed, 12), None),
        ]
        for name, data, line in cases:
            with self.subTest(name=name):
                self.write(name, data)
                result = self.run_raw2bmp("--probe", name)
                self.assertEqual(result.returncode, 0, result.stderr)
                first = result.stdout.decode().splitlines()[0]
                if line is None:
                    self.assertTrue(first.endswith("(doubtful)") or first.endswith("-s 331x250 --format=gray12le (sure)"),
                                    first)
                else:
                    self.assertEqual(first, line)

    def test_scans_and_skies_that_change_slowly_down_their_rows_are_sure(self):
        # Crops of imageio's CT slice of a stent, whose rows end in a black
        # background with specks (no seam there: the dip alone, sharp, tells
        # the width), and of scikit-image's FITS sky, whose rows barely
        # differ from the next (but more two rows apart, and with a seam at
        # their ends: no copies). The 255-pixel crop of the slice was sure
        # of a width a pixel off, with a header of its own making.
        cases = [("imageio:stent.npz", 0, 200), ("imageio:stent.npz", 2, 255), ("imageio:stent.npz", 3, 640),
                 ("fits:multi.fits", 0, 200), ("fits:multi.fits", 1, 1023)]
        for name, seed, width in cases:
            pixels = probe_accuracy_test.crop(probe_headers_test.load(name), width, random.Random(seed * 1000 + width))
            height = pixels.shape[0]
            for bits, order, layout in ((12, ">", "gray12be"), (16, "<", "gray16le")):
                with self.subTest(name=name, width=width, bits=bits):
                    self.write("slice.raw", samples(pixels, bits, order))
                    result = self.run_raw2bmp("--probe", "slice.raw")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout.decode().splitlines()[0],
                                     f"slice.raw: -s {width}x{height} --format={layout} (sure)")
                    # Behind rows of zeros, which may be the slice's own
                    # black margin: right, or in doubt.
                    self.write("behind.raw", bytes(30 * width * 2) + samples(pixels, bits, order))
                    result = self.run_raw2bmp("--probe", "behind.raw")
                    first = result.stdout.decode().splitlines()[0]
                    self.assertTrue(first.endswith("(doubtful)") or first == f"behind.raw: -s {width}x{height} "
                                    f"--format={layout} --offset={30 * width * 2} (sure)", first)

    def test_a_width_a_few_pixels_off_comes_first_by_its_seam_only_when_it_dips_about_as_deep(self):
        # Crops of scikit-image's CT phantom behind 7 rows of random bytes:
        # its rows end in black, which shows no seam, while a width a pixel
        # or two off, seeing the rows askew, had a seam by chance and a dip
        # several times as shallow, and came first; at 2048 pixels, sure.
        # The first guess is now right, and sure where the evidence allows.
        phantom = probe_headers_test.load("phantom.png")
        for seed, width, lines in ((0, 480, ["-s 480x308 --format=gray12be --offset=6730 (sure)"]),
                                   (0, 2048, [f"-s 2048x292 --format=gray12be --offset=28682 ({verdict})"
                                              for verdict in ("sure", "doubtful")]),
                                   (1, 2048, [f"-s 2048x292 --format=gray12be --offset=28682 ({verdict})"
                                              for verdict in ("sure", "doubtful")])):
            with self.subTest(seed=seed, width=width):
                pixels = probe_accuracy_test.crop(phantom, width, random.Random(seed * 1000 + width))
                header = random.Random(7 * width * 2 + 10).randbytes(7 * width * 2 + 10)
                self.write("phantom.raw", header + samples(pixels, 12, ">"))
                result = self.run_raw2bmp("--probe", "phantom.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(result.stdout.decode().splitlines()[0], ["phantom.raw: " + line for line in lines])

    def test_a_picture_of_flat_areas_behind_a_header_is_found_where_it_has_detail(self):
        # The quick look for the width behind a header compares a few blocks
        # of samples: spread evenly over the CT phantom, they fell in its
        # flat parts, where every lag looks alike. The 480-pixel crop behind
        # 44 bytes of text was sure of 7 of its rows a pixel short.
        phantom = probe_headers_test.load("phantom.png")
        for seed, width, bits, order, layout, verdicts in ((0, 480, 8, None, "gray", ("sure", "doubtful")),
                                                           (0, 2048, 10, "<", "gray10le", ("sure", "doubtful")),
                                                           (2, 2048, 12, ">", "gray12be", ("sure",))):
            for length in (44, 150):
                with self.subTest(seed=seed, width=width, header=length):
                    pixels = probe_accuracy_test.crop(phantom, width, random.Random(seed * 1000 + width))
                    header = probe_headers_test.text_header(random.Random(length), length)
                    self.write("phantom.raw", header + probe_accuracy_test.encode(pixels, bits, order))
                    result = self.run_raw2bmp("--probe", "phantom.raw")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn(result.stdout.decode().splitlines()[0],
                                  [f"phantom.raw: -s {width}x{pixels.shape[0]} --format={layout} --offset={length} ({verdict})"
                                   for verdict in verdicts])

    def test_scans_behind_headers_are_never_sure_of_a_width_a_pixel_off_nor_of_a_header_cut_short(self):
        # Crops of the CT slice of a stent and of the phantom behind headers
        # of text, random bytes and zeros, each of which was sure and wrong:
        # a width a pixel off, with a seam by chance, where the true width
        # (no seam) or one a pixel from it dips twice as deep; a seam a pixel
        # off the width found after a header, which only exact widths had
        # been judged for; and zeros before a slice framed in black that
        # were cut short, the rest taken for its margin.
        cases = [("imageio:stent.npz", 3, 317), ("imageio:stent.npz", 3, 1023), ("imageio:stent.npz", 4, 640),
                 ("imageio:stent.npz", 2, 640), ("imageio:stent.npz", 5, 1023), ("phantom.png", 4, 480),
                 ("phantom.png", 3, 1023)]
        for name, seed, width in cases:
            with self.subTest(name=name, seed=seed, width=width):
                rng = random.Random(seed * 1000 + width)
                pixels = probe_accuracy_test.crop(probe_headers_test.load(name), width, rng)
                bits, order = rng.choice([(8, None), (10, "<"), (12, ">"), (16, "<")])
                length = rng.choice([44, 150, 7 * width + 3, 3000])
                length += length % 2 if bits != 8 else 0
                kind = rng.choice(["text", "binary", "zeros"])
                header = (probe_headers_test.text_header(rng, length) if kind == "text" else
                          probe_headers_test.binary_header(rng, length) if kind == "binary" else bytes(length))
                self.write("scan.raw", header + probe_accuracy_test.encode(pixels, bits, order))
                result = self.run_raw2bmp("--probe", "scan.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                first = result.stdout.decode().splitlines()[0]
                self.assertTrue(first.endswith("(doubtful)") or first.startswith(
                    f"scan.raw: -s {width}x{pixels.shape[0]} --format=gray") and f"--offset={length} (sure)" in first,
                    f"{kind} header of {length}, {bits}-bit: {first}")

    def test_pictures_of_a_few_hundred_pixels_are_never_sure_and_wrong(self):
        # Too few rows to tell a header's end from the picture's own rows:
        # a header of rows is never sure there.
        rng = random.Random(5)
        truth = {}
        for stem in ("camera", "coins", "astronaut", "moon", "coffee", "rocket"):
            path = f"/usr/lib/python3/dist-packages/skimage/data/{stem}.{'jpg' if stem == 'rocket' else 'png'}"
            with Image.open(path) as image:
                gray = image.convert("F")
            for _ in range(12):
                width, height = rng.choice(((18, 24), (24, 18), (20, 20), (17, 30), (30, 17)))
                scaled = gray.resize((max(width, int(gray.width * rng.uniform(0.05, 0.3))),
                                      max(height, int(gray.height * rng.uniform(0.05, 0.3)))), Image.BICUBIC)
                left, top = rng.randint(0, scaled.width - width), rng.randint(0, scaled.height - height)
                crop = numpy.asarray(scaled.crop((left, top, left + width, top + height)), dtype=numpy.float64)
                bits, order = rng.choice(((8, "<"), (10, "<"), (12, ">"), (16, "<"), (16, ">")))
                name = f"small{len(truth)}.raw"
                self.write(name, samples(numpy.clip(crop, 0, 255), bits, order))
                truth[name] = f"-s {width}x{height} --format="
        result = self.run_raw2bmp("--probe", *truth)
        self.assertEqual(result.returncode, 0, result.stderr)
        for line in result.stdout.decode().splitlines():
            if line.endswith("(sure)"):
                name, options = line[:-len(" (sure)")].split(": ", 1)
                self.assertTrue(options.startswith(truth[name]) and "--offset" not in options, line)

    def test_names_32_bit_reals(self):
        picture = camera(331, 250)
        for order, name in (("<", "grayf32le"), (">", "grayf32be")):
            for scale, shift in ((1 / 255, 0.0), (40.0, -5000.0)):
                with self.subTest(order=order, scale=scale):
                    self.write("reals.raw", (picture * scale + shift).astype(order + "f4").tobytes())
                    result = self.run_raw2bmp("--probe", "reals.raw")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout.decode().splitlines()[0],
                                     f"reals.raw: -s 331x250 --format={name} (sure)")
                    # Behind a header they are doubtful, whatever the guess.
                    self.write("head.raw", random.Random(2).randbytes(900) + (picture * scale + shift).astype(
                        order + "f4").tobytes())
                    result = self.run_raw2bmp("--probe", "head.raw")
                    self.assertTrue(result.stdout.decode().splitlines()[0].endswith("(doubtful)"), result.stdout)
        # -s auto and --format=auto convert them at their own levels.
        self.write("cam.raw", (picture / 255).astype("<f4").tobytes())
        result = self.run_raw2bmp("-s", "auto", "--format=auto", "cam.raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        with Image.open(os.path.join(self.path, "cam.bmp")) as image:
            self.assertEqual(image.size, (331, 250))
            grey = numpy.asarray(image.convert("L"), dtype=numpy.float64)
        low, high = picture.min() / 255, picture.max() / 255
        expected = numpy.clip(numpy.rint((picture / 255 - low) / (high - low) * 255), 0, 255)
        self.assertLessEqual(numpy.abs(grey - expected).max(), 1)

    def test_names_packed_groups(self):
        picture = camera(332, 250)
        for layout, top in (("y10p", 1023), ("y12p", 4095)):
            with self.subTest(layout=layout):
                self.write("packed.raw", packed(picture, layout))
                result = self.run_raw2bmp("--probe", "packed.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines()[0], f"packed.raw: -s 332x250 --format={layout} (sure)")
                # Named, the format is kept and the size guessed.
                result = self.run_raw2bmp("--probe", f"--format={layout}", "packed.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines()[0], f"packed.raw: -s 332x250 --format={layout} (sure)")
                # -s auto and --format=auto convert them at their whole range.
                result = self.run_raw2bmp("-s", "auto", "--format=auto", "packed.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                with Image.open(os.path.join(self.path, "packed.bmp")) as image:
                    self.assertEqual(image.size, (332, 250))
                    grey = numpy.asarray(image.convert("L"), dtype=numpy.float64)
                expected = numpy.rint(numpy.rint(picture * top / 255) * 255 / top)
                self.assertLessEqual(numpy.abs(grey - expected).max(), 1)
                # Behind a header, or with rows whose last group is filled,
                # they are doubtful, or sure of the right answer.
                for name, data, line in (
                        ("head.raw", random.Random(3).randbytes(700) + packed(picture, layout), None),
                        ("odd.raw", packed(picture[:, :331], layout), f"odd.raw: -s 331x250 --format={layout} (sure)")):
                    self.write(name, data)
                    result = self.run_raw2bmp("--probe", name)
                    first = result.stdout.decode().splitlines()[0]
                    self.assertTrue(first.endswith("(doubtful)") or first == line, first)

    def test_8_bit_pictures_as_wide_as_packed_rows_are_no_packed_groups(self):
        # 415 and 498 bytes are the rows of 332 pixels packed as y10p and y12p.
        for stem in ("camera", "coins", "astronaut", "moon"):
            with Image.open(f"/usr/lib/python3/dist-packages/skimage/data/{stem}.png") as image:
                gray = image.convert("F")
            for width in (415, 498):
                with self.subTest(picture=stem, width=width):
                    scaled = numpy.clip(numpy.asarray(gray.resize((width, 300), Image.BICUBIC), dtype=numpy.float64),
                                        0, 255)
                    self.write("eight.raw", samples(scaled, 8))
                    result = self.run_raw2bmp("--probe", "eight.raw")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    first = result.stdout.decode().splitlines()[0]
                    self.assertNotIn("--format=y1", first)
                    self.assertEqual(first, f"eight.raw: -s {width}x300 --format=gray (sure)")

    def test_black_and_white_bytes_are_no_signed_words(self):
        # Bytes of 0 and 255 alone jump between 0x00 and 0xFF at every place,
        # as the high bytes of signed words that cross zero do at theirs.
        for stem, width in (("bw_text", 516), ("horse", 400)):
            with self.subTest(picture=stem):
                with Image.open(f"/usr/lib/python3/dist-packages/skimage/data/{stem}.png") as image:
                    pixels = numpy.asarray(image.convert("L"))
                self.assertEqual(pixels.shape[1], width)
                self.write("bw.raw", numpy.where(pixels > 127, 255, 0).astype(numpy.uint8).tobytes())
                result = self.run_raw2bmp("--probe", "bw.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                first = result.stdout.decode().splitlines()[0]
                self.assertNotIn("--format=s16", first)
                if first.endswith("(sure)"):
                    self.assertEqual(first, f"bw.raw: -s {width}x{pixels.shape[0]} --format=gray (sure)")

    def test_a_page_behind_a_header_is_found_past_the_quick_looks_deepest_dip(self):
        # The quick look over every lag compares few samples, and most of a
        # page's lie in its white: its deepest dip there may be chance, and
        # the page's width one of the next deepest.
        with Image.open("/usr/lib/python3/dist-packages/skimage/data/text.png") as image:
            gray = image.convert("F")
            scaled = gray.resize((round(gray.width * 1.25), round(gray.height * 1.25)), Image.BICUBIC)
        page = numpy.clip(numpy.asarray(scaled.crop((0, 0, 255, 150)), dtype=numpy.float64), 0, 255)
        header = random.Random(108).randbytes(108)
        for bits, order, layout in ((10, "<", "gray10le"), (12, ">", "gray12be"), (16, "<", "gray16le")):
            with self.subTest(layout=layout):
                self.write("page.raw", header + samples(page, bits, order))
                result = self.run_raw2bmp("--probe", "page.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines()[0],
                                 f"page.raw: -s 255x150 --format={layout} --offset=108 (sure)")

    def test_rows_that_repeat_at_a_pitch_leave_the_width_a_fraction_of_the_deepest_dip(self):
        # A page whose lines repeat dips deepest at its width times their
        # pitch, past an eighth of it: here 11 rows of the coins, over and
        # over, behind a header shorter than a row.
        with Image.open("/usr/lib/python3/dist-packages/skimage/data/coins.png") as image:
            gray = image.convert("F").resize((331, 250), Image.BICUBIC)
        strip = numpy.clip(numpy.asarray(gray, dtype=numpy.float64)[40:51, :200], 0, 255)
        page = numpy.tile(strip, (27, 1))
        header = random.Random(50).randbytes(50)
        for bits, layout in ((8, "gray"), (16, "gray16le")):
            with self.subTest(layout=layout):
                self.write("lines.raw", header + samples(page, bits))
                result = self.run_raw2bmp("--probe", "lines.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().splitlines()[0],
                                 f"lines.raw: -s 200x297 --format={layout} --offset=50 (sure)")

    def test_rows_that_repeat_are_never_sure_of_a_width_off_their_period(self):
        # A strip repeated over and over, as a tiled texture is: its bytes
        # repeat at the strip's length, so a width a pixel off it dips as
        # well as a row; and behind a header of a row or more, the look from
        # the picture's first row judges only the widths its length fits,
        # which may leave out that period.
        cases = [
            # (picture, rows of the strip, width, bits, header)
            ("camera", 11, 200, 8, 650),
            ("text", 11, 200, 16, 50),
            ("text", 9, 200, 16, 50),
            ("text", 11, 97, 8, 341),
        ]
        for stem, pitch, width, bits, length in cases:
            with self.subTest(picture=stem, pitch=pitch, width=width, bits=bits):
                with Image.open(f"/usr/lib/python3/dist-packages/skimage/data/{stem}.png") as image:
                    gray = image.convert("F").resize((331, 250), Image.BICUBIC)
                strip = numpy.clip(numpy.asarray(gray, dtype=numpy.float64)[40:40 + pitch, :width], 0, 255)
                tiled = numpy.tile(strip, (300 // pitch, 1))
                self.write("tiled.raw", random.Random(length).randbytes(length) + samples(tiled, bits))
                result = self.run_raw2bmp("--probe", "tiled.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                first = result.stdout.decode().splitlines()[0]
                right = f"tiled.raw: -s {width}x{tiled.shape[0]} --format={'gray' if bits == 8 else 'gray16le'}"
                self.assertTrue(first.endswith("(doubtful)") or first == f"{right} --offset={length} (sure)", first)

    def test_offset_auto_takes_the_header_the_probe_finds(self):
        picture = camera(331, 250)
        header = random.Random(5).randbytes(5 * 331 + 40)
        self.write("head.raw", header + samples(picture, 8))
        self.write("noise.raw", random.Random(6).randbytes(300 * 200))
        for options in (["-s", "auto", "--format=auto"], ["-s", "331x250", "--format=gray"], ["-s", "auto"]):
            with self.subTest(options=options):
                result = self.run_raw2bmp(*options, "--offset=auto", "head.raw")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                with Image.open(os.path.join(self.path, "head.bmp")) as image:
                    self.assertEqual(image.size, (331, 250))
                    self.assertEqual(list(image.getdata()), [int(g) for g in numpy.ravel(numpy.rint(picture))])
        result = self.run_raw2bmp("-s", "300x200", "--offset=auto", "noise.raw")
        self.assertEqual(result.returncode, 1)
        self.assertIn("noise.raw: cannot tell the header length from its pixels; give --offset=N",
                      result.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.path, "noise.bmp")))

    def test_auto_reads_standard_input_whole(self):
        picture = camera(331, 250)
        header = "".join(f"key{i} = {i}\n" for i in range(100)).encode()
        result = self.run_raw2bmp("-s", "auto", "--format=auto", "--offset=auto", "-",
                                  stdin=header + samples(picture, 16, ">"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.write("out.bmp", result.stdout)
        with Image.open(os.path.join(self.path, "out.bmp")) as image:
            self.assertEqual(image.size, (331, 250))
        result = self.run_raw2bmp("-s", "auto", "-", stdin=bytes(1 << 20))
        self.assertEqual(result.returncode, 0, result.stderr)  # its length makes a square: 1024 x 1024


if __name__ == "__main__":
    raw2bmp_case.main()
