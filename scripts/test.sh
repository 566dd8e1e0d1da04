#!/usr/bin/env bash
# Installs what is missing, checks the layout of the files the last commit
# added, builds everything and runs every test: the release build with its
# package, the Apple path as far as Linux can check it (test-apple.sh), the
# whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short fuzzing pass.
#
# QEL_TEST_PASSES picks passes (default "release apple sanitize fuzz");
# QEL_FUZZ_SECONDS is the fuzzing time per target (default 10).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

passes="${QEL_TEST_PASSES:-release apple sanitize fuzz}"
jobs="${JOBS:-$(nproc)}"
wants() { [[ " $passes " == *" $1 "* ]]; }

bash scripts/install-deps.sh build test fuzz apple

# Warnings in our own code fail CI (the framework's are not ours to mend);
# fuzz.sh takes the setting from the environment.
export QEL_WERROR=ON

stamp() { echo "== $(date +%T) $*"; }

stamp "layout of added files"
bash scripts/check-format.sh

if wants release; then
    stamp "release build"
    cmake --preset release -DQEL_BUILD_TESTS=ON -DQEL_WERROR="$QEL_WERROR"
    cmake --build --preset release -j "$jobs"
    stamp "release tests"
    ctest --preset release -j "$jobs"
    # The .deb installed into a clean root, and the installed program at work.
    stamp "release package"
    bash scripts/test-package.sh
fi

if wants apple; then
    # Configured as for macOS, built with clang and libc++, the portable
    # suites run as a Mac would see them.
    stamp "apple checks"
    JOBS="$jobs" bash scripts/test-apple.sh
fi

if wants sanitize; then
    # -O1 with minimal debug information: about twice the release build's
    # time, readable reports. The test preset sets ASAN_OPTIONS and
    # UBSAN_OPTIONS (leaks are reported; undefined behaviour halts).
    stamp "sanitizer build"
    cmake --preset sanitize -DQEL_WERROR="$QEL_WERROR"
    cmake --build --preset sanitize -j "$jobs"
    stamp "sanitizer tests"
    ctest --preset sanitize -j "$jobs"
fi

if wants fuzz; then
    # Every target replays its seeds and the inputs of mended findings, then
    # fuzzes briefly from its seeds.
    stamp "fuzzing: replay"
    QEL_BUILD_JOBS="$jobs" bash scripts/fuzz.sh --replay
    stamp "fuzzing: ${QEL_FUZZ_SECONDS:-10}s per target"
    QEL_BUILD_JOBS="$jobs" bash scripts/fuzz.sh --seconds "${QEL_FUZZ_SECONDS:-10}"
fi

stamp "all passes done"
