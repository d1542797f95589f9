#!/usr/bin/env bash
# Takes the operator's guide pictures (docs/guide/*.png) from the real console
# running against the panel simulator on 127.0.0.1, under a private Xvfb, in a
# loopback-only network namespace when run as root. Nothing is drawn by hand:
# run this again after a change to the console and the guide follows.
# Usage: scripts/guide-screenshots.sh [BUILD_FOLDER]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$(realpath -m "${1:-build/default}")
targets=(ostrel-master ostrel-panel-sim ostrel-demo-calibration ostrel-master-passwd)
if [[ ! -x "$bin/src/app/ostrel-master" || ! -x "$bin/tools/panel_simulator/ostrel-panel-sim" ||
      ! -x "$bin/tools/demo_calibration/ostrel-demo-calibration" || ! -x "$bin/tools/passwd/ostrel-master-passwd" ]]; then
  if [[ -n "${1:-}" ]]; then
    cmake --build "$bin" -j 2 --target "${targets[@]}"
  else
    cmake --preset default >/dev/null
    cmake --build --preset default -j 2 --target "${targets[@]}"
  fi
fi
out="$root/docs/guide"
mkdir -p "$out"
# A short folder: the home of the run's operator, whose drive C path the log shows.
work=$(mktemp -d /tmp/og.XXXX)
trap 'rm -rf "$work"' EXIT

if [[ $(id -u) -eq 0 ]]; then
  scripts/in-loopback-netns.sh scripts/lib/guide-session.sh "$root" "$bin" "$work" "$out"
else
  scripts/lib/guide-session.sh "$root" "$bin" "$work" "$out"
fi
