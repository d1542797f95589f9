#!/usr/bin/env bash
# Installs what is needed, then builds and runs the whole suite twice: a normal
# build with warnings as errors, and an AddressSanitizer + UBSan build; then the
# threaded tests under ThreadSanitizer (scripts/tsan.sh).
# Every test process runs inside a loopback-only network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
jobs=$(nproc)

for preset in ci asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  scripts/in-loopback-netns.sh ctest --preset "$preset" -j "$jobs"
done

echo "=== tsan: link, event hand-over and simulator tests"
scripts/tsan.sh "$jobs"
