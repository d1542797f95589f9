#!/usr/bin/env bash
# Takes a screenshot of the console after its start-up acquisition of the
# simulator's phantom, corrected with a calibration set for the simulated panel:
# private Xvfb, simulator and console in a loopback-only namespace.
# Usage: scripts/screenshot.sh [out.png] [seconds to wait] [page]
# where page is acquisition (the default), calibration or setting: the tab the
# shot shows, chosen with a click on it after start-up.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-console.png}")
wait_s="${2:-8}"
page="${3:-acquisition}"
# Centre of each tab in the console window (the template's tab control at its
# dialog-unit place, converted as the console converts it).
case "$page" in
  acquisition) tab_x=555 ;;
  calibration) tab_x=655 ;;
  setting) tab_x=738 ;;
  *) echo "screenshot: unknown page $page (acquisition, calibration or setting)" >&2; exit 2 ;;
esac
tab_y=23
bin="$root/build/default"
[[ -x "$bin/src/app/ostrel-master" && -x "$bin/tools/panel_simulator/ostrel-panel-sim" &&
   -x "$bin/tools/demo_calibration/ostrel-demo-calibration" ]] || {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target ostrel-master ostrel-panel-sim ostrel-demo-calibration
}
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
scripts/prepare-demo.sh "$demo" 7000 "$bin/tools/demo_calibration/ostrel-demo-calibration"
if [[ $(id -u) -eq 0 ]]; then
  scripts/in-loopback-netns.sh scripts/lib/screenshot-session.sh "$bin" "$demo" "$out" "$wait_s" "$page" "$tab_x" "$tab_y" "$root"
else
  scripts/lib/screenshot-session.sh "$bin" "$demo" "$out" "$wait_s" "$page" "$tab_x" "$tab_y" "$root"
fi
echo "screenshot: $out"
