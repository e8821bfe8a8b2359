#!/usr/bin/env python3
"""Checks png_check.py: it decodes every colour type, depth and row filter it reads to the
pixels written, passes a good picture, and names what is wrong with each broken one.

    png_check_test.py   exit status 0 when every case passes, 1 otherwise
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "png_check.py")
sys.path.insert(0, HERE)
import png_check  # noqa: E402

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(left, up, corner):
    p = left + up - corner
    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
    return left if pa <= pb and pa <= pc else up if pb <= pc else corner


def filtered(rows, pixel_bytes, filters):
    """The rows with each row's filter (cycling through `filters`) applied, filter bytes first."""
    out = b""
    previous = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        kind = filters[y % len(filters)]
        line = bytearray()
        for i, value in enumerate(row):
            left = row[i - pixel_bytes] if i >= pixel_bytes else 0
            up = previous[i]
            corner = previous[i - pixel_bytes] if i >= pixel_bytes else 0
            guess = [0, left, up, (left + up) >> 1, paeth(left, up, corner)][kind]
            line.append((value - guess) & 0xFF)
        out += bytes([kind]) + bytes(line)
        previous = row
    return out


def png(samples, colour_type=6, depth=8, filters=(0,), palette=None, transparency=None, interlace=0):
    """A PNG of rows of pixels, each pixel a tuple of samples (0-255, or 0-65535 at depth 16)."""
    height, width = len(samples), len(samples[0])
    size = depth // 8
    rows = [b"".join(value.to_bytes(size, "big") for pixel in row for value in pixel) for row in samples]
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette is not None:
        data += chunk(b"PLTE", bytes(v for rgb in palette for v in rgb))
    if transparency is not None:
        data += chunk(b"tRNS", bytes(transparency))
    data += chunk(b"IDAT", zlib.compress(filtered(rows, CHANNELS[colour_type] * size, filters)))
    return data + chunk(b"IEND", b"")


def gradient(width, height, channels, wide=False):
    """Pixels that differ from their neighbours in every sample, so that every filter works;
    wide ones are 16-bit samples whose two bytes differ."""
    def sample(x, y, c):
        value = (x * 37 + y * 101 + c * 59) * 7 % 256
        return value * 256 + (value ^ 0x5A) if wide else value

    return [[tuple(sample(x, y, c) for c in range(channels)) for x in range(width)] for y in range(height)]


failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def decoding_cases():
    """Every pixel read back as written, across colour types, depths and filters."""
    palette = [(10 * i, 255 - 10 * i, (70 * i) % 256) for i in range(16)]
    all_filters = (0, 1, 2, 3, 4)
    cases = [
        ("RGBA 8", 6, 8, gradient(7, 10, 4), None, None),
        ("RGB 8", 2, 8, gradient(7, 10, 3), None, None),
        ("grey 8", 0, 8, gradient(7, 10, 1), None, None),
        ("grey and alpha 8", 4, 8, gradient(7, 10, 2), None, None),
        ("RGBA 16", 6, 16, gradient(7, 10, 4, wide=True), None, None),
        ("RGB 16", 2, 16, gradient(7, 10, 3, wide=True), None, None),
        ("palette with alpha", 3, 8, [[((x + 3 * y) % 16,) for x in range(7)] for y in range(10)], palette,
         [255, 128, 0]),
    ]
    with tempfile.TemporaryDirectory() as folder:
        for what, colour_type, depth, samples, pal, trns in cases:
            path = os.path.join(folder, "p.png")
            with open(path, "wb") as f:
                f.write(png(samples, colour_type, depth, all_filters, pal, trns))
            picture = png_check.read(path)
            expect((picture.width, picture.height) == (7, 10), what + ": size")
            for y, row in enumerate(samples):
                for x, pixel in enumerate(row):
                    high = tuple(v >> 8 for v in pixel) if depth == 16 else pixel
                    if colour_type == 3:
                        index = high[0]
                        want = palette[index] + ((trns[index] if index < len(trns) else 255),)
                    elif colour_type == 0:
                        want = (high[0],) * 3 + (255,)
                    elif colour_type == 4:
                        want = (high[0],) * 3 + (high[1],)
                    elif colour_type == 2:
                        want = high + (255,)
                    else:
                        want = high
                    got = picture.rgba(x, y)
                    if got != want:
                        expect(False, "%s: pixel (%d, %d) read %s, written %s" % (what, x, y, got, want))
                        break
            expect(picture.distinct_pixels() == len({p for row in samples for p in row}), what + ": colours")


def run(path, *options):
    done = subprocess.run([sys.executable, CHECKER, path] + list(options), capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def replaced(data, kind, body):
    """The PNG with the first chunk of that type's data replaced (its CRC made again)."""
    at = data.index(kind) - 4
    (length,) = struct.unpack(">I", data[at : at + 4])
    return data[:at] + chunk(kind, body) + data[at + 12 + length :]


def command_cases():
    white, black, red = (255, 255, 255, 255), (0, 0, 0, 255), (255, 0, 0, 128)
    good = png([[white, black, white], [black, white, red]], filters=(2, 4))
    plain = png([[white] * 3] * 2)
    idat_at = good.index(b"IDAT") - 4
    rows_short = replaced(good, b"IDAT", zlib.compress(b"\x00" + bytes(12)))
    bad_filter = replaced(good, b"IDAT", zlib.compress(b"\x05" + bytes(12) + b"\x00" + bytes(12)))
    extra_stream = replaced(good, b"IDAT", zlib.compress(b"\x00" + bytes(12) * 1 + b"\x00" + bytes(12)) + b"\x00")
    interlaced = png([[white, black]], interlace=1)
    bad_crc = bytearray(good)
    bad_crc[idat_at + 10] ^= 0xFF
    cases = [
        # what, file bytes (None: no file), options, status, what the output must say
        ("a good picture", good, ["--size", "3x2", "--pixel", "1,1=255,255,255", "--pixel", "1,0=0,0,0"], 0,
         "3x2 PNG of 3 colours"),
        ("the colours asked for", good, ["--min-colours", "3"], 0, "3 colours"),
        ("another size", good, ["--size", "2x3"], 1, "is 3x2, not 2x3"),
        ("all one colour", plain, [], 1, "all one colour"),
        ("one colour allowed", plain, ["--min-colours", "1"], 0, "1 colours"),
        ("too few colours", good, ["--min-colours", "4"], 1, "3 colours, fewer than 4"),
        ("another pixel", good, ["--pixel", "0,0=0,0,0"], 1, "rgba(255, 255, 255, 255) at (0, 0), not rgb(0, 0, 0)"),
        ("a translucent pixel", good, ["--pixel", "2,1=255,0,0"], 1, "rgba(255, 0, 0, 128) at (2, 1)"),
        # Near colours: each channel within the tolerance, on both sides; one channel a step
        # past it fails, and so does a translucent pixel of the very colour.
        ("a near pixel", good, ["--pixel", "0,0=250,251,255~5", "--pixel", "1,0=5,3,0~5"], 0, "3x2 PNG"),
        ("a pixel one step too far", good, ["--pixel", "1,0=0,6,0~5"], 1,
         "rgba(0, 0, 0, 255) at (1, 0), not rgb(0, 6, 0) within 5"),
        ("a far pixel", good, ["--pixel", "0,0=0,0,0~254"], 1, "not rgb(0, 0, 0) within 254"),
        ("a translucent pixel near", good, ["--pixel", "2,1=255,0,0~10"], 1, "rgba(255, 0, 0, 128) at (2, 1)"),
        ("a pixel past the right edge", good, ["--pixel", "3,0=0,0,0"], 1, "no pixel (3, 0)"),
        ("a pixel below the bottom", good, ["--pixel", "0,2=0,0,0"], 1, "no pixel (0, 2)"),
        ("a region drawn", good, ["--region", "1,0,2x2=3"], 0, "3 colours"),
        ("a region of one colour", good, ["--region", "0,0,1x1=1", "--region", "2,0,1x1=2"], 1,
         "1 colours in the 1x1 region at (2, 0), fewer than 2"),
        ("a region only half drawn", good, ["--region", "0,0,2x1=3"], 1, "2 colours in the 2x1 region"),
        ("the whole picture as a region", good, ["--region", "0,0,3x2=3"], 0, "3 colours"),
        # Regions that reach past an edge by one pixel, whose part inside has the colours
        # asked for: each is refused, not counted on the part inside.
        ("a region past the right edge", good, ["--region", "1,0,3x2=3"], 1, "no region 3x2 at (1, 0)"),
        ("a region past the bottom", good, ["--region", "1,0,2x3=3"], 1, "no region 2x3 at (1, 0)"),
        ("a region right of the picture", good, ["--region", "3,0,1x1=1"], 1, "no region 1x1 at (3, 0)"),
        ("a region below the picture", good, ["--region", "0,2,1x1=1"], 1, "no region 1x1 at (0, 2)"),
        ("no PNG", b"GIF89a not a picture", [], 1, "not a PNG"),
        ("no file", None, [], 1, "cannot be read"),
        ("a folder", "folder", [], 1, "not a regular file"),
        ("a wrong CRC", bytes(bad_crc), [], 1, "wrong CRC on its 'IDAT' chunk"),
        ("cut off", good[: idat_at + 20], [], 1, "cut off in its 'IDAT' chunk"),
        ("no IEND", good[:-12], [], 1, "no IEND"),
        ("a chunk after IEND", good + chunk(b"tEXt", b"a\x00b"), [], 1, "chunks after IEND"),
        ("rows missing", rows_short, [], 1, "13 bytes of image data, not the 26 of its 2 rows"),
        ("an unknown filter", bad_filter, [], 1, "unknown filter 5 on row 0"),
        ("bytes after the stream", extra_stream, [], 1, "after the image data's zlib stream"),
        ("interlaced", interlaced, [], 1, "does not read"),
        ("IHDR not first", good[:8] + good[good.index(b"IDAT") - 4 :], [], 1, "does not begin with IHDR"),
    ]
    with tempfile.TemporaryDirectory() as folder:
        for what, data, options, status, words in cases:
            path = os.path.join(folder, "shot.png")
            if os.path.isfile(path):
                os.remove(path)
            if os.path.isdir(path):
                os.rmdir(path)
            if data == "folder":
                os.mkdir(path)
            elif data is not None:
                with open(path, "wb") as f:
                    f.write(data)
            got, output = run(path, *options)
            expect(got == status and words in output, "%s: status %d, %r" % (what, got, output.strip()))
            if status == 1:
                expect(output.startswith(path + " "), "%s: the message names the file: %r" % (what, output))
        path = os.path.join(folder, "good.png")
        with open(path, "wb") as f:
            f.write(good)
        bad_options = (["--size", "3by2"], ["--min-colours", "0"], ["--pixel", "1,1=256,0,0"], ["--pixel", "1,1=0,0,0~256"],
                       ["--pixel", "1,1=0,0,0~"], ["--size"],
                       ["--region", "0,0,0x1=1"], ["--region", "0,0,1x1=0"], ["--region", "0,0,1x1"],
                       ["--what", "1"])
        for options in bad_options:
            got, output = run(path, *options)
            expect(got == 2 and "usage: png_check.py" in output,
                   "bad options %s: status %d, %r" % (options, got, output))


decoding_cases()
command_cases()
if failures:
    print("%d case(s) failed" % len(failures))
    sys.exit(1)
print("png_check: every case passed")
