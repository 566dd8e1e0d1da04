#!/bin/bash
# Times the built setup program's install run as a user meets it, on a private
# virtual X server: from the click on Install to the success message, into a
# new directory and then over the installed package, each against its floor
# (100 ms for each of the run's pauses: one as it shows its progress view, one
# after every line it logged, counted in its setup.log).
#
#   bench/time-real-install.sh "<build>/QEL Extra Package Setup.app/Contents/MacOS/QEL Extra Package Setup" [RUNS [DELAY_MS SHIM]]
#
# With DELAY_MS and SHIM (<build>/bench/libqel_bench_fsync_delay.so), every
# fsync and fdatasync of the program takes DELAY_MS longer, as on a disk that
# flushes its cache for each. Needs Xvfb and xdotool (scripts/packages/test.txt).
# Prints one line per run.
set -euo pipefail

program=$1
runs=${2:-3}
delay_ms=${3:-0}
shim=${4:-}
program_environment=()
if [ "$delay_ms" != 0 ]; then
    program_environment=(LD_PRELOAD="$shim" QEL_BENCH_FSYNC_DELAY_US=$((delay_ms * 1000)))
fi

work=$(mktemp -d)
display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display HOME=$work/home
mkdir -p "$HOME"
log=$HOME/.local/state/"QEL Extra Package Setup"/setup.log
sleep 1

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Clicks at a point of a window's content (the window's frame measured from
# its size and the content's).
click_in() {
    local window=$1 content_width=$2 content_height=$3 x=$4 y=$5
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local border=$(( (WIDTH - content_width) / 2 ))
    local top=$(( HEIGHT - content_height - border ))
    xdotool mousemove --sync $((X + border + x)) $((Y + top + y)) click 1
}

# The first visible window with an empty name other than the main window and
# the root window: the message.
wait_for_message() {
    local main=$1
    local root
    root=$(xdotool search --maxdepth 0 --name '^')
    while :; do
        for w in $(xdotool search --onlyvisible --name '^' 2>/dev/null); do
            if [ "$w" != "$main" ] && [ "$w" != "$root" ] && [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ]; then
                echo "$w"
                return
            fi
        done
        sleep 0.02
    done
}

one_run() {
    local what=$1
    env "${program_environment[@]}" "$program" >/dev/null 2>&1 &
    local pid=$!

    local agreement
    agreement=$(xdotool search --sync --onlyvisible --name "^QEL2 License and Legal Information$" | head -1)
    click_in "$agreement" 650 500 395 468
    local main
    main=$(xdotool search --sync --onlyvisible --name "^QEL Setup$" | head -1)
    sleep 0.5

    local before=0
    [ -f "$log" ] && before=$(wc -l < "$log")
    local started
    started=$(now_ms)
    click_in "$main" 680 620 564 588
    local message
    message=$(wait_for_message "$main")
    local ended
    ended=$(now_ms)

    # Lines of this run: all new ones but its header, the empty line before
    # it and the closing line, which the log file adds at the run's end.
    local after
    after=$(wc -l < "$log")
    local lines=$(( after - before - 2 - (before > 0 ? 1 : 0) ))
    local floor=$(( (lines + 1) * 100 ))
    echo "$what: $((ended - started)) ms, floor $floor ms ($lines lines), ratio $(echo "scale=3; $((ended - started)) / $floor" | bc)"

    xdotool key Return
    sleep 0.5
    click_in "$main" 680 620 564 588
    wait "$pid" || true
}

for run in $(seq "$runs"); do
    rm -rf "$HOME/Documents" "$log"
    one_run "into a new directory"
    one_run "over the installed package"
done
