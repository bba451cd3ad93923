#!/usr/bin/env bash
# Main job: sets up, builds, and runs the launcher against a local link service and file host.
set -euo pipefail
echo "demo: the launcher window is not built yet; this will start the local link service, the file host and the launcher."
