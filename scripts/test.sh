#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh build test
jobs="${JOBS:-$(nproc)}"

cmake --preset release -DQEL_BUILD_TESTS=ON
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
