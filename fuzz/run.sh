#!/bin/sh
# Builds the fuzz target with the `fuzz` preset and runs it for a bounded time.
# Usage: fuzz/run.sh [seconds] [build-dir]
#   seconds    default 60
#   build-dir  default: the preset's build/fuzz; another folder is configured with the same settings
# New inputs go to <build-dir>/corpus, never into fuzz/corpus.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
cd "$root"
if [ $# -ge 2 ]; then
    build=$2
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_BUILD_FUZZ=ON -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=OFF \
        -DOSTREL_DIRS="detector_link" >/dev/null
    cmake --build "$build" --target link_session_fuzz -j2
else
    build="$root/build/fuzz"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz --target link_session_fuzz -j2
fi
work="$build/corpus"
mkdir -p "$work"
exec "$build/fuzz/link_session_fuzz" -max_total_time="$seconds" -max_len=1100000 -rss_limit_mb=2048 \
    "$work" "$here/corpus"
