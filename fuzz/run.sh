#!/bin/sh
# Builds the fuzz targets with the `fuzz` preset and runs each, one after the other, for a bounded time; then
# prints one line per target: seconds, executions, executions per second, corpus size and findings.
# Usage: fuzz/run.sh [seconds] [build-dir] [target...]
#   seconds    per target, default 60
#   build-dir  default (or ""): the preset's build/fuzz; another folder is configured with the same settings
#   target     default: every target below
# New inputs go to <build-dir>/corpus/<target>, never into fuzz/corpus; a crashing input is saved as
# <build-dir>/findings/<target>/crash-* (replay it: <build-dir>/fuzz/<target> <file>).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
all="link_session_fuzz profile_fuzz bright_list_fuzz calibration_source_fuzz image_file_fuzz"
cd "$root"
build=${2:-}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
if [ -n "$build" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_BUILD_FUZZ=ON -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF \
        -DOSTREL_DIRS="platform;detector_link;core;image_files;calibration" >/dev/null
else
    build="$root/build/fuzz"
    cmake --preset fuzz >/dev/null
fi
targets=${*:-$all}
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j2

# Longest input per target: a whole frame for the link, small frames for the file readers.
max_len() {
    case $1 in
        link_session_fuzz) echo 1100000 ;;
        image_file_fuzz) echo 20000 ;;
        *) echo 8192 ;;
    esac
}

# The file readers write each input to a scratch folder; in memory, the atomic writes' flushes cost nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi
summary=""
failed=0
for t in $targets; do
    name=${t%_fuzz}
    work="$build/corpus/$name"
    findings="$build/findings/$name"
    log="$build/findings/$name.log"
    mkdir -p "$work" "$findings" "$here/corpus/$name"
    echo "=== $t: ${seconds} s"
    status=0
    "$build/fuzz/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$here/corpus/$name" >"$log" 2>&1 || status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    corpus=$(find "$work" "$here/corpus/$name" -type f | wc -l)
    found=$(find "$findings" -type f | wc -l)
    if [ "$status" -ne 0 ]; then
        failed=1
        tail -n 40 "$log"
    fi
    summary="$summary$(printf '%-24s %6s %12s %10s %8s %8s' "$t" "$seconds" "${execs:-?}" "${rate:-?}" \
        "$corpus" "$found")
"
done
printf '%-24s %6s %12s %10s %8s %8s\n' target seconds execs exec/s corpus findings
printf '%s' "$summary"
exit $failed
