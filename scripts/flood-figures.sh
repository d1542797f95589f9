#!/usr/bin/env bash
# Floods from a misbehaving panel: runs the console against ostrel-panel-sim on 127.0.0.1 once per hostile
# mode, inside a loopback-only network namespace (as root), and prints the markdown table kept in
# docs/qualification.md. Each run is bounded by its count and a time limit; the whole takes several minutes.
# Usage: scripts/flood-figures.sh [build-dir]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
cmake --build "$build" -j2 --target ostrel-flood-figures ostrel-panel-sim >/dev/null
runner="$build/tests/integration/ostrel-flood-figures"
echo "| flood | armed as | panel done (s) | console drained it (s) | next frame logged (s) | VmHWM after start-up (MB) | peak VmHWM (MB) |" \
     "VmRSS at end (MB) | log rows | bottom log row | messages dropped by the link | \"Recv Status\" boxes |" \
     "longest UI gap (ms) | acquires afterwards | QUIT |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---|---|"
# kind amount limit-seconds
while read -r kind amount limit; do
  scripts/in-loopback-netns.sh "$runner" "$kind" "$amount" "$limit" 2>/dev/null ||
    echo "| $kind | $amount | run failed (exit $?) |"
done <<'RUNS'
none 0 60
flood-aborts 120000 900
flood-reports 150000 600
flood-keepalives 1000000 600
drip 1 60
RUNS
