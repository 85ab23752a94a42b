#!/usr/bin/python3
"""Checks a PS2 memory card image on its own, from the card format alone, and lists what it holds.

Reads the superblock, the indirect FAT and the FAT, walks the root folder and each folder in it, and
checks: every page's error-correcting code in its spare bytes (when the image has them), that each
chain ends in the end mark without leaving the allocatable area, running into a free cluster or
coming back, that no cluster is in two chains, that every cluster the FAT marks in use is in one,
and that each chain holds its file's or folder's bytes. Prints one line per folder, "NAME: FILE..."
in card order, and with --extract FOLDER OUT writes that folder's files into OUT.

    check_card.py CARD [--extract FOLDER OUT]
"""
import os
import struct
import sys

SPARE = 16
END, USED = 0xFFFFFFFF, 0x80000000


def parity(b):
    return bin(b).count("1") & 1


COLUMN = [sum(parity(b & m) << i for i, m in enumerate((0x55, 0x33, 0x0F, 0x00, 0xAA, 0xCC, 0xF0)))
          for b in range(256)]


def chunk_ecc(chunk):
    """The three-byte Hamming code of 128 bytes: column parity, then the two line parities."""
    column, line0, line1 = 0x77, 0x7F, 0x7F
    for i, b in enumerate(chunk):
        column ^= COLUMN[b]
        if parity(b):
            line0 ^= ~i & 0xFF
            line1 ^= i
    return bytes([column, line0 & 0x7F, line1])


def page_ecc(page):
    return b"".join(chunk_ecc(page[i:i + 128]) for i in range(0, len(page), 128))


def fail(message):
    sys.exit("check_card: " + message)


class Card:
    def __init__(self, raw):
        if raw[:28] != b"Sony PS2 Memory Card Format ":
            fail("no superblock")
        (self.page, self.ppc, _, _, self.clusters, self.alloc_offset, self.alloc_end,
         self.root) = struct.unpack_from("<HHHHIIII", raw, 40)
        self.spare = len(raw) % (self.page + SPARE) == 0
        stride = self.page + SPARE if self.spare else self.page
        pages = len(raw) // stride
        self.data = bytearray()
        for p in range(pages):
            page = raw[p * stride:p * stride + self.page]
            if self.spare:
                code = page_ecc(page)
                if raw[p * stride + self.page:p * stride + self.page + len(code)] != code:
                    fail("page %d: its error-correcting code does not match its bytes" % p)
            self.data += page
        self.csize = self.page * self.ppc
        per = self.csize // 4
        fat_clusters = []
        for indirect in struct.unpack_from("<32I", raw, 80):
            if indirect in (0, END):
                continue
            for c in struct.unpack_from("<%dI" % per, self.cluster(indirect)):
                if c == END:
                    break
                fat_clusters.append(c)
        self.fat = []
        for c in fat_clusters:
            self.fat += struct.unpack_from("<%dI" % per, self.cluster(c))
        self.seen = set()

    def cluster(self, n):
        if (n + 1) * self.csize > len(self.data):
            fail("cluster %d lies past the image's end" % n)
        return bytes(self.data[n * self.csize:(n + 1) * self.csize])

    def chain(self, start, length, whole=True):
        out, c = b"", start
        while True:
            if c >= self.alloc_end or c >= len(self.fat):
                fail("a chain leaves the allocatable area at %d" % c)
            if c in self.seen:
                fail("cluster %d is in two chains, or a chain comes back to it" % c)
            self.seen.add(c)
            out += self.cluster(self.alloc_offset + c)
            v = self.fat[c]
            if v == END:
                break
            if not v & USED:
                fail("a chain runs into the free cluster %d" % c)
            c = v & ~USED
        if len(out) < length:
            fail("a chain holds %d bytes of its %d" % (len(out), length))
        if whole and len(out) - length >= self.csize and length > 0:
            fail("a chain is longer than its %d bytes" % length)
        return out[:length]

    def entries(self, start, count):
        raw = self.chain(start, count * 512)
        for i in range(count):
            e = raw[i * 512:(i + 1) * 512]
            mode, length = struct.unpack_from("<HxxI", e, 0)
            cluster = struct.unpack_from("<I", e, 16)[0]
            name = e[64:96].split(b"\0")[0].decode()
            if mode & 0x8000 and name not in (".", ".."):
                yield mode, length, cluster, name

    def walk(self):
        count = struct.unpack_from("<I", self.chain(self.root, 512, whole=False), 4)[0]
        self.seen.clear()
        folders = []
        for mode, length, cluster, name in self.entries(self.root, count):
            if not mode & 0x20:
                fail("%s in the root is not a folder" % name)
            files = []
            for fmode, flength, fcluster, fname in self.entries(cluster, length):
                if fmode & 0x20 or not fmode & 0x10:
                    fail("%s/%s is not a file" % (name, fname))
                files.append((fname, self.chain(fcluster, flength) if flength else b""))
            folders.append((name, files))
        for c in range(min(self.alloc_end, len(self.fat))):
            if self.fat[c] & USED and c not in self.seen:
                fail("cluster %d is marked in use but in no chain" % c)
        return folders


def main():
    with open(sys.argv[1], "rb") as f:
        card = Card(f.read())
    folders = card.walk()
    for name, files in folders:
        print(name + ": " + " ".join(f for f, _ in files))
    if "--extract" in sys.argv:
        at = sys.argv.index("--extract")
        wanted, out = sys.argv[at + 1], sys.argv[at + 2]
        for name, files in folders:
            if name == wanted:
                os.makedirs(out, exist_ok=True)
                for fname, data in files:
                    with open(os.path.join(out, fname), "wb") as f:
                        f.write(data)
                return
        fail("no folder " + wanted)


if __name__ == "__main__":
    main()
