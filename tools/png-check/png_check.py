#!/usr/bin/env python3
"""The screenshot tests' check of a PNG file they made: the file is read whole and its
pixels decoded, so that a picture passes only when another reader could show it.

    png_check.py FILE [--size WxH] [--min-colours N] [--pixel X,Y=R,G,B[~T]]...
                      [--region X,Y,WxH=N]...

Always checked: the PNG signature; every chunk whole with its CRC; IHDR first, IDAT
chunks in one run, IEND last with nothing after it (PLTE before the data for a palette
picture); the data one zlib stream that inflates to exactly the rows the header gives,
each with a known filter. Then the picture must have at least N distinct pixel values
(2 unless --min-colours says otherwise: a screen of one colour is a screen nothing was
drawn on), the size given with --size, and at each --pixel the opaque colour R,G,B
(channels of 0-255; 16-bit samples are compared by their high byte), or with ~T an opaque
one whose channels are each within T of those (a translucent sheet over a picture blends
to colours that another machine's drawing code may round a step apart), and in each
--region (the rectangle of W by H pixels from X,Y) at least N distinct pixel values: text
or a picture drawn there, where a blank or half-drawn screen would leave its background
alone.

Bit depth 8 is read in every colour type and 16 in all but palette pictures; the
screenshots are never interlaced or of fewer bits, and such a file is refused as one this
checker does not read.

Exit status 0 with one line saying what the picture is, 1 with one line naming the file
and what is wrong, 2 for bad options.
"""

import array
import os
import re
import stat
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Samples per pixel of each colour type: grey, RGB, palette, grey and alpha, RGBA.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# Past any screen the tests draw (a tablet's 1536x2048 RGBA is 12 MB of rows), for the
# file and for its inflated rows.
MAX_BYTES = 256 << 20


class Bad(Exception):
    """What is wrong with the file."""


class Picture:
    def __init__(self, width, height, colour_type, depth, palette, transparency, rows):
        self.width = width
        self.height = height
        self.colour_type = colour_type
        self.depth = depth
        self.palette = palette  # bytes of RGB triples, for colour type 3
        self.transparency = transparency  # the tRNS chunk's data, or None
        self.rows = rows  # the unfiltered rows, one bytes object each
        self.pixel_bytes = CHANNELS[colour_type] * depth // 8

    def distinct_pixels(self, x=0, y=0, width=None, height=None):
        """The number of distinct pixel values as stored (palette pictures by index), in the
        whole picture or the rectangle given."""
        size = self.pixel_bytes
        width = self.width if width is None else width
        height = self.height if height is None else height
        data = b"".join(row[x * size : (x + width) * size] for row in self.rows[y : y + height])
        # Each pixel widened to a machine word, its bytes laid in by slices, so that the
        # set is built of integers without a Python step per pixel.
        word = next(n for n in (1, 2, 4, 8) if n >= size)
        if word != size:
            wide = bytearray(len(data) // size * word)
            for lane in range(size):
                wide[lane::word] = data[lane::size]
            data = wide
        code = next(c for c in "BHILQ" if array.array(c).itemsize == word)
        return len(set(array.array(code, data)))

    def rgba(self, x, y):
        """The pixel's red, green, blue and alpha, each 0-255."""
        row = self.rows[y]
        size = self.pixel_bytes
        sample = row[x * size : (x + 1) * size]
        if self.depth == 16:
            sample = sample[0::2]  # the high byte of each sample
        if self.colour_type == 3:
            index = sample[0]
            if 3 * index + 3 > len(self.palette):
                raise Bad("has pixel (%d, %d) naming palette entry %d of %d" % (x, y, index, len(self.palette) // 3))
            r, g, b = self.palette[3 * index : 3 * index + 3]
            alpha = self.transparency[index] if self.transparency and index < len(self.transparency) else 255
            return (r, g, b, alpha)
        if self.colour_type == 0:
            return (sample[0], sample[0], sample[0], 255)
        if self.colour_type == 4:
            return (sample[0], sample[0], sample[0], sample[1])
        if self.colour_type == 2:
            return (sample[0], sample[1], sample[2], 255)
        return tuple(sample)


def chunks(data):
    """The chunks after the signature as (type, data), each checked whole with its CRC."""
    at = len(SIGNATURE)
    while at < len(data):
        if at + 8 > len(data):
            raise Bad("is cut off in a chunk header at byte %d" % at)
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        end = at + 12 + length
        if length > 0x7FFFFFFF or end > len(data):
            raise Bad("is cut off in its %r chunk at byte %d" % (kind.decode("latin-1"), at))
        body = data[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length : end])
        if zlib.crc32(kind + body) != crc:
            raise Bad("has a wrong CRC on its %r chunk at byte %d" % (kind.decode("latin-1"), at))
        yield kind, body
        at = end


def add_bytes(a, b):
    """The byte-wise sum (mod 256) of two rows of one length, in whole-row integer steps:
    the low seven bits of each byte add without reaching the next byte, and the top bit is
    the exclusive or of the two top bits and that sum's carry into it."""
    n = len(a)
    low = int.from_bytes(b"\x7f" * n, "big")
    x, y = int.from_bytes(a, "big"), int.from_bytes(b, "big")
    return (((x & low) + (y & low)) ^ ((x ^ y) & ~low)).to_bytes(n, "big")


def unfilter(raw, height, row_bytes, pixel_bytes):
    """The rows of the inflated data, each row's filter undone."""
    step = row_bytes + 1
    if len(raw) != height * step:
        raise Bad("has %d bytes of image data, not the %d of its %d rows" % (len(raw), height * step, height))
    rows = []
    previous = bytes(row_bytes)
    for y in range(height):
        kind = raw[y * step]
        line = raw[y * step + 1 : (y + 1) * step]
        if kind == 0:
            current = line
        elif kind == 2:
            current = add_bytes(line, previous)
        elif kind in (1, 3, 4):
            out = bytearray(line)
            for i in range(row_bytes):
                left = out[i - pixel_bytes] if i >= pixel_bytes else 0
                up = previous[i]
                if kind == 1:
                    guess = left
                elif kind == 3:
                    guess = (left + up) >> 1
                else:
                    corner = previous[i - pixel_bytes] if i >= pixel_bytes else 0
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                out[i] = (out[i] + guess) & 0xFF
            current = bytes(out)
        else:
            raise Bad("has the unknown filter %d on row %d" % (kind, y))
        rows.append(current)
        previous = current
    return rows


def read(path):
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            raise Bad("is not a regular file")
        if os.stat(path).st_size > MAX_BYTES:
            raise Bad("is larger than any screen's PNG")
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise Bad("cannot be read (%s)" % e.strerror)
    if not data.startswith(SIGNATURE):
        raise Bad("is not a PNG (no PNG signature)")
    header = palette = transparency = None
    idat = []
    idat_done = ended = False
    for kind, body in chunks(data):
        if ended:
            raise Bad("has chunks after IEND")
        if header is None and kind != b"IHDR":
            raise Bad("does not begin with IHDR")
        if kind == b"IHDR":
            if header is not None:
                raise Bad("has a second IHDR")
            if len(body) != 13:
                raise Bad("has an IHDR of %d bytes" % len(body))
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            if idat:
                raise Bad("has PLTE after the image data")
            if len(body) % 3 or not body:
                raise Bad("has a PLTE of %d bytes" % len(body))
            palette = body
        elif kind == b"tRNS":
            transparency = body
        elif kind == b"IDAT":
            if idat_done:
                raise Bad("has IDAT chunks apart")
            idat.append(body)
        elif kind == b"IEND":
            ended = True
        if idat and kind != b"IDAT":
            idat_done = True
    if not ended:
        raise Bad("has no IEND: the file is cut off")
    if not idat:
        raise Bad("has no image data")
    width, height, depth, colour_type, compression, filter_method, interlace = header
    if width == 0 or height == 0:
        raise Bad("is %dx%d" % (width, height))
    if colour_type not in CHANNELS or compression != 0 or filter_method != 0 or interlace not in (0, 1):
        raise Bad("has an IHDR no PNG has (colour type %d, methods %d/%d/%d)"
                  % (colour_type, compression, filter_method, interlace))
    if depth not in (8, 16) or (colour_type == 3 and depth != 8) or interlace:
        raise Bad("is a PNG this checker does not read (bit depth %d, %sinterlaced)"
                  % (depth, "" if interlace else "not "))
    if colour_type == 3 and palette is None:
        raise Bad("is a palette picture without PLTE")
    pixel_bytes = CHANNELS[colour_type] * depth // 8
    row_bytes = width * pixel_bytes
    if height * (row_bytes + 1) > MAX_BYTES:
        raise Bad("is %dx%d: larger than any screen" % (width, height))
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(b"".join(idat), height * (row_bytes + 1) + 1)
    except zlib.error as e:
        raise Bad("has image data that does not inflate (%s)" % e)
    if not inflater.eof:
        raise Bad("has image data that is cut off or longer than its rows")
    if inflater.unused_data:
        raise Bad("has bytes after the image data's zlib stream")
    rows = unfilter(raw, height, row_bytes, pixel_bytes)
    return Picture(width, height, colour_type, depth, palette, transparency, rows)


USAGE = ("usage: png_check.py FILE [--size WxH] [--min-colours N] [--pixel X,Y=R,G,B[~T]]... "
         "[--region X,Y,WxH=N]...")


def usage_error(message):
    print("png_check.py: %s\n%s" % (message, USAGE), file=sys.stderr)
    sys.exit(2)


def parse_options(argv):
    if not argv or argv[0].startswith("-"):
        usage_error("no file")
    options = {"file": argv[0], "size": None, "min_colours": 2, "pixels": [], "regions": []}
    rest = argv[1:]
    while rest:
        name = rest.pop(0)
        if not rest:
            usage_error("%s needs a value" % name)
        value = rest.pop(0)
        if name == "--size" and re.fullmatch(r"[1-9]\d*x[1-9]\d*", value):
            options["size"] = tuple(int(n) for n in value.split("x"))
        elif name == "--min-colours" and re.fullmatch(r"[1-9]\d*", value):
            options["min_colours"] = int(value)
        elif name == "--pixel" and re.fullmatch(r"\d+,\d+=\d{1,3},\d{1,3},\d{1,3}(~\d{1,3})?", value):
            where, colour = value.split("=")
            colour, _, within = colour.partition("~")
            rgb = tuple(int(n) for n in colour.split(","))
            within = int(within or 0)
            if max(rgb) > 255 or within > 255:
                usage_error("a channel or tolerance above 255 in --pixel %s" % value)
            options["pixels"].append((tuple(int(n) for n in where.split(",")), rgb, within))
        elif name == "--region" and re.fullmatch(r"\d+,\d+,[1-9]\d*x[1-9]\d*=[1-9]\d*", value):
            x, y, size, count = re.split(r"[,=]", value)
            width, height = size.split("x")
            options["regions"].append((int(x), int(y), int(width), int(height), int(count)))
        else:
            usage_error("bad option %s %s" % (name, value))
    return options


def check(options):
    """One line describing the picture; raises Bad with what is wrong."""
    picture = read(options["file"])
    if options["size"] and (picture.width, picture.height) != options["size"]:
        raise Bad("is %dx%d, not %dx%d" % ((picture.width, picture.height) + options["size"]))
    colours = picture.distinct_pixels()
    if colours < options["min_colours"]:
        if colours == 1:
            raise Bad("is all one colour: nothing was drawn")
        raise Bad("has %d colours, fewer than %d" % (colours, options["min_colours"]))
    for (x, y), rgb, within in options["pixels"]:
        if x >= picture.width or y >= picture.height:
            raise Bad("has no pixel (%d, %d): it is %dx%d" % (x, y, picture.width, picture.height))
        found = picture.rgba(x, y)
        if found[3] != 255 or any(abs(a - b) > within for a, b in zip(found, rgb)):
            raise Bad("has rgba%s at (%d, %d), not rgb%s%s"
                      % (found, x, y, rgb, " within %d" % within if within else ""))
    for x, y, width, height, count in options["regions"]:
        if x + width > picture.width or y + height > picture.height:
            raise Bad("has no region %dx%d at (%d, %d): it is %dx%d"
                      % (width, height, x, y, picture.width, picture.height))
        found = picture.distinct_pixels(x, y, width, height)
        if found < count:
            raise Bad("has %d colours in the %dx%d region at (%d, %d), fewer than %d"
                      % (found, width, height, x, y, count))
    return "%dx%d PNG of %d colours" % (picture.width, picture.height, colours)


def main(argv):
    options = parse_options(argv)
    try:
        print("%s: %s" % (options["file"], check(options)))
    except Bad as e:
        print("%s %s" % (options["file"], e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
