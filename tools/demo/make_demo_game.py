#!/usr/bin/env python3
"""Builds the demo game archive at run time: a password-protected 7z made with the `7z` tool.

The archive holds a small game folder: a start program (a shell script) that leaves a marker
file next to itself and, on a desktop, shows a short notice, plus data files that make it look
like a real client. A manifest (JSON) beside the archive lists every file with its SHA-256, so
tests can check an install byte for byte.

Usage: make_demo_game.py --out DIR [--name quorval_client.7z] [--password PW] [--data-kib N]
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

# The program that the launcher starts after the install (relative to the install folder).
GAME_PROGRAM = "bin/quorval-game"
MARKER_NAME = "game_started.txt"

GAME_SCRIPT = r"""#!/bin/sh
# Quorval demo client: records that it was started, then greets the player.
here=$(cd "$(dirname "$0")" && pwd)
{
  echo "started=$(date +%s)"
  echo "cwd=$(pwd)"
  echo "args=$*"
} > "$here/game_started.txt"
if [ -n "$DISPLAY" ] && [ -z "$QV_GAME_QUIET" ] && command -v xmessage >/dev/null 2>&1; then
  xmessage -center -timeout 20 -title "Quorval" \
    "Quorval demo client is installed and running." "Folder: $(dirname "$here")" &
fi
exit 0
"""

README = """Quorval demo client
===================
This folder was installed by the Quorval launcher from a password-protected 7z archive.
bin/quorval-game is the client's start program; data/ holds its (made-up) game data.
"""

CONFIG_INI = """[client]
name=Quorval
version=1.0.3
language=zh_CN

[graphics]
width=1280
height=720
fullscreen=0
"""


def write_file(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def build_tree(root, data_kib, seed):
    rng = random.Random(seed)
    write_file(os.path.join(root, GAME_PROGRAM), GAME_SCRIPT.encode(), 0o755)
    write_file(os.path.join(root, "readme.txt"), README.encode())
    write_file(os.path.join(root, "说明.txt"), "Quorval 演示客户端，安装完成后由下载器启动。\n".encode("utf-8"))
    write_file(os.path.join(root, "config", "client.ini"), CONFIG_INI.encode())
    # Incompressible data, so the download and the extraction take measurable time.
    total = max(1, data_kib) * 1024
    pak_sizes = [total // 2, total // 3, total - total // 2 - total // 3]
    for i, size in enumerate(pak_sizes):
        write_file(os.path.join(root, "data", f"world{i}.pak"), rng.randbytes(size))
    # A compressible text asset as well (gives a ratio below 100%).
    lines = "".join(f"npc_{i}=Quorval villager {i}\n" for i in range(2000))
    write_file(os.path.join(root, "data", "npc.txt"), lines.encode())


def manifest_of(root):
    files = {}
    for dirpath, _dirs, names in os.walk(root):
        for name in names:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            with open(full, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            files[rel] = {"sha256": digest, "executable": os.access(full, os.X_OK)}
    return files


def make_archive(out_dir, name, password, data_kib, seed=1013, encrypt_names=True):
    """Creates out_dir/name and out_dir/name.manifest.json; returns the manifest dict."""
    seven = shutil.which("7z") or shutil.which("7za")
    if not seven:
        raise RuntimeError("the 7z tool is missing (Debian package p7zip-full)")
    os.makedirs(out_dir, exist_ok=True)
    archive = os.path.abspath(os.path.join(out_dir, name))
    if os.path.exists(archive):
        os.remove(archive)
    with tempfile.TemporaryDirectory(prefix="qv-demo-game-") as tree:
        build_tree(tree, data_kib, seed)
        cmd = [seven, "a", "-t7z", "-bd", "-y", "-mx=5", f"-p{password}", archive, "."]
        if encrypt_names:
            cmd.insert(5, "-mhe=on")
        done = subprocess.run(cmd, cwd=tree, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=120, check=False)
        if done.returncode != 0:
            raise RuntimeError("7z failed: " + done.stdout.decode(errors="replace"))
        files = manifest_of(tree)
    with open(archive, "rb") as f:
        archive_sha = hashlib.sha256(f.read()).hexdigest()
    manifest = {
        "archive": archive,
        "archive_size": os.path.getsize(archive),
        "archive_sha256": archive_sha,
        "password": password,
        "program": GAME_PROGRAM,
        "marker": MARKER_NAME,
        "files": files,
    }
    with open(archive + ".manifest.json", "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=2)
    return manifest


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="folder that receives the archive")
    ap.add_argument("--name", default="quorval_client.7z")
    ap.add_argument("--password", default="quorval-demo")
    ap.add_argument("--data-kib", type=int, default=2048, help="size of the game data in KiB")
    ap.add_argument("--plain-names", action="store_true", help="do not encrypt the file names")
    args = ap.parse_args(argv)
    m = make_archive(args.out, args.name, args.password, args.data_kib, encrypt_names=not args.plain_names)
    print(m["archive"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
