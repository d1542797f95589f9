#!/usr/bin/env bash
# What scripts/inspect-screenshots.sh runs inside its network namespace: the console against the simulator under a
# private Xvfb, driven with the mouse and keys, and the four inspected pictures shot.
# Usage: scripts/lib/inspect-session.sh ROOT BIN WORK OUT
set -euo pipefail
root=$1 bin=$2 work=$3 out=$4
# shellcheck source=scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
# shellcheck source=scripts/lib/panel-sim.sh
source "$root/scripts/lib/panel-sim.sh"
pids=()
trap "kill \${pids[*]} 2>/dev/null || true; wait 2>/dev/null || true" EXIT
xvfb_start "$work" 1400x900x24
pids+=("$XVFB_PID")
sim_start "$bin/tools/panel_simulator/ostrel-panel-sim" "$work/sim.log" --unlimited
pids+=("$SIM_PID")
sim_control "scene phantom"

export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share"
drive="$XDG_DATA_HOME/ostrel-master/drives/C"
write_panel_file "$drive" "$SIM_PORT"
"$bin/tools/demo_calibration/ostrel-demo-calibration" "$drive" >/dev/null 2>&1

"$bin/src/app/ostrel-master" >"$work/console.log" 2>&1 &
pids+=($!)
wait_for_startup_acquisition "$drive" ||
  { echo "inspect-screenshots: the start-up acquisition did not arrive" >&2; exit 1; }
sleep 1.5
window=$(xdotool search --name "^Ostrel Master$" | head -n 1)
xdotool windowmap "$window" windowmove "$window" 0 0
sleep 1

# The image control and the readout box below it, in window pixels.
left=${IMAGE_LEFT:-7} top=${IMAGE_TOP:-7} width=${IMAGE_WIDTH:-490} height=${IMAGE_HEIGHT:-450}
crop="$((width + 2))x$((height + 30))+$((left - 1))+$((top - 1))"
shoot() {
  import -window "$window" "$work/shot.png"
  convert "$work/shot.png" -crop "$crop" +repage -strip "$out/$1.png"
  echo "inspect-screenshots: $out/$1.png"
}
# A panel pixel (column, row) at fit, in window pixels: the shown square is columns and rows 36 .. 3071.
at_x() { echo $((left + ($1 - 36) * width / 3036)); }
at_y() { echo $((top + ($1 - 36) * height / 3036)); }
move() { xdotool mousemove --window "$window" "$1" "$2"; sleep 0.3; }

# Focus on the image (a click without a drag moves nothing), then the picture as it has always been.
move "$(at_x 1536)" "$(at_y 1536)"
xdotool click 1
sleep 0.5
shoot inspect-fit

# The finest line pairs (2 to 8 pixels wide, rows 860 .. 1160): one to one under the pointer, then
# six wheel notches up to 4 screen pixels per panel pixel.
move "$(at_x 1880)" "$(at_y 1010)"
xdotool key 1
for _ in 1 2 3 4 5 6; do xdotool click 4; sleep 0.15; done
sleep 0.5
shoot inspect-line-pairs-4x

# Back to fit with a double click; the window from the percentiles (P), then narrowed by a
# right drag to the left and its centre moved down to the values of the body (a drag upwards).
xdotool click --repeat 2 --delay 80 1
sleep 0.5
xdotool key p
sleep 0.5
move 300 300
xdotool mousedown 3
for step in 1 2 3 4 5 6 7 8 9 10; do move $((300 - 22 * step)) $((300 - 5 * step)); done
xdotool mouseup 3
sleep 0.5
shoot inspect-narrow-window

# The ordinary picture again (R), and a profile across the eight steps of the wedge (rows 170 .. 450,
# columns 736 .. 2336) with Ctrl and a drag.
xdotool key r
move "$(at_x 640)" "$(at_y 310)"
xdotool keydown ctrl mousedown 1
for column in 900 1200 1500 1800 2100 2430; do move "$(at_x "$column")" "$(at_y 310)"; done
xdotool mouseup 1 keyup ctrl
sleep 0.5
shoot inspect-wedge-profile