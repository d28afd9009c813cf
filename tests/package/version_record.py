#!/usr/bin/env python3
"""Prints a Windows version record (VS_VERSIONINFO, as `wrestool -x -t16`
extracts it from a program) read from standard input: its fixed file and
product versions, then each string of its string tables, one "key value"
a line."""
import struct
import sys

FIXED_SIGNATURE = 0xFEEF04BD


def align(offset):
    return (offset + 3) & ~3


def blocks(data, start, end):
    """Each block between start and end: (key, value bytes, is text, children's span)."""
    offset = start
    while offset + 6 <= end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = align(key_end + 2)
        value_size = value_length * 2 if is_text else value_length
        value = data[value_start:value_start + value_size]
        yield key, value, is_text, (align(value_start + value_size), offset + length)
        offset = align(offset + length)


def version(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def main():
    data = sys.stdin.buffer.read()
    records = list(blocks(data, 0, len(data)))
    if not records or records[0][0] != "VS_VERSION_INFO":
        sys.exit("no VS_VERSION_INFO record")
    _, fixed, _, (child_start, child_end) = records[0]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_SIGNATURE:
        sys.exit("VS_FIXEDFILEINFO has a wrong signature")
    print("FILEVERSION", version(file_ms, file_ls))
    print("PRODUCTVERSION", version(product_ms, product_ls))
    for key, _, _, (start, end) in blocks(data, child_start, child_end):
        if key != "StringFileInfo":
            continue
        for _, _, _, (table_start, table_end) in blocks(data, start, end):
            for name, value, _, _ in blocks(data, table_start, table_end):
                print(name, value.decode("utf-16-le").rstrip("\0"))


main()
