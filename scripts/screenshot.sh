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
shot='
  export XDG_CONFIG_HOME="$2/config" XDG_DATA_HOME="$2/data"
  source "$8/scripts/lib/xvfb.sh"
  xvfb_start "$2" 1400x900x24 || exit 1
  xvfb=$XVFB_PID
  "$1"/tools/panel_simulator/ostrel-panel-sim --port 7000 --control-port 7001 --unlimited >/dev/null 2>&1 &
  sim=$!
  for _ in $(seq 50); do
    if exec 3<>/dev/tcp/127.0.0.1/7001; then
      printf "scene phantom\nquit\n" >&3
      timeout 2 cat <&3 >/dev/null || true
      exec 3<&-
      break
    fi 2>/dev/null
    sleep 0.1
  done
  "$1"/src/app/ostrel-master &
  console=$!
  sleep "$4"
  for w in $(xdotool search --name "^Ostrel Master$" 2>/dev/null); do xdotool windowmap "$w" windowmove "$w" 0 0 || true; done
  sleep 1
  if [ "$5" != acquisition ]; then
    xdotool mousemove "$6" "$7" click 1
    sleep 1
  fi
  import -window root "$3"
  kill $console $sim $xvfb 2>/dev/null || true
  wait 2>/dev/null || true'
if [[ $(id -u) -eq 0 ]]; then
  scripts/in-loopback-netns.sh bash -c "$shot" bash "$bin" "$demo" "$out" "$wait_s" "$page" "$tab_x" "$tab_y" "$root"
else
  bash -c "$shot" bash "$bin" "$demo" "$out" "$wait_s" "$page" "$tab_x" "$tab_y" "$root"
fi
echo "screenshot: $out"
