#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh build
cmake --preset release -DQEL_BUILD_TESTS=OFF
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target qel_setup

# The framework draws through X11 (XWayland on a Wayland desktop).
if [[ -z "${DISPLAY:-}" ]]; then
    echo "No display to open a window on (DISPLAY is not set)." >&2
    echo "Run this from a desktop session, or under Xvfb: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi
exec "build/release/QEL Extra Package Setup.app/Contents/MacOS/QEL Extra Package Setup"
