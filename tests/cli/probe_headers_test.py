#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""raw2bmp --probe on real pictures behind headers, in stacks, as signed
words, and on controls that are no grey picture.

Crops of photographs and scans that Debian ships are written behind headers
of every kind and length: random bytes, lines of text, zeros, from 1 byte
to many rows, and headers as instruments write them (FITS cards, a DICOM
preamble and tags, a PGM-like text line). Stacks of 2 to 50 frames of a
slow pan are probed with their frame size given and without it. CT-like
slices and photographs less their mean are written as signed words, and
crops as 32-bit reals of either byte order and packed as y10p and y12p,
some behind a header. Crops thresholded to two levels, as a fax scan or a
line drawing is black and white, are written as bytes, words and packed
groups, some behind a header (the bilevel group). The
controls are text alone, compressed data, random bytes and an RGB file.

The probe must never be sure of a wrong answer, controls included. The
figures the issue asks for are printed; the test fails only on a sure and
wrong answer, or when a run of raw2bmp fails.

The pictures are in five sets, by how much of them the probe's rules have
seen. The rules are tuned on --set tuning, the one CTest runs, which the
probe must keep free of sure and wrong answers: scikit-image's camera, moon,
coins, astronaut, brick and page, and SciPy's ascent. --set held-out (the
default) and --set fresh were kept out of the tuning when they were made,
but their figures and wrong answers have been read round after round, with
rules mended in view of them: they still catch a rule that fits the tuning
set alone, but no longer tell how the probe does on pictures it has never
met. Held out: scikit-image's second motorcycle view, its retina scan with
microaneurysms and its CT phantom, and PyWavelets' camera photograph. Fresh:
scikit-image's two FITS files of galaxies and a CCD frame, imageio's CT
volume of a stent and scikit-image's disparity map of the motorcycles; and,
as screenshots, documents and textures, valgrind's manual's screenshot and
rendered tree, the Qt manual's sprites and weston's background.

--set unseen is from packages no other set draws on, chosen with its seed
before the probe had answered on any of them: xplanet's map of the Earth,
ViSP's photograph of the 1927 Solvay conference and its photograph of a
castle, Inkscape's photograph of a painted guitarist, MRIcron's MRI template
of a head, pydicom's CT slice and a Hubble frame of drizzle's test data;
and, as screenshots and documents, two of Marble's manual's screenshots and
two of the Inkscape tutorials' dialogs. Its figures measure a finished
change; a rule mended on its answers makes them worthless, and a set to take
its place takes new pictures from new packages, and a new seed.

Its wrong answers have since been read, and rules mended in view of them, so
--set unseen2 takes its place, made the same way from packages no other set
draws on: JBIG-KIT's test photograph of a face and its scan of a letter as a
fax sends it, libvips' manual's photograph of an owl, an InVesalius project's
CT volume of a head (its signed words always in Hounsfield units), ITK's
examples' MRI slices of an abdomen and of a head, and ESO-MIDAS's test frames
of a telescope's CCD, a photographic sky survey's scanned plate and an X-ray
satellite's counts; and, as screenshots, two of the GTK 3 manual's and the
libvips manual's of its memory trace. bench/run prints the figures of the
held-out, fresh, unseen and unseen2 sets.

Usage: probe_headers_test.py RAW2BMP [--set held-out|fresh|unseen|unseen2|tuning] [--list]
"""

import glob
import gzip
import io
import os
import plistlib
import random
import re
import subprocess
import sys
import tarfile
import tempfile

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import probe_accuracy_test as accuracy  # noqa: E402  pylint: disable=wrong-import-position

SKIMAGE = accuracy.SKIMAGE
PACKAGES = accuracy.PACKAGES

TUNING = ["camera.png", "moon.png", "coins.png", "astronaut.png", "brick.png", "page.png", "scipy:ascent"]
HELD_OUT = ["motorcycle_right.png", "microaneurysms.png", "pywt:camera.npz", "phantom.png"]
FRESH = ["fits:simple.fits", "fits:multi.fits", "imageio:stent.npz", "skimage:motorcycle_disp.npz",
         "valgrind:kcachegrind_xtree.png", "valgrind:dh-tree.png", "qt:sprites-combined.png", "weston:background.png"]
# Chosen, with their seed, before any answer on them was seen, from packages
# that no other set draws on: no rule may be tuned on them.
UNSEEN = ["xplanet:earth.jpg", "visp:Solvay/Solvay_conference_1927_Version2_2126x1463.png",
          "visp:mbt-depth/castel/chateau.ppm", "inkscape:oldguitar.jpg", "mricron:ch2better.nii.gz",
          "pydicom:CT_small.dcm", "drizzle:j8bt06nyq_flt.fits", "marble:measure-1.png", "marble:mapview-1.png",
          "inkscape:potrace.png", "inkscape:pixelart-dialog.png"]
# The same, for the set that takes the unseen one's place: chosen with its
# seed from packages no other set draws on, before any answer on them.
UNSEEN2 = ["jbigkit:sandra.pgm", "vips:owl.jpg", "invesalius:Cranium.inv3", "itk:FatMRISlice.png",
           "itk:BrainT1Slice.png", "midas:hbo.fits", "midas:dss_test1.fits", "midas:image_M12c.fits",
           "jbigkit:ccitt1.jbg", "gtk3:getting-started-app6.png", "gtk3:inspector.png", "vips:Memtrace.png"]
# Pictures that are screenshots, rendered documents or textures.
DOCUMENTS = {"page.png", "brick.png", "valgrind:kcachegrind_xtree.png", "valgrind:dh-tree.png",
             "qt:sprites-combined.png", "weston:background.png", "marble:measure-1.png", "marble:mapview-1.png",
             "inkscape:potrace.png", "inkscape:pixelart-dialog.png", "jbigkit:ccitt1.jbg",
             "gtk3:getting-started-app6.png", "gtk3:inspector.png", "vips:Memtrace.png"}
# CT slices, whose signed words are always written in Hounsfield units.
CT_SLICES = {"phantom.png", "invesalius:Cranium.inv3"}
SETS = {"tuning": (TUNING, 77), "held-out": (HELD_OUT, 9301), "fresh": (FRESH, 4410), "unseen": (UNSEEN, 6151),
        "unseen2": (UNSEEN2, 2719)}
FOLDERS = {"valgrind": "/usr/share/doc/valgrind/html/images", "qt": "/usr/share/qt6/doc/global/template/images",
           "weston": "/usr/share/weston", "skimage": SKIMAGE, "xplanet": "/usr/share/xplanet/images",
           "visp": "/usr/share/visp-images-data/ViSP-images", "inkscape": "/usr/share/inkscape/tutorials",
           "marble": "/usr/share/doc/HTML/en/marble", "jbigkit": "/usr/share/jbigkit-testdata",
           "vips": "/usr/share/gtk-doc/html/libvips", "itk": "/usr/share/doc/insighttoolkit5-examples/examples/Data",
           "gtk3": "/usr/share/gtk-doc/html/gtk3"}


def fits_image(path):
    """The first image of a FITS file, as its cards say: big-endian
    integers or reals of BITPIX bits, times BSCALE plus BZERO, from the block
    after the END card."""
    with open(path, "rb") as stream:
        data = stream.read()
    start = 0
    while True:
        cards = {}
        at = start
        while True:
            card = data[at:at + 80].decode("latin-1")
            at += 80
            if card.startswith("END"):
                break
            if "=" in card:
                key, value = card.split("=", 1)
                cards[key.strip()] = value.split("/", 1)[0].strip()
        begin = (at + 2879) // 2880 * 2880
        axes = [int(cards.get(f"NAXIS{i + 1}", 0)) for i in range(int(cards.get("NAXIS", 0)))]
        size = abs(int(cards["BITPIX"])) // 8 * (numpy.prod(axes) if axes else 0)
        if len(axes) == 2:
            kind = {8: "u1", 16: ">i2", 32: ">i4", -32: ">f4", -64: ">f8"}[int(cards["BITPIX"])]
            values = numpy.frombuffer(data[begin:begin + size], kind).reshape(axes[1], axes[0])
            return values.astype(numpy.float64) * float(cards.get("BSCALE", 1)) + float(cards.get("BZERO", 0))
        start = begin + (size + 2879) // 2880 * 2880
WIDTHS = [23, 64, 97, 200, 255, 317, 480, 640, 799, 1023, 1280, 2048]


def nifti_slice(path):
    """The middle slice across the last axis of a gzipped NIfTI-1 volume, as
    its header says: the sizes at byte 40, the sample type at 70, the first
    sample at the offset at 108, the first axis fastest."""
    with gzip.open(path) as stream:
        data = stream.read()
    sizes = numpy.frombuffer(data[40:56], "<i2")
    kind = {2: "u1", 4: "<i2", 16: "<f4", 512: "<u2"}[int(numpy.frombuffer(data[70:72], "<i2")[0])]
    start = int(numpy.frombuffer(data[108:112], "<f4")[0])
    columns, rows, slices = (int(size) for size in sizes[1:4])
    volume = numpy.frombuffer(data, kind, count=columns * rows * slices, offset=start)
    return volume.reshape(slices, rows, columns)[slices // 2]


def invesalius_slice(path):
    """The middle slice of an InVesalius project's volume: a gzipped tar
    whose main.plist gives the sample type and shape, slices first, of the
    samples in matrix.dat."""
    with tarfile.open(path) as project:
        members = {os.path.basename(member.name): member for member in project.getmembers()}
        with project.extractfile(members["main.plist"]) as stream:
            matrix = plistlib.load(stream)["matrix"]
        with project.extractfile(members[matrix["filename"]]) as stream:
            volume = numpy.frombuffer(stream.read(), numpy.dtype(matrix["dtype"]).newbyteorder("<"))
    slices, rows, columns = matrix["shape"]
    return volume.reshape(slices, rows, columns)[slices // 2]


def load(name):
    if name == "mricron:ch2better.nii.gz":  # an MRI template of a head, T1 weighted: an axial slice
        return accuracy.spread(nifti_slice(os.path.join("/usr/share/mricron/templates", name.split(":", 1)[1])))
    if name == "pydicom:CT_small.dcm":  # a CT slice, signed words in Hounsfield units
        import pydicom  # pylint: disable=import-outside-toplevel
        scan = pydicom.dcmread(os.path.join(PACKAGES, "pydicom/data/test_files", name.split(":", 1)[1]))
        return accuracy.spread(scan.pixel_array * float(scan.RescaleSlope) + float(scan.RescaleIntercept))
    if name == "drizzle:j8bt06nyq_flt.fits":  # a Hubble frame, shown between its rare hot pixels
        values = fits_image(os.path.join("/usr/share/python-drizzle/test_data", name.split(":", 1)[1]))
        return accuracy.spread(numpy.clip(values, *numpy.percentile(values, [0.5, 99.5])))
    if name == "invesalius:Cranium.inv3":  # a CT volume of a head in Hounsfield units: its middle axial slice
        return accuracy.spread(invesalius_slice(os.path.join("/usr/share/doc/invesalius-examples/examples",
                                                             name.split(":", 1)[1])))
    if name.startswith("midas:"):  # telescope frames, shown between their rare hot pixels
        folder = sorted(glob.glob("/usr/lib/eso-midas/*/test/prim"))[-1]  # named for the release
        values = fits_image(os.path.join(folder, name.split(":", 1)[1]))
        return accuracy.spread(numpy.clip(values, *numpy.percentile(values, [0.5, 99.5])))
    if name == "jbigkit:ccitt1.jbg":  # a letter scanned at 200 dpi for fax, one bit a pixel
        page = subprocess.run(["jbgtopbm", os.path.join(FOLDERS["jbigkit"], name.split(":", 1)[1])],
                              capture_output=True, check=True).stdout
        with Image.open(io.BytesIO(page)) as image:
            return image.convert("F")
    if name == "pywt:camera.npz":
        with numpy.load(os.path.join(PACKAGES, "pywt/data/camera.npz")) as photo:
            return Image.fromarray(photo["data"].astype(numpy.float32), mode="F")
    if name.startswith("fits:"):
        return accuracy.spread(fits_image(os.path.join(SKIMAGE, name[len("fits:"):])))
    if name == "imageio:stent.npz":  # a CT volume: a slice along its length
        with numpy.load(os.path.join(PACKAGES, "imageio/resources/images/stent.npz")) as volume:
            return accuracy.spread(volume["arr_0"][:, 64, :])
    if name == "skimage:motorcycle_disp.npz":  # a disparity map, with unknown points at infinity
        with numpy.load(os.path.join(SKIMAGE, "motorcycle_disp.npz")) as disparity:
            values = disparity["arr_0"]
        return accuracy.spread(numpy.where(numpy.isfinite(values), values, numpy.nanmax(values[numpy.isfinite(values)])))
    if ":" in name and name.split(":", 1)[0] in FOLDERS:
        folder, file = name.split(":", 1)
        with Image.open(os.path.join(FOLDERS[folder], file)) as image:
            if image.mode == "P" and "transparency" in image.info:  # Pillow reads such a palette through RGBA
                image = image.convert("RGBA")
            return image.convert("RGB").convert("F")
    return accuracy.load(name)


def binary_header(rng, length):
    return bytes(rng.getrandbits(8) for _ in range(length))


def text_header(rng, length):
    lines = []
    while sum(len(line) for line in lines) < length:
        key = rng.choice(["Exposure", "Gain", "Detector", "Date", "Operator", "Binning", "Temp", "Comment"])
        lines.append(f"{key} = {rng.randint(0, 99999)} {rng.choice(['ms', 'dB', 'C', 'unit', 'scan'])}\n")
    text = "".join(lines).encode()
    return text[:length - 1] + b"\n" if length > 1 else b"\n"


def fits_header(width, height, bits):
    cards = ["SIMPLE  =                    T", f"BITPIX  = {bits:20d}", "NAXIS   =                    2",
             f"NAXIS1  = {width:20d}", f"NAXIS2  = {height:20d}", "OBSERVER= 'probe test'", "END"]
    block = "".join(card.ljust(80) for card in cards)
    return block.ljust((len(block) + 2879) // 2880 * 2880).encode()


def dicom_header(rng, width, height):
    records = b"".join(bytes([0x28, 0x00, tag, 0x00, 0x02, 0x00, 0x00, 0x00]) + value.to_bytes(2, "little")
                       for tag, value in ((0x10, height), (0x11, width), (0x00, 16), (0x01, 12)))
    text = b"".join(bytes([0x08, 0x00, rng.randint(0, 255), 0x00, 8, 0]) + b"CT SLICE" for _ in range(rng.randint(4, 30)))
    return bytes(128) + b"DICM" + records + text + bytes([0xE0, 0x7F, 0x10, 0x00])


def header_for(rng, kind, row, width, height, bits):
    """A header of `kind` and its length: shorter than a row, or of rows."""
    if kind == "fits":
        return fits_header(width, height, 8 if bits == 8 else 16)
    if kind == "dicom":
        return dicom_header(rng, width, height)
    if kind == "pgm":
        return f"P5\n# written by a probe test\n{width} {height}\n{(1 << bits) - 1}\n".encode()
    length = rng.choice([rng.randint(1, max(1, row - 1)), rng.randint(row, 8 * row), rng.randint(1, 40) * row])
    length = min(length, 1 << 19)
    if kind == "binary":
        return binary_header(rng, length)
    if kind == "text":
        return text_header(rng, length)
    return bytes(length)


LAYOUTS = [("gray", 8, None), ("gray10le", 10, "<"), ("gray12be", 12, ">"), ("gray16le", 16, "<"),
           ("gray16be", 16, ">")]
KINDS = ["binary", "text", "zeros", "binary", "text", "zeros", "fits", "dicom", "pgm"]
LINE = re.compile(r"^(\S+): -s (\d+)x(\d+) --format=(\S+)(?: --offset=(\d+))?( --frame=all)? "
                  r"\((sure|doubtful)(?:: (\d+) images)?\)$")


def container(layout):
    return {"gray": "8", "s16le": "s16le", "s16be": "s16be", "grayf32le": "f32le",
            "grayf32be": "f32be", "y10p": "y10p", "y12p": "y12p"}.get(layout, "16" + layout[-2:])


def packed(pixels, layout):
    """MIPI CSI-2 packing of 0-255 pixels: y10p holds 4 pixels in 5 bytes,
    y12p 2 in 3, the high 8 bits of each first, then the low bits of all in
    one byte, the first pixel's lowest; a row's last group is filled with
    zeros."""
    pixels_a_group, bits = (4, 10) if layout == "y10p" else (2, 12)
    values = numpy.rint(pixels * (((1 << bits) - 1) / 255.0)).astype(numpy.uint16)
    height, width = values.shape
    filled = numpy.zeros((height, -(-width // pixels_a_group) * pixels_a_group), numpy.uint16)
    filled[:, :width] = values
    groups = filled.reshape(height, -1, pixels_a_group)
    low = sum((groups[:, :, k] & ((1 << (bits - 8)) - 1)) << ((bits - 8) * k) for k in range(pixels_a_group))
    return numpy.concatenate([(groups >> (bits - 8)).astype(numpy.uint8), low[:, :, None].astype(numpy.uint8)],
                             axis=2).tobytes()


def make_files(folder, names, rng):
    """{path: (kind, (width, height, layout, header, images) or None for a control, picture name, size option)}"""
    files = {}

    def add(kind, data, truth, name, size=None):
        path = os.path.join(folder, f"{kind}-{len(files)}.raw")
        with open(path, "wb") as out:
            out.write(data)
        files[path] = (kind, truth, name, size)

    # Reals, from a generator of their own, so that the other files stay
    # those they were.
    real_rng = random.Random(",".join(names))
    packed_rng = random.Random("packed " + ",".join(names))
    bilevel_rng = random.Random("bilevel " + ",".join(names))
    for name in names:
        picture = load(name)
        for width in sorted(real_rng.sample(WIDTHS, 3)):
            pixels = accuracy.crop(picture, width, real_rng)
            order = real_rng.choice("<>")
            values = pixels / 255.0 * real_rng.choice([1.0, 1000.0, 0.01]) + real_rng.choice([0.0, -0.5])
            header = binary_header(real_rng, real_rng.choice([0, real_rng.randint(1, 4 * width - 1)]))
            add("real", header + values.astype(order + "f4").tobytes(),
                (width, pixels.shape[0], "grayf32le" if order == "<" else "grayf32be", len(header), 1), name)
        # Packed groups, from a generator of their own too, some behind a
        # header: right when sure.
        for width in sorted(packed_rng.sample(WIDTHS, 3)):
            pixels = accuracy.crop(picture, width, packed_rng)
            layout = packed_rng.choice(["y10p", "y12p"])
            header = binary_header(packed_rng, packed_rng.choice([0, 0, packed_rng.randint(1, 3 * width)]))
            add("packed", header + packed(pixels, layout), (width, pixels.shape[0], layout, len(header), 1), name)
        # Black and white: the crop thresholded to two levels, at its median
        # or midway between its ends (a fax scan, a line drawing, a
        # thresholded page), as words, bytes or packed groups, some behind a
        # header; from a generator of its own too.
        for width in sorted(bilevel_rng.sample(WIDTHS, 4)):
            pixels = accuracy.crop(picture, width, bilevel_rng)
            cut = numpy.median(pixels) if bilevel_rng.random() < 0.5 else (pixels.min() + pixels.max()) / 2
            pixels = numpy.where(pixels > cut, 255.0, 0.0)
            layout, bits, order = bilevel_rng.choice(LAYOUTS + [("y12p", 12, None), ("y10p", 10, None)])
            row = -(-width // 2) * 3 if layout == "y12p" else -(-width // 4) * 5 if layout == "y10p" else \
                width * (1 if bits == 8 else 2)
            header = b"" if bilevel_rng.random() < 0.3 else \
                header_for(bilevel_rng, bilevel_rng.choice(KINDS), row, width, pixels.shape[0], bits)
            if layout.startswith("gray") and bits != 8 and len(header) % 2:
                header += b"\0"
            data = packed(pixels, layout) if layout.startswith("y") else accuracy.encode(pixels, bits, order)
            add("bilevel", header + data, (width, pixels.shape[0], layout, len(header), 1), name)
        for width in sorted(rng.sample(WIDTHS, 6)):
            pixels = accuracy.crop(picture, width, rng)
            height = pixels.shape[0]
            for kind in rng.sample(KINDS, 5):
                layout, bits, order = rng.choice(LAYOUTS)
                row = width * (1 if bits == 8 else 2)
                header = header_for(rng, kind, row, width, height, bits)
                if bits != 8 and len(header) % 2:
                    header += b"\0"
                add("header", header + accuracy.encode(pixels, bits, order), (width, height, layout, len(header), 1),
                    name)
            # Signed words: CT-like slices in Hounsfield units, and the
            # picture less its mean.
            order = rng.choice("<>")
            if name in CT_SLICES or rng.random() < 0.5:
                values = pixels / 255.0 * 2000.0 - 1000.0 + numpy.asarray([rng.gauss(0, 5) for _ in range(pixels.size)]).reshape(pixels.shape)
            else:
                values = (pixels - pixels.mean()) * 100.0
            layout = "s16le" if order == "<" else "s16be"
            add("signed", numpy.rint(values).astype(order + "i2").tobytes(), (width, height, layout, 0, 1), name)
        # Stacks: frames of a slow pan across the picture.
        for frames in (2, rng.randint(3, 9), rng.randint(10, 50)):
            width = rng.choice([64, 97, 200, 320])
            scaled = picture.resize((picture.width * 2, picture.height * 2), Image.BICUBIC)
            height = min(rng.randint(40, 240), scaled.height - 1)
            layout, bits, order = rng.choice(LAYOUTS)
            data = b""
            for frame in range(frames):
                left = min(frame * 3, scaled.width - width)
                crop = numpy.asarray(scaled.crop((left, frame, left + width, frame + height)), dtype=numpy.float64)
                data += accuracy.encode(numpy.clip(crop, 0, 255), bits, order)
            truth = (width, height, layout, 0, frames)
            add("stack", data, truth, name)
            add("stack-sized", data, truth, name, f"{width}x{height}")
    # Controls: no grey picture, never sure.
    control_rng = random.Random(rng.random())
    lines = "".join(f"{'%-79s' % ('LINE %05d value=%d' % (i, control_rng.randint(0, 9999)))}\n" for i in range(400))
    add("control", lines.encode(), None, "text")
    add("control", gzip.compress(accuracy.encode(accuracy.crop(load(names[0]), 640, control_rng), 8, None)), None,
        "compressed")
    add("control", binary_header(control_rng, 300_000), None, "random")
    rgb = Image.open(os.path.join(SKIMAGE, "chelsea.png")).convert("RGB")
    add("control", rgb.tobytes(), None, "rgb")
    add("control", rgb.tobytes()[1:], None, "rgb")
    return files


def right(answer, truth):
    width, height, layout, header, images = truth
    return (int(answer.group(2)), int(answer.group(3)), container(answer.group(4)), int(answer.group(5) or 0),
            int(answer.group(8) or 1)) == (width, height, container(layout), header, images)


def main():
    arguments = sys.argv[1:]
    raw2bmp = arguments.pop(0)
    which = arguments[arguments.index("--set") + 1] if "--set" in arguments else "held-out"
    listing = "--list" in arguments
    names, seed = SETS[which]
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder, names, random.Random(seed))
        answers = {}
        for size in sorted({f[3] for f in files.values()}, key=str):
            paths = sorted(p for p, f in files.items() if f[3] == size)
            run = subprocess.run([raw2bmp, "--probe", *(["-s", size] if size else []), *paths],
                                 capture_output=True, text=True, check=False)
            if run.returncode != 0 or run.stderr:
                print(f"FAIL: raw2bmp --probe exited {run.returncode}: {run.stderr}")
                return 1
            for line in run.stdout.splitlines():
                match = LINE.match(line)
                if match:
                    answers[match.group(1)] = match
        counts = {}  # group: [files, right and sure, sure and wrong, first right]
        wrong = []
        for path, (kind, truth, name, _) in sorted(files.items()):
            answer = answers.get(path)
            if answer is None:
                print(f"FAIL: no answer for {path}")
                return 1
            sure = answer.group(7) == "sure"
            good = truth is not None and right(answer, truth)
            groups = [kind]
            if kind == "header":
                groups.append("documents" if name in DOCUMENTS else "photographs")
                if name not in DOCUMENTS:
                    groups.append("photographs, header of a row or more" if truth[3] >= truth[0] * (
                        1 if truth[2] == "gray" else 2) else "photographs, shorter header")
            for group in groups:
                count = counts.setdefault(group, [0, 0, 0, 0])
                count[0] += 1
                count[1] += good and sure
                count[2] += sure and not good
                count[3] += good
            if sure and not good:
                wrong.append(f"{os.path.basename(path)} {name} {truth} -> {answer.group(0).split(': ', 1)[1]}")
            elif listing and not good:
                print(f"doubt {os.path.basename(path)} {name} {truth} -> {answer.group(0).split(': ', 1)[1]}")
        for group, (total, good, bad, first) in sorted(counts.items()):
            print(f"  {group}: {total} files, right and sure {good} ({100 * good / total:.0f} %), "
                  f"first guess right {first} ({100 * first / total:.0f} %), sure and wrong {bad}")
        print(f"{which}: {len(files)} files from {len(names)} pictures; sure and wrong {len(wrong)}")
        for line in wrong:
            print(f"FAIL: sure but wrong: {line}")
        if wrong:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
