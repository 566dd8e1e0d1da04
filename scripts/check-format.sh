#!/usr/bin/env bash
# Fails when a C++ file the last commit added is laid out other than
# .clang-format says. Files that were there before keep their layout: their
# hand-aligned columns, indented preprocessor lines and lambdas passed as
# arguments are not what clang-format 14 would make of them, and reformatting
# them would only bury each line's history.
#
# The base is the last commit's parent (CI checks out main, whose last commit
# is the change, or the merge that brought a branch in); QEL_FORMAT_BASE names
# another, e.g. origin/main on a branch.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

base="${QEL_FORMAT_BASE:-HEAD~1}"
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
    echo "check-format: no commit $base to compare with (a shallow clone?): fetch more history" >&2
    exit 1
fi

mapfile -t added < <(git diff --diff-filter=A --name-only "$base" HEAD -- '*.cpp' '*.h')
if [[ ${#added[@]} -eq 0 ]]; then
    echo "check-format: no C++ file added since $(git rev-parse --short "$base")"
    exit 0
fi

if ! clang-format --style=file --dry-run -Werror "${added[@]}"; then
    echo "check-format: added files differ from .clang-format (above); 'clang-format -i <file>' mends them" >&2
    exit 1
fi
echo "check-format: the ${#added[@]} C++ files added since $(git rev-parse --short "$base") follow .clang-format"
