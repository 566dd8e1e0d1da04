#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz, and runs them.
#
# Usage: scripts/fuzz.sh [--replay] [--seconds N] [--seeds] [target ...]
#   (default)    run each target for N seconds (default 60), starting from its
#                seeds in fuzz/corpus/<target>/; new inputs are kept in
#                build/fuzz/corpus/<target>/ so the checked-in seeds stay small
#   --replay     only run every seed and regression input once
#   --seeds      rewrite fuzz/corpus/ from our own writers first
# Findings (crash, leak, timeout, memory beyond the limits) are written to
# build/fuzz/findings/<target>/; fixed ones belong in fuzz/regressions/<target>/.
# Exit status: 0 when no target found anything.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

replay=0 seconds=60 seeds=0 targets=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --replay) replay=1 ;;
        --seconds) seconds="$2"; shift ;;
        --seeds) seeds=1 ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) targets+=("$1") ;;
    esac
    shift
done

bash scripts/install-deps.sh build fuzz


build=build/fuzz
jobs="${QEL_BUILD_JOBS:-$(nproc)}"
# The fuzz preset: clang, -O1 with line tables (quick to build, fast enough to
# fuzz, readable stacks). QEL_WERROR=ON (CI) makes our warnings errors.
cmake --preset fuzz -DQEL_WERROR="${QEL_WERROR:-OFF}" >/dev/null
cmake --build --preset fuzz -j "$jobs"

if [[ $seeds -eq 1 ]]; then
    "$build/fuzz/qel_write_seeds" fuzz/corpus
fi

if [[ ${#targets[@]} -eq 0 ]]; then
    for source in fuzz/*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

# Memory far beyond an input's size is a finding: inputs are at most 64 kB, and
# no single allocation may pass 64 MB (a thousand times that), nor the process
# 512 MB in all: the reader's own bound of about 300 MB, with the sanitizers'
# share (their quarantine of freed memory kept to 64 MB, so that it does not
# hide the reader's own peak). An input that takes more than 5 s is a hang: the
# coverage and sanitizer checks make the reader some ten to twenty times slower
# than in the program, where a file up to 1 MB is read or refused in 0.5 s.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=64:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizers/ubsan.supp:${UBSAN_OPTIONS:-}"
limits=(-rss_limit_mb=512 -malloc_limit_mb=64 -timeout=5 -max_len=65536)

failed=()
for target in "${targets[@]}"; do
    binary="$build/fuzz/fuzz_$target"
    seedsDir="fuzz/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$findings"
    [[ -x "$binary" ]] || { echo "no fuzz target $target" >&2; failed+=("$target"); continue; }

    inputs=()
    for dir in "$seedsDir" "fuzz/regressions/$target"; do
        [[ -d "$dir" ]] && while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$dir" -type f -print0 | sort -z)
    done

    echo "== $target: replaying ${#inputs[@]} inputs"
    if [[ ${#inputs[@]} -gt 0 ]] && ! "$binary" "${limits[@]}" -artifact_prefix="$findings/" "${inputs[@]}" \
            > "$findings/replay.log" 2>&1; then
        tail -n 40 "$findings/replay.log" >&2
        failed+=("$target")
        continue
    fi

    [[ $replay -eq 1 ]] && continue

    work="$build/corpus/$target"
    mkdir -p "$work"
    echo "== $target: fuzzing for ${seconds}s"
    if ! "$binary" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$findings/" "$work" "$seedsDir" > "$findings/fuzz.log" 2>&1; then
        tail -n 60 "$findings/fuzz.log" >&2
        failed+=("$target")
        continue
    fi
    grep -E '^stat::number_of_executed_units|^Done ' "$findings/fuzz.log" | sed "s/^/   /" || true
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "Fuzzing found problems in: ${failed[*]} (inputs in $build/findings/)" >&2
    exit 1
fi
echo "Fuzzing found nothing."
