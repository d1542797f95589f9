#!/usr/bin/env bash
# Installs what is needed, checks format and style, then builds and runs the whole suite twice: a normal build
# with warnings as errors (and the Debian packages made from it checked), and an AddressSanitizer + UBSan build.
# Every test process runs inside a loopback-only network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/check-style.sh shell
jobs=$(nproc)

# The naming and braces check parses every translation unit again (minutes on two cores). The tests spend much of
# their time waiting on sockets and child processes, so the check runs in two halves, each beside one build's
# tests: together they cover every folder, as one run does.
declare -A style_folders=([ci]="src bench fuzz" [asan]="tools tests")
start_style() {
  echo "=== naming and braces check over ${style_folders[$1]}, beside the $1 tests"
  style_log=$(mktemp)
  OSTREL_STYLE_FOLDERS="${style_folders[$1]}" scripts/check-style.sh cpp build/ci >"$style_log" 2>&1 &
  style_pid=$!
}
finish_style() {
  local passed=true
  wait "$style_pid" || passed=false
  cat "$style_log"
  rm -f "$style_log"
  if [[ "$passed" != true ]]; then
    echo "test: the naming and braces check failed (scripts/check-style.sh cpp)" >&2
    exit 1
  fi
}

for preset in ci asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  start_style "$preset"
  echo "=== ${preset}: tests"
  tests_passed=true
  scripts/in-loopback-netns.sh ctest --preset "$preset" -j "$jobs" || tests_passed=false
  finish_style
  if [[ "$tests_passed" != true ]]; then
    exit 1
  fi
  if [[ "$preset" == ci ]]; then
    echo "=== ci: Debian packages"
    scripts/package-check.sh build/ci
  fi
done
