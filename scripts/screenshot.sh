#!/usr/bin/env bash
# Takes a screenshot of the console after its start-up acquisition of the
# simulator's phantom, corrected with a calibration set for the simulated panel:
# private Xvfb, simulator and console in a loopback-only namespace. Usage: scripts/screenshot.sh [out.png] [seconds to wait]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-console.png}")
wait_s="${2:-8}"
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
  export XDG_CONFIG_HOME="$2/config" XDG_DATA_HOME="$2/data" DISPLAY=:97
  Xvfb :97 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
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
  import -window root "$3"
  kill $console $sim $xvfb 2>/dev/null || true
  wait 2>/dev/null || true'
if [[ $(id -u) -eq 0 ]]; then
  scripts/in-loopback-netns.sh bash -c "$shot" bash "$bin" "$demo" "$out" "$wait_s"
else
  bash -c "$shot" bash "$bin" "$demo" "$out" "$wait_s"
fi
echo "screenshot: $out"
