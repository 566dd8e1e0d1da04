#!/usr/bin/env bash
# The Apple path as far as Linux can follow it, in three steps:
#   1. the project configured and generated as CMake does for macOS (the
#      toolchain file cmake/apple-check/Darwin.cmake: Darwin, Xcode's clang
#      taken as given, a stub SDK; nothing compiled), with tests off and on;
#      the bundle's Info.plist, install rules and compile flags checked;
#   2. the whole tree built with clang and libc++, warnings as errors;
#   3. the suites a Mac build has (ctest -LE linux) run from that build with
#      no DISPLAY and the tests' temporary root reached through a symbolic
#      link, as /tmp is on a Mac.
# Build folders: build/apple/*. QEL_WERROR (default ON) and JOBS as test.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs="${JOBS:-$(nproc)}"
werror="${QEL_WERROR:-ON}"
build=build/apple
stamp() { echo "== $(date +%T) apple: $*"; }

bash scripts/install-deps.sh build test apple
mkdir -p "$build"

#------------------------------------------------------------------------------
# 1. Configure and generate for macOS.

# The host's CMake packages (the framework, GoogleTest) lie below the
# multiarch folder, which a Darwin configure does not search by itself.
host_packages="/usr/lib/$(gcc -print-multiarch)/cmake"

check_darwin_build() {
    local dir="$1"
    local plist="$dir/app/qel_setup_artefacts/JuceLibraryCode/qel_setup/Info.plist"
    python3 - "$plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    keys = plistlib.load(f)
expected = {
    "CFBundleExecutable": "QEL Extra Package Setup",
    "CFBundleIdentifier": "com.qelaudiotools.qel2.extrapackagesetup",
    "CFBundlePackageType": "APPL",
    "LSMinimumSystemVersion": "11.0",
    "LSApplicationCategoryType": "public.app-category.music",
}
wrong = [f"{k}: {keys.get(k)!r}, expected {v!r}" for k, v in expected.items() if keys.get(k) != v]
if wrong:
    sys.exit("Info.plist: " + "; ".join(wrong))
PY

    # The bundle is installed whole, and nothing lands at a fixed place of
    # the system (the Linux desktop's files).
    local install_rules="$dir/app/cmake_install.cmake"
    grep -q 'TYPE DIRECTORY FILES "[^"]*/QEL Extra Package Setup.app"' "$install_rules" \
        || { echo "the bundle is not installed as a whole: $install_rules" >&2; return 1; }
    if grep -rl --include=cmake_install.cmake 'DESTINATION "/' "$dir" >/dev/null; then
        echo "install rules with absolute destinations on Apple:" >&2
        grep -r --include=cmake_install.cmake 'DESTINATION "/' "$dir" >&2
        return 1
    fi

    # The program for both architectures and the deployment target.
    local flags="$dir/app/CMakeFiles/qel_setup.dir/flags.make"
    grep -q -- '-arch arm64 -arch x86_64 .*-mmacosx-version-min=11.0' "$flags" \
        || { echo "the program is not compiled universal for macOS 11.0: $flags" >&2; return 1; }
}

for tests in OFF ON; do
    stamp "configure for macOS, tests $tests"
    dir="$build/darwin-tests-$tests"
    rm -rf "$dir"
    cmake -S . -B "$dir" -G "Unix Makefiles" --toolchain cmake/apple-check/Darwin.cmake \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$host_packages" \
        -DQEL_BUILD_TESTS="$tests" -DQEL_WERROR="$werror" >"$dir.log" 2>&1 \
        || { cat "$dir.log" >&2; exit 1; }
    check_darwin_build "$dir"
done

#------------------------------------------------------------------------------
# 2. The whole tree with clang and libc++. GoogleTest is built from Debian's
# sources against the same library, once.

libcxx=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++
        -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DCMAKE_SHARED_LINKER_FLAGS=-stdlib=libc++)
gtest="$PWD/$build/googletest"
if [[ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]]; then
    stamp "GoogleTest with libc++"
    cmake -S /usr/src/googletest -B "$build/googletest-build" -DCMAKE_BUILD_TYPE=Release \
        "${libcxx[@]}" -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
    cmake --install "$build/googletest-build" >/dev/null
fi

# The tests' root behind a link, as /tmp -> /private/tmp on a Mac; outside
# the checkout, so the tests' unprivileged children can reach it.
hash=$(echo -n "$PWD/$build" | md5sum | cut -c1-12)
real_tmp="/tmp/qel-apple-$hash"
linked_tmp="$real_tmp.link"
mkdir -p "$real_tmp"
ln -sfn "$real_tmp" "$linked_tmp"

stamp "clang build"
cmake -S . -B "$build/clang" -DCMAKE_BUILD_TYPE=Release "${libcxx[@]}" \
    -DCMAKE_PREFIX_PATH="$gtest" -DQEL_BUILD_TESTS=ON -DQEL_WERROR="$werror" \
    -DQEL_TEST_TMP="$linked_tmp/tests" >/dev/null
cmake --build "$build/clang" -j "$jobs"

#------------------------------------------------------------------------------
# 3. The portable suites without DISPLAY (the GUI suites start their own X
# server on Linux; on a Mac they use the session's) and with the linked root.

stamp "portable tests"
[[ -L "$linked_tmp" ]] || { echo "$linked_tmp is not a link" >&2; exit 1; }
env -u DISPLAY ctest --test-dir "$build/clang" -LE linux -j "$jobs" \
    --output-on-failure --no-tests=error --timeout 900
