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

for preset in ci asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [[ "$preset" == ci ]]; then
    # The naming and braces check parses every translation unit again (minutes on two cores): it runs beside
    # the ci tests, which spend much of their time waiting on sockets and child processes.
    echo "=== ci: naming and braces check, beside the tests"
    style_log=$(mktemp)
    scripts/check-style.sh cpp build/ci >"$style_log" 2>&1 &
    style_pid=$!
  fi
  echo "=== ${preset}: tests"
  tests_passed=true
  scripts/in-loopback-netns.sh ctest --preset "$preset" -j "$jobs" || tests_passed=false
  if [[ "$preset" == ci ]]; then
    style_passed=true
    wait "$style_pid" || style_passed=false
    cat "$style_log"
    rm -f "$style_log"
    if [[ "$style_passed" != true ]]; then
      echo "test: the naming and braces check failed (scripts/check-style.sh cpp)" >&2
      exit 1
    fi
  fi
  if [[ "$tests_passed" != true ]]; then
    exit 1
  fi
  if [[ "$preset" == ci ]]; then
    echo "=== ci: Debian packages"
    scripts/package-check.sh build/ci
  fi
done
