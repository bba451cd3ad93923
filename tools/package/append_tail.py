#!/usr/bin/env python3
"""Builds the shipped launcher: the executable followed by its tail.

The tail is the UTF-16LE tag "image|" and a picture, optionally followed by the
UTF-16LE tag "Music|" and music bytes (read only by a build whose music switch is "yes").

usage: append_tail.py EXECUTABLE PICTURE OUTPUT [MUSIC]
"""
import os
import stat
import sys

IMAGE_TAG = ("image" + "|").encode("utf-16-le")
MUSIC_TAG = ("Music" + "|").encode("utf-16-le")


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    exe_path, picture_path, out_path = argv[1:4]
    with open(exe_path, "rb") as f:
        exe = f.read()
    if IMAGE_TAG in exe:
        # The program would cut its picture at the first tag it finds.
        sys.stderr.write("append_tail: the executable already holds the picture tag\n")
        return 1
    with open(picture_path, "rb") as f:
        picture = f.read()
    data = exe + IMAGE_TAG + picture
    if len(argv) == 5:
        with open(argv[4], "rb") as f:
            data += MUSIC_TAG + f.read()
    tmp = out_path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    mode = os.stat(exe_path).st_mode
    os.chmod(tmp, mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    os.replace(tmp, out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
