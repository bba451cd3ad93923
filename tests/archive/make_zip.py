#!/usr/bin/env python3
"""Builds zip archives for the archive tests with Python's zipfile.

make_zip.py tree SRC OUT      zip every file and folder under SRC (deflated, Unix modes kept)
make_zip.py evil KIND OUT     one hostile archive: parent, absolute, backslash, link-out,
                              link-absolute, link-huge, link-chain
"""
import os
import stat
import sys
import zipfile


def zip_tree(src, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for root, dirs, files in os.walk(src):
            dirs.sort()
            for name in sorted(dirs) + sorted(files):
                path = os.path.join(root, name)
                z.write(path, os.path.relpath(path, src))


def add_link(z, name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(info, target)


def add_file(z, name, data):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFREG | 0o644) << 16
    z.writestr(info, data)


def zip_evil(kind, out, extra):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        add_file(z, "good.txt", "harmless\n")
        if kind == "parent":
            add_file(z, "../evil.txt", "escaped\n")
        elif kind == "nested-parent":
            add_file(z, "sub/../../evil.txt", "escaped\n")
        elif kind == "absolute":
            add_file(z, extra, "escaped\n")
        elif kind == "backslash":
            add_file(z, "..\\evil.txt", "escaped\n")
        elif kind == "link-out":
            add_link(z, "link", "../evil.txt")
        elif kind == "link-absolute":
            add_link(z, "link", extra)
        elif kind == "link-huge":
            add_link(z, "link", "a/" * 5000)
        elif kind == "link-chain":
            # Each link alone stays inside; together "up" leads to the parent folder.
            add_link(z, "up", "self/..")
            add_link(z, "self", ".")
        else:
            raise SystemExit("unknown kind " + kind)


def main():
    if sys.argv[1] == "tree":
        zip_tree(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "evil":
        zip_evil(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
