#!/usr/bin/env bash
# Refreshes the README's screenshots: runs the GUI tests that take them under
# their private Xvfb and copies the pictures into docs/screenshots/. Commit
# what changed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh build test
cmake --preset release -DQEL_BUILD_TESTS=ON >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target qel_ui_tests qel_ui_run_tests

shots="$(sed -n 's/^QEL_TEST_TMP:PATH=//p' build/release/CMakeCache.txt)/screenshots"
names=(agreement-window main-window progress-view)
for name in "${names[@]}"; do
    rm -f "$shots/$name.png"
done

ctest --preset release -R '^(AppearanceTest\.(AgreementWindow|MainWindow).*|ProgressViewTest\..*)$'

mkdir -p docs/screenshots
for name in "${names[@]}"; do
    cp "$shots/$name.png" "docs/screenshots/$name.png"
done
echo "docs/screenshots/ refreshed from $shots"
