"""Runs a command while counting the opens of a file, and writes the count
into another file. The kernel opens a program it starts, so a program that
was started counts once at least, even one killed before it ran at all.
Exits with the command's status.

Usage: count_opens.py FILE COUNT_FILE COMMAND [ARG...]
"""
import ctypes
import os
import struct
import subprocess
import sys

IN_OPEN = 0x20
IN_NONBLOCK = os.O_NONBLOCK
EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; then len bytes of name

watched, count_file = sys.argv[1:3]
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(IN_NONBLOCK)
if watch < 0 or libc.inotify_add_watch(watch, os.fsencode(watched), IN_OPEN) < 0:
    sys.exit("count_opens: cannot watch %s: %s" % (watched, os.strerror(ctypes.get_errno())))
status = subprocess.call(sys.argv[3:])
opens = 0
while True:
    try:
        events = os.read(watch, 65536)
    except BlockingIOError:
        break
    at = 0
    while at < len(events):
        _, mask, _, length = EVENT.unpack_from(events, at)
        at += EVENT.size + length
        opens += bool(mask & IN_OPEN)
with open(count_file, "w") as out:
    out.write("%d\n" % opens)
sys.exit(status if status >= 0 else 128 - status)
