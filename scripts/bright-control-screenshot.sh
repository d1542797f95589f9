#!/usr/bin/env bash
# The console's Calibration page after a Bright Control change, on the phantom the
# simulator "sees": the picture brighter, its light parts saturating at white.
# The real console against the panel simulator on 127.0.0.1, under a private Xvfb,
# in a loopback-only network namespace when run as root; the trackbar is moved
# with the keyboard, as an operator may.
# Usage: scripts/bright-control-screenshot.sh [BUILD_FOLDER] [OUT.png] [STEPS]
#   BUILD_FOLDER  default build/default
#   OUT.png       default docs/guide/bright-control.png
#   STEPS         Page Up presses on Bright Control, 128 each (default 24: +3072)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$(realpath -m "${1:-build/default}")
out=$(realpath -m "${2:-docs/guide/bright-control.png}")
steps="${3:-24}"
targets=(ostrel-master ostrel-panel-sim ostrel-demo-calibration)
if [[ ! -x "$bin/src/app/ostrel-master" || ! -x "$bin/tools/panel_simulator/ostrel-panel-sim" ||
      ! -x "$bin/tools/demo_calibration/ostrel-demo-calibration" ]]; then
  if [[ -n "${1:-}" ]]; then
    cmake --build "$bin" -j 2 --target "${targets[@]}"
  else
    cmake --preset default >/dev/null
    cmake --build --preset default -j 2 --target "${targets[@]}"
  fi
fi
mkdir -p "$(dirname "$out")"
work=$(mktemp -d /tmp/bc.XXXX)
trap 'rm -rf "$work"' EXIT

if [[ $(id -u) -eq 0 ]]; then
  scripts/in-loopback-netns.sh scripts/lib/bright-control-session.sh "$root" "$bin" "$work" "$out" "$steps"
else
  scripts/lib/bright-control-session.sh "$root" "$bin" "$work" "$out" "$steps"
fi
