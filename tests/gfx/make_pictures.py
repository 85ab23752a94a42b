#!/usr/bin/python3
"""Writes the pictures the picture tests read into OUT: real ones made by PIL and ImageMagick's convert,
and crafted ones, each made from a real picture, that once held the launcher for seconds or minutes.

    make_pictures.py OUT [NAME...]     (no NAME: all of them)

    progressive.jpg        a 256 x 256 progressive JPEG as PIL writes it (10 scans)
    baseline.jpg, grey.jpg, cmyk.jpg   baseline JPEGs in colour, grey and four channels
    scans-32.jpg           a flat 256 x 256 progressive JPEG with its last scan repeated until it has 32
                           scans, in the colour (40, 120, 60)
    scans-33.jpg           the same with 33 scans
    huffman-overflow.jpg   baseline.jpg with one more Huffman table before its frame, of 272 codes (at
                           most 256 fit)
    undefined-table.jpg    baseline.jpg without its Huffman tables, which its scan still names
    scan-chain.png         a 4096 x 4096 progressive JPEG whose last scan is repeated until it has
                           20,000 scans, named as a PNG
    rgba.png, rgb16.png, palette4.png, grey1.png, grey-alpha.png   PNGs as convert writes them, odd sizes
    interlaced-rgba.png, interlaced-grey1.png                      the same, interlaced (Adam7)
    sizes.txt              for each PNG above: its name, width, height, bit depth, colour type, interlace
                           and the bytes its data inflates to, as Python's zlib finds them
    one-byte-over.png      rgba.png with one byte more in its inflated data
    empty-data-chunk.png   rgba.png with an empty IDAT chunk before its data
    stored-junk.png        a 1 x 1 PNG whose data stream is followed by 2 MB more in its IDAT chunk
    bomb-2gib.png          a 1 x 1 PNG whose 2 MB of data inflates to 2 GiB
    bomb-64mib.png         a 256 x 256 PNG whose 64 KB of data inflates to 64 MiB
"""
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

SIDE = 256
FLAT = (40, 120, 60)


def noise_picture(mode, size=(SIDE, SIDE)):
    noise = Image.effect_noise(size, 60)
    gradient = Image.linear_gradient("L").resize(size)
    return Image.merge("RGB", (noise, gradient, gradient.rotate(90))).convert(mode)


def jpeg(picture, **options):
    out = io.BytesIO()
    picture.save(out, "JPEG", quality=85, **options)
    return out.getvalue()


def segments(data):
    """(marker, start, end) of each segment up to the first scan's end; a scan runs to the next marker."""
    found, at = [], 2
    while at < len(data):
        assert data[at] == 0xFF, "a marker was expected"
        marker = data[at + 1]
        if marker == 0xD9:
            found.append((marker, at, at + 2))
            break
        end = at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xDA:
            while not (data[end] == 0xFF and data[end + 1] != 0 and not 0xD0 <= data[end + 1] <= 0xD7):
                end += 1
        found.append((marker, at, end))
        at = end
    return found


def repeat_last_scan(data, scans):
    """The JPEG with its last scan (and the tables just before it) repeated until it has `scans` scans."""
    parts = segments(data)
    count = sum(1 for marker, _, _ in parts if marker == 0xDA)
    last = max(i for i, (marker, _, _) in enumerate(parts) if marker == 0xDA)
    first = last
    while parts[first - 1][0] == 0xC4:
        first -= 1
    chunk = data[parts[first][1]:parts[last][2]]
    return data[:parts[last][2]] + chunk * (scans - count) + data[parts[last][2]:]


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth, colour, stream):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", stream) +
            png_chunk(b"IEND", b""))


def png_fields(data):
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    stream, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            stream += data[at + 8:at + 8 + length]
        at += 12 + length
    return width, height, depth, colour, interlace, stream


def zero_stream(size, piece=1 << 20):
    """A zlib stream of `size` zero bytes, made of one compressed piece repeated (a full flush makes the
    pieces independent), with the right Adler-32 (zeros leave its low half at 1)."""
    maker = zlib.compressobj(9)
    head = maker.compress(b"\0" * piece) + maker.flush(zlib.Z_FULL_FLUSH)
    body = maker.compress(b"\0" * piece) + maker.flush(zlib.Z_FULL_FLUSH)
    tail = maker.flush(zlib.Z_FINISH)[:-4]
    return head + body * (size // piece - 1) + tail + struct.pack(">I", (size % 65521) << 16 | 1)


def jpegs(out):
    # A repeated refinement scan reads as its first copy did only where there is nothing to refine: a flat
    # picture, as in the file that held the launcher.
    flat = jpeg(Image.new("RGB", (SIDE, SIDE), FLAT), progressive=True)
    files = {"progressive.jpg": jpeg(noise_picture("RGB"), progressive=True), "baseline.jpg": jpeg(noise_picture("RGB")),
             "grey.jpg": jpeg(noise_picture("L")), "cmyk.jpg": jpeg(noise_picture("CMYK")),
             "scans-32.jpg": repeat_last_scan(flat, 32), "scans-33.jpg": repeat_last_scan(flat, 33)}
    baseline = files["baseline.jpg"]
    frame = next(start for marker, start, _ in segments(baseline) if marker == 0xC0)
    table = b"\x11" + bytes([17] * 16) + bytes(272)
    files["huffman-overflow.jpg"] = (baseline[:frame] + b"\xff\xc4" + struct.pack(">H", 2 + len(table)) + table +
                                     baseline[frame:])
    kept = [baseline[start:end] for marker, start, end in segments(baseline) if marker != 0xC4]
    files["undefined-table.jpg"] = b"\xff\xd8" + b"".join(kept)
    for name, data in files.items():
        open(os.path.join(out, name), "wb").write(data)


def scan_chain(out):
    flat = Image.new("RGB", (4096, 4096), FLAT)
    open(os.path.join(out, "scan-chain.png"), "wb").write(repeat_last_scan(jpeg(flat, progressive=True), 20000))


CONVERTED = {
    "rgba.png": ("37x23", ["-alpha", "on", "-channel", "A", "-evaluate", "set", "50%", "+channel", "PNG32:"]),
    "rgb16.png": ("19x11", ["-depth", "16", "PNG48:"]),
    "palette4.png": ("29x13", ["-colors", "12", "-define", "png:bit-depth=4", "PNG8:"]),
    "grey1.png": ("61x9", ["-colorspace", "gray", "-threshold", "50%", "-depth", "1", "-type", "bilevel", "PNG:"]),
    "grey-alpha.png": ("31x17", ["-colorspace", "gray", "-alpha", "on", "-channel", "A", "-evaluate", "set", "40%",
                                 "+channel", "-type", "GrayscaleAlpha", "PNG:"]),
    "interlaced-rgba.png": ("37x23", ["-alpha", "on", "-interlace", "PNG", "PNG32:"]),
    "interlaced-grey1.png": ("13x7", ["-colorspace", "gray", "-threshold", "50%", "-depth", "1", "-type", "bilevel",
                                      "-interlace", "PNG", "PNG:"]),
}


def pngs(out):
    lines = []
    for name, (size, options) in CONVERTED.items():
        path = os.path.join(out, name)
        *settings, prefix = options
        subprocess.run(["convert", "-size", size, "plasma:fractal", *settings, prefix + path], check=True,
                       capture_output=True)
        width, height, depth, colour, interlace, stream = png_fields(open(path, "rb").read())
        lines.append("%s %d %d %d %d %d %d\n" % (name, width, height, depth, colour, interlace,
                                                  len(zlib.decompress(stream))))
    open(os.path.join(out, "sizes.txt"), "w").write("".join(lines))
    width, height, depth, colour, _, stream = png_fields(open(os.path.join(out, "rgba.png"), "rb").read())
    open(os.path.join(out, "one-byte-over.png"), "wb").write(
        png(width, height, depth, colour, zlib.compress(zlib.decompress(stream) + b"\0")))
    rgba = open(os.path.join(out, "rgba.png"), "rb").read()
    open(os.path.join(out, "empty-data-chunk.png"), "wb").write(rgba[:33] + png_chunk(b"IDAT", b"") + rgba[33:])


def bombs(out):
    one_pixel = zlib.compress(b"\0\x10\x20\x30\xff")
    open(os.path.join(out, "stored-junk.png"), "wb").write(png(1, 1, 8, 6, one_pixel + b"\0" * (2 << 20)))
    open(os.path.join(out, "bomb-2gib.png"), "wb").write(png(1, 1, 8, 6, zero_stream(2 << 30)))
    open(os.path.join(out, "bomb-64mib.png"), "wb").write(png(256, 256, 8, 6, zero_stream(64 << 20)))


MAKERS = {"progressive.jpg": jpegs, "baseline.jpg": jpegs, "grey.jpg": jpegs, "cmyk.jpg": jpegs,
          "scans-32.jpg": jpegs, "scans-33.jpg": jpegs, "huffman-overflow.jpg": jpegs,
          "undefined-table.jpg": jpegs, "scan-chain.png": scan_chain,
          "sizes.txt": pngs, "one-byte-over.png": pngs, "empty-data-chunk.png": pngs, "stored-junk.png": bombs, "bomb-2gib.png": bombs,
          "bomb-64mib.png": bombs}
for name in CONVERTED:
    MAKERS[name] = pngs


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    done = set()
    for name in sys.argv[2:] or MAKERS:
        maker = MAKERS[name]
        if maker not in done:
            maker(out)
            done.add(maker)


main()
