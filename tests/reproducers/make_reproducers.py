#!/usr/bin/python3
"""Writes the crafted inputs that once broke the launcher's readers, small, into OUT.

Each is a file a stranger could hand the launcher. The tests read them to check that each is refused
quickly (or read right), and the fuzz targets start from them. Disc images are made by xorriso and then
patched; cards by make_card.py beside the saves tests.

    make_reproducers.py OUT [NAME...]     (no NAME: all of them)

    overlapping-folders.iso  63 folders whose records point into one folder's blocks at 63 different
                             starts: the listing grows with the square of the image's size
    many-files.iso           the same image unpatched: 5,000 files, a sound disc
    many-segments.elf        a boot program with 65,535 segments, 256 long place names in the last two
    understated-card.ps2     a card whose bytes 48-51 say 100 clusters, with a save spread over 300
    huge-card.ps2            a card's header and data in a sparse file of 20 GiB
    lone-cr-settings.ini     settings.ini with lone carriage returns for line ends
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BLOCK = 2048


def xorriso(tree, image):
    subprocess.run(["xorriso", "-as", "mkisofs", "--norock", "-quiet", "-D", "-allow-lowercase",
                    "-iso-level", "3", "-o", image, tree], check=True, capture_output=True)


def folder_records(image, extent, length):
    """(position, identifier) of every record of the folder at `extent`."""
    records = []
    at, end = extent * BLOCK, extent * BLOCK + length
    while at < end:
        size = image[at]
        if size == 0:
            at = (at // BLOCK + 1) * BLOCK
            continue
        records.append((at, bytes(image[at + 33:at + 33 + image[at + 32]])))
        at += size
    return records


def set_extent(image, record, extent, length):
    struct.pack_into("<I", image, record + 2, extent)
    struct.pack_into(">I", image, record + 6, extent)
    struct.pack_into("<I", image, record + 10, length)
    struct.pack_into(">I", image, record + 14, length)


def disc_images(out):
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        os.makedirs(os.path.join(tree, "FILES"))
        for i in range(5000):
            open(os.path.join(tree, "FILES", "F%04d" % i), "w").close()
        for i in range(1, 64):
            os.makedirs(os.path.join(tree, "D%02d" % i))
        many = os.path.join(out, "many-files.iso")
        xorriso(tree, many)
    # Every D folder lists FILES from its own block on: the 63 listings overlap.
    image = bytearray(open(many, "rb").read())
    pvd = 16 * BLOCK
    def extent_of(record):
        return struct.unpack_from("<I", image, record + 2)[0], struct.unpack_from("<I", image, record + 10)[0]
    records = {name: at for at, name in folder_records(image, *extent_of(pvd + 156))}
    files_extent, files_length = extent_of(records[b"FILES"])
    blocks = files_length // BLOCK
    for i in range(1, 64):
        start = min(i, blocks - 1)
        set_extent(image, records[b"D%02d" % i], files_extent + start, (blocks - start) * BLOCK)
    open(os.path.join(out, "overlapping-folders.iso"), "wb").write(image)


def elf(segments):
    """A 32-bit little-endian ELF file; segments are (address, data), laid out after the header table."""
    header = bytearray(52)
    header[0:7] = b"\x7fELF\x01\x01\x01"
    struct.pack_into("<HHIIII", header, 16, 2, 8, 1, 0, 52, 0)
    struct.pack_into("<HHH", header, 40, 52, 32, len(segments))
    table = bytearray()
    data = bytearray()
    offset = 52 + 32 * len(segments)
    for address, payload in segments:
        table += struct.pack("<8I", 1, offset + len(data), address, address, len(payload), len(payload), 6, 16)
        data += payload
    return bytes(header + table + data)


def many_segments_elf(out):
    # 65,533 one-byte segments nowhere near the place table, then the table's segment and the names'.
    table_base, strings_base = 0x4E0000, 0x600000
    table = bytearray(0x4000)
    strings = bytearray()
    for i in range(256):
        name = b"Place %03d" % i + b"." * 38  # 47 bytes: every byte of every name is looked up
        record = 0x2000 + 32 * i
        struct.pack_into("<I", table, 0x1260 + 4 * i, table_base + record)
        struct.pack_into("<I", table, record + 28, strings_base + len(strings))
        strings += name + b"\0"
    segments = [(0x100000 + 16 * i, b"\x0c") for i in range(65533)]
    segments += [(table_base, bytes(table)), (strings_base, bytes(strings))]
    open(os.path.join(out, "many-segments.elf"), "wb").write(elf(segments))


def card(out, name, files, patch):
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "BESLES-50918")
        os.makedirs(folder)
        for file, data in files.items():
            open(os.path.join(folder, file), "wb").write(data)
        path = os.path.join(out, name)
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "saves", "make_card.py"), path, work], check=True)
    patch(path)


def understated_card(out):
    def patch(path):
        with open(path, "r+b") as f:
            f.seek(48)
            f.write(struct.pack("<I", 100))
    save = bytes((i * 7) & 0xFF for i in range(300 * 1024))
    card(out, "understated-card.ps2", {"BESLES-50918": save}, patch)


def huge_card(out):
    card(out, "huge-card.ps2", {"BESLES-50918": b"save"}, lambda path: os.truncate(path, 20 << 30))


def lone_cr_settings(out):
    open(os.path.join(out, "lone-cr-settings.ini"), "wb").write(
        b"[display]\rfullscreen = 1\raspect = 16:9\r[game]\rlanguage = fr\r")


MAKERS = {
    "overlapping-folders.iso": disc_images,
    "many-files.iso": disc_images,
    "many-segments.elf": many_segments_elf,
    "understated-card.ps2": understated_card,
    "huge-card.ps2": huge_card,
    "lone-cr-settings.ini": lone_cr_settings,
}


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
