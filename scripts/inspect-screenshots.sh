#!/usr/bin/env bash
# The inspected picture in the operator's guide: the phantom the simulator "sees" at
# fit, at 4 screen pixels per panel pixel over the line pairs, with a narrow window,
# and with a profile across the step wedge (docs/guide/inspect-*.png). The real
# console against the panel simulator on 127.0.0.1, under a private Xvfb, in a
# loopback-only network namespace when run as root; driven with the mouse and keys
# as an operator drives it.
# Usage: scripts/inspect-screenshots.sh [BUILD_FOLDER]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$(realpath -m "${1:-build/default}")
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
out="$root/docs/guide"
mkdir -p "$out"
work=$(mktemp -d /tmp/is.XXXX)
trap 'rm -rf "$work"' EXIT

if [[ $(id -u) -eq 0 ]]; then
  scripts/in-loopback-netns.sh scripts/lib/inspect-session.sh "$root" "$bin" "$work" "$out"
else
  scripts/lib/inspect-session.sh "$root" "$bin" "$work" "$out"
fi
