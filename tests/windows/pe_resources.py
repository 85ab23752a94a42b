#!/usr/bin/env python3
"""Reads a Windows program's resources back from the file: the version resource's fixed versions and
strings, and the manifest. pe_resources.py PROGRAM prints them as JSON."""
import json
import struct
import sys

RT_VERSION, RT_MANIFEST = 16, 24


def resources(data):
    """{(type, name): bytes} of the program's resource section, each entry's first language."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    table = []
    for i in range(sections):
        entry = optional + optional_size + 40 * i
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
        table.append((rva, max(virtual_size, raw_size), raw_offset))

    def offset(rva):
        for start, size, raw in table:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address outside every section: %#x" % rva)

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            if ident & 0x80000000:
                at = base + (ident & 0x7FFFFFFF)
                (length,) = struct.unpack_from("<H", data, at)
                ident = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield ident, target

    found = {}
    for kind, names in entries(resource_rva - resource_rva):
        for name, languages in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                found[(kind, name)] = data[offset(rva):offset(rva) + size]
                break
    return found


def version_block(data, at=0):
    """(key, value bytes, is text, children) of one block of a version resource."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if text else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        block = version_block(data, child)
        children.append(block)
        (child_length,) = struct.unpack_from("<H", data, child)
        if child_length == 0:
            break
        child = (child + child_length + 3) & ~3
    return key, value, text, children


def read_version(resource):
    key, fixed, _, children = version_block(resource)
    if key != "VS_VERSION_INFO":
        raise ValueError("no VS_VERSION_INFO block")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError("no fixed file information")
    version = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, _, values in tables:
            for name, value, text, _ in values:
                strings[name] = value.decode("utf-16-le").rstrip("\0") if text else value.hex()
    return {"file_version": version(file_ms, file_ls), "product_version": version(product_ms, product_ls),
            "strings": strings}


def main():
    with open(sys.argv[1], "rb") as program:
        found = resources(program.read())
    version = next((v for (kind, _), v in found.items() if kind == RT_VERSION), None)
    manifest = next((v for (kind, _), v in found.items() if kind == RT_MANIFEST), None)
    print(json.dumps({"version": read_version(version) if version else None,
                      "manifest": manifest.decode("utf-8") if manifest else None}, indent=1))


if __name__ == "__main__":
    main()
