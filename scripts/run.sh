#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
# On macOS, Xcode, CMake and JUCE come first (README, "Building and signing the
# macOS bundle"); pass JUCE's folder as CMAKE_PREFIX_PATH in the environment.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ "$(uname -s)" == Linux ]]; then
    bash scripts/install-deps.sh build
fi
cmake --preset release -DQEL_BUILD_TESTS=OFF
cmake --build --preset release -j "${JOBS:-$(getconf _NPROCESSORS_ONLN)}" --target qel_setup

# On Linux the framework draws through X11 (XWayland on a Wayland desktop).
if [[ "$(uname -s)" == Linux && -z "${DISPLAY:-}" ]]; then
    echo "No display to open a window on (DISPLAY is not set)." >&2
    echo "Run this from a desktop session, or under Xvfb: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi
exec "build/release/QEL Extra Package Setup.app/Contents/MacOS/QEL Extra Package Setup"
