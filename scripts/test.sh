#!/usr/bin/env bash
# Sets up (Debian packages, private dependencies), builds and runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QV_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
mkdir -p "$build/test-home"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
