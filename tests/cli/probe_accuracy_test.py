#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""raw2bmp --probe on real photographs and scans that Debian ships.

Each picture is cropped to many widths (primes, odd numbers, non-multiples
of 4, from 17 to 4000) and written as 8-bit samples and as 10-, 12- and
16-bit words in both byte orders, with and without a header, into a temporary
folder. The probe must never be sure of a wrong answer, and must tell the
right size, sample size, byte order and header, and say it is sure, for at
least 95 % of the files, whatever their size.

The pictures are split, by name, into those the scoring was tuned on and
those kept out of it; the test judges the kept-out ones (--set tuning runs
the others). The kept-out ones are pictures the scoring never saw, each at
every width: scikit-learn's two photographs, PyWavelets' aerial photograph
and scikit-image's ultrasound scan. A picture that is missing is a failure,
not a skip: the test packages install them.

Usage: probe_accuracy_test.py RAW2BMP [--set held-out|tuning] [--list]
"""

import gzip
import os
import random
import re
import subprocess
import sys
import tempfile
import warnings

import numpy
from PIL import Image

PACKAGES = "/usr/lib/python3/dist-packages"
SKIMAGE = PACKAGES + "/skimage/data"
MATPLOTLIB = "/usr/share/matplotlib/mpl-data/sample_data"

# The scoring was tuned on these pictures.
TUNING = ["camera.png", "coins.png", "moon.png", "page.png", "chelsea.png", "coffee.png", "astronaut.png",
          "text.png", "clock_motion.png", "brick.png", "grass.png",
          "rocket.jpg", "retina.jpg", "hubble_deep_field.jpg", "motorcycle_left.png", "ihc.png",
          "gravel.png", "cell.png", "scipy:face", "scipy:ascent",
          "mpl:grace_hopper.jpg", "mpl:s1045.ima.gz", "mpl:jacksboro_fault_dem.npz", "mpl:topobathy.npz"]
# Chosen, with the seed and the widths, before any result on them was seen;
# the scoring never saw them.
HELD_OUT = ["sklearn:china.jpg", "sklearn:flower.jpg", "pywt:aero.npz",
            "skimage:registration/tests/data/OriginalX75Y75.png"]
# Each set: its pictures, the seed of its crops and headers, and how many of
# the widths each picture is cropped to.
SETS = {"tuning": (TUNING, 24, 6), "held-out": (HELD_OUT, 2612, 23)}

WIDTHS = [17, 23, 31, 64, 97, 101, 127, 200, 255, 256, 317, 480, 511, 640, 641, 799, 1000, 1023, 1280,
          1931, 2048, 2999, 4000]
# (name, bits, byte order); 8-bit samples have no byte order.
LAYOUTS = [("gray", 8, None), ("gray10le", 10, "<"), ("gray10be", 10, ">"), ("gray12le", 12, "<"),
           ("gray12be", 12, ">"), ("gray16le", 16, "<"), ("gray16be", 16, ">")]
FILES_A_CROP = 4


def spread(values):
    """A raster of measurements, its range stretched to 0 to 255."""
    values = numpy.asarray(values, dtype=numpy.float64)
    low, high = values.min(), values.max()
    return Image.fromarray(((values - low) * (255.0 / (high - low))).astype(numpy.float32), mode="F")


def load(name):
    """The picture as 32-bit float luminance, 0 to 255."""
    if name == "mpl:s1045.ima.gz":  # an MRI slice, 256 x 256 big-endian words
        with gzip.open(os.path.join(MATPLOTLIB, "s1045.ima.gz")) as scan:
            return spread(numpy.frombuffer(scan.read(), ">u2").reshape(256, 256))
    if name == "pywt:aero.npz":  # an aerial photograph, 8-bit
        with numpy.load(os.path.join(PACKAGES, "pywt/data/aero.npz")) as photo:
            return Image.fromarray(photo["data"].astype(numpy.float32), mode="F")
    if name.startswith("mpl:") and name.endswith(".npz"):  # elevation maps
        with numpy.load(os.path.join(MATPLOTLIB, name[len("mpl:"):])) as maps:
            return spread(maps["elevation" if "elevation" in maps.files else "topo"])
    if name.startswith("mpl:"):
        image = Image.open(os.path.join(MATPLOTLIB, name[len("mpl:"):]))
    elif name.startswith("sklearn:"):
        image = Image.open(os.path.join(PACKAGES, "sklearn/datasets/images", name[len("sklearn:"):]))
    elif name.startswith("skimage:"):
        image = Image.open(os.path.join(PACKAGES, "skimage", name[len("skimage:"):]))
    elif name.startswith("scipy:"):
        import scipy.misc  # pylint: disable=import-outside-toplevel
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pixels = getattr(scipy.misc, name[len("scipy:"):])()
        image = Image.fromarray(numpy.asarray(pixels, dtype=numpy.uint8))
    else:
        image = Image.open(os.path.join(SKIMAGE, name))
    if image.mode not in ("L", "RGB"):
        image = image.convert("RGB")
    return image.convert("F")


def crop(picture, width, rng):
    """A crop `width` wide, resampled by a non-whole factor first (upwards
    when the picture is narrower), so that the samples carry the fractions
    that deeper words keep."""
    factor = max(width / picture.width * rng.uniform(1.05, 1.4), rng.uniform(0.75, 0.95))
    scaled = picture.resize((max(width, round(picture.width * factor)), max(8, round(picture.height * factor))),
                            Image.BICUBIC)
    most_rows = min(scaled.height, max(8, 600_000 // width))
    height = rng.randint(max(8, min(most_rows, width // 3)), most_rows)
    left = rng.randint(0, scaled.width - width)
    top = rng.randint(0, scaled.height - height)
    pixels = numpy.asarray(scaled.crop((left, top, left + width, top + height)), dtype=numpy.float64)
    return numpy.clip(pixels, 0.0, 255.0)


def encode(pixels, bits, order):
    top = (1 << bits) - 1
    values = numpy.rint(pixels * (top / 255.0))
    if bits == 8:
        return values.astype(numpy.uint8).tobytes()
    return values.astype(order + "u2").tobytes()


def make_files(folder, names, rng, widths_a_picture):
    """Writes the files; returns {path: (width, height, format, bits, byte order, header, picture)}."""
    truth = {}
    for name in names:
        picture = load(name)
        for width in sorted(rng.sample(WIDTHS, widths_a_picture)):
            pixels = crop(picture, width, rng)
            height = pixels.shape[0]
            for layout, bits, order in rng.sample(LAYOUTS, FILES_A_CROP):
                sample_bytes = 1 if bits == 8 else 2
                row = width * sample_bytes
                # A header, when there is one, is shorter than a row: a
                # longer one shows as rows of the picture, which is no size
                # to judge.
                header = 0 if rng.random() < 0.5 else rng.randint(1, min(row - 1, 4096))
                if sample_bytes == 2:
                    header &= ~1
                stem = re.sub(r"\W", "_", os.path.basename(name).split(".", 1)[0])
                path = os.path.join(folder, f"{stem}-{len(truth)}.raw")
                with open(path, "wb") as out:
                    out.write(bytes(rng.getrandbits(8) for _ in range(header)))
                    out.write(encode(pixels, bits, order))
                truth[path] = (width, height, layout, bits, order, header, name)
    return truth


LINE = re.compile(r"^(\S+): -s (\d+)x(\d+) --format=(\S+)(?: --offset=(\d+))?(?: --frame=all)? "
                  r"\((sure|doubtful)(?:: \d+ images)?\)$")


def container(layout):
    """8-bit, or 16-bit words with their byte order: what must be right."""
    return "8" if layout == "gray" else "16" + layout[-2:]


def main():
    arguments = sys.argv[1:]
    raw2bmp = arguments.pop(0)
    which = "held-out"
    if "--set" in arguments:
        which = arguments[arguments.index("--set") + 1]
    listing = "--list" in arguments
    names, seed, widths_a_picture = SETS[which]
    with tempfile.TemporaryDirectory() as folder:
        truth = make_files(folder, names, random.Random(seed), widths_a_picture)
        paths = sorted(truth)
        run = subprocess.run([raw2bmp, "--probe", *paths], capture_output=True, text=True, check=False)
        if run.returncode != 0 or run.stderr:
            print(f"FAIL: raw2bmp --probe exited {run.returncode}: {run.stderr}")
            return 1
        answers = {}
        for line in run.stdout.splitlines():
            match = LINE.match(line)
            if match:
                answers[match.group(1)] = match
        right_and_sure = 0
        sure_and_wrong = []
        by_picture = {}  # name: [files, right and sure]
        for path in paths:
            width, height, layout, _, _, header, name = truth[path]
            answer = answers.get(path)
            if answer is None:
                print(f"FAIL: no answer for {path}")
                return 1
            right = (int(answer.group(2)), int(answer.group(3)), container(answer.group(4)),
                     int(answer.group(5) or 0)) == (width, height, container(layout), header)
            sure = answer.group(6) == "sure"
            right_and_sure += right and sure
            picture = by_picture.setdefault(name, [0, 0])
            picture[0] += 1
            picture[1] += right and sure
            if sure and not right:
                sure_and_wrong.append(path)
            if listing and not (right and sure):
                print(f"{'WRONG' if not right else 'doubt'} {os.path.basename(path)}: {width}x{height} {layout} "
                      f"header {header} -> {answer.group(0).split(': ', 1)[1]}")
        for name, (files, good) in sorted(by_picture.items()):
            print(f"  {name}: {good} of {files} right and sure")
        share = right_and_sure / len(paths)
        print(f"{which}: {len(paths)} files from {len(names)} pictures; right and sure {right_and_sure} "
              f"({100 * share:.1f} %); sure but wrong {len(sure_and_wrong)}")
        for path in sure_and_wrong:
            print(f"FAIL: sure but wrong: {os.path.basename(path)} {truth[path]}")
        if sure_and_wrong or share < 0.95:
            print("FAIL")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
