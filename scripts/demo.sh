#!/usr/bin/env bash
# Main job: sets up and builds the launcher with the demo service address, makes the demo game
# archive, starts the local link service and file host on 127.0.0.1 and runs the shipped
# launcher. With a display the launcher opens there for you to click through; without one
# ($DISPLAY empty) it runs under Xvfb and clicks itself through, then prints where the game
# was installed and where the screenshots of each step are.
#
# Settings (environment): QV_DEMO_PORT (port of the demo link service, default 47631),
# QV_DEMO_BUILD_DIR (default build-demo), QV_DEMO_HEADLESS=1 (use Xvfb even with a display),
# QV_DEMO_INSTALL_MODE (1 start the game, 2 desktop launcher + start, 3 open the folder,
# 4 download only; default 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QV_DEMO_BUILD_DIR:-$root/build-demo}"
port="${QV_DEMO_PORT:-47631}"
mode="${QV_DEMO_INSTALL_MODE:-1}"

bash "$root/scripts/setup.sh"

# The service address is a build setting: this build folder carries the demo's.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_SERVICE_BASE_URL="http://127.0.0.1:$port" >/dev/null
jobs="$(nproc)"; [ "$jobs" -gt 4 ] && jobs=4
cmake --build "$build" --target quorval-launcher -j "$jobs"

if python3 - "$port" <<'EOF'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)
EOF
then
  echo "demo: port $port on 127.0.0.1 is taken; set QV_DEMO_PORT to a free port and run again" >&2
  exit 1
fi

args=(--launcher "$build/bin/quorval-launcher" --cache "$build/CMakeCache.txt" --port "$port"
      --out "$build/demo-run" --install-mode "$mode")
if [ -z "${DISPLAY:-}" ] || [ "${QV_DEMO_HEADLESS:-0}" = "1" ]; then
  args+=(--headless)
  echo "demo: no display; running the launcher under Xvfb and clicking through by itself"
fi
exec python3 "$root/tools/demo/demo_run.py" "${args[@]}"
