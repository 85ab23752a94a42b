#!/usr/bin/python3
"""Formats an 8 MB PS2 memory card image and copies a folder tree onto it.

A second, independent writer of the card format for the tests: every sub-folder of SOURCE becomes a
save folder on the card with its files. Clusters are handed out from the end of the allocatable area
downwards and every other one is skipped, so chains run backwards and are never contiguous.

    make_card.py OUT SOURCE [--spare | --ecc]

--spare adds 16 spare bytes a page that are not its error-correcting code (a reader must skip them);
--ecc adds them as the card's own code (check_card.py's).
"""
import os
import struct
import sys

PAGE = 512
PAGES_PER_CLUSTER = 2
CLUSTER = PAGE * PAGES_PER_CLUSTER
CLUSTERS = 8192
PAGES_PER_BLOCK = 16
IFC = 8                     # indirect FAT cluster
FAT_START = 9               # first FAT cluster
FAT_CLUSTERS = CLUSTERS * 4 // CLUSTER
ALLOC_OFFSET = FAT_START + FAT_CLUSTERS
ALLOC_END = CLUSTERS - ALLOC_OFFSET - 2 * PAGES_PER_BLOCK // PAGES_PER_CLUSTER
FREE, LAST, USED = 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000


class Card:
    def __init__(self):
        self.clusters = [b"\xff" * CLUSTER for _ in range(CLUSTERS)]
        self.fat = [FREE] * CLUSTERS
        self.cursor = ALLOC_END - 1

    def allocate(self, count):
        got = []
        while len(got) < count:
            if self.cursor < 0:
                raise SystemExit("card full")
            got.append(self.cursor)
            self.cursor -= 2
        return got

    def write_chain(self, data, chain):
        for i, c in enumerate(chain):
            self.fat[c] = (USED | chain[i + 1]) if i + 1 < len(chain) else LAST
            piece = data[i * CLUSTER:(i + 1) * CLUSTER]
            self.clusters[ALLOC_OFFSET + c] = piece + b"\0" * (CLUSTER - len(piece))

    def store(self, data):
        chain = self.allocate(max(1, -(-len(data) // CLUSTER)))
        self.write_chain(data, chain)
        return chain[0]


def dirent(mode, length, cluster, name):
    stamp = bytes([0, 30, 15, 12, 1, 6]) + struct.pack("<H", 2024)
    raw = name.encode()[:32]
    return (struct.pack("<HHI", mode, 0, length) + stamp + struct.pack("<II", cluster, 0) + stamp +
            struct.pack("<I", 0) + b"\0" * 28 + raw + b"\0" * (32 - len(raw)) + b"\0" * 416)


def build(source):
    card = Card()
    folders = sorted(d for d in os.listdir(source) if os.path.isdir(os.path.join(source, d)))
    root_chain = card.allocate(-(-(2 + len(folders)) * 512 // CLUSTER))
    root = [dirent(0x8427, 2 + len(folders), 0, "."), dirent(0xA426, 0, 0, "..")]
    for folder in folders:
        names = sorted(os.listdir(os.path.join(source, folder)))
        entries = [dirent(0x8427, 2 + len(names), 0, "."), dirent(0xA426, 0, 0, "..")]
        for name in names:
            with open(os.path.join(source, folder, name), "rb") as f:
                data = f.read()
            entries.append(dirent(0x8497, len(data), card.store(data), name))
        root.append(dirent(0x8427, len(entries), card.store(b"".join(entries)), folder))
    card.write_chain(b"".join(root), root_chain)

    sb = bytearray(b"\xff" * CLUSTER)
    sb[0:40] = b"Sony PS2 Memory Card Format 1.2.0.0\0\0\0\0\0"
    struct.pack_into("<HHHHIIIIII", sb, 40, PAGE, PAGES_PER_CLUSTER, PAGES_PER_BLOCK, 0xFF00, CLUSTERS,
                     ALLOC_OFFSET, ALLOC_END, root_chain[0], 1023, 1022)
    struct.pack_into("<32I", sb, 80, IFC, *([0] * 31))
    struct.pack_into("<32I", sb, 208, *([LAST] * 32))
    sb[336], sb[337] = 2, 0x52
    card.clusters[0] = bytes(sb)
    card.clusters[IFC] = struct.pack("<%dI" % (CLUSTER // 4), *(list(range(FAT_START, ALLOC_OFFSET)) +
                                                               [LAST] * (CLUSTER // 4 - FAT_CLUSTERS)))
    fat = struct.pack("<%dI" % CLUSTERS, *card.fat)
    for i in range(FAT_CLUSTERS):
        card.clusters[FAT_START + i] = fat[i * CLUSTER:(i + 1) * CLUSTER]
    return b"".join(card.clusters)


def with_spare(image):
    out = bytearray()
    for p in range(len(image) // PAGE):
        page = image[p * PAGE:(p + 1) * PAGE]
        out += page + bytes((p * 7 + k) & 0xFF for k in range(16))
    return bytes(out)


def main():
    out, source = sys.argv[1], sys.argv[2]
    image = build(source)
    if "--spare" in sys.argv[3:]:
        image = with_spare(image)
    if "--ecc" in sys.argv[3:]:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from check_card import page_ecc
        image = b"".join(image[p:p + PAGE] + page_ecc(image[p:p + PAGE]) + b"\0" * 4
                         for p in range(0, len(image), PAGE))
    with open(out, "wb") as f:
        f.write(image)


main()
