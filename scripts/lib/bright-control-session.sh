#!/usr/bin/env bash
# The session of scripts/bright-control-screenshot.sh, run inside its network namespace.
# Arguments: ROOT BUILD WORK OUT STEPS
set -euo pipefail
root=$1 bin=$2 work=$3 out=$4 steps=$5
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
  { echo "bright-control-screenshot: the start-up acquisition did not arrive" >&2; exit 1; }
sleep 1.5
window=$(xdotool search --name "^Ostrel Master$" | head -n 1)
xdotool windowmap "$window" windowmove "$window" 0 0
sleep 1
shoot() {
  import -window "$window" "$work/shot.png"
  convert "$work/shot.png" -strip "$1"
}
# The Calibration tab, then the Bright Control thumb (a click on it moves nothing) and Page Up.
xdotool mousemove --window "$window" 655 23 click 1
sleep 1
shoot "$work/before.png"
xdotool mousemove --window "$window" 789 320 click 1
sleep 0.5
for _ in $(seq "$steps"); do xdotool key Page_Up; sleep 0.1; done
sleep 1.5
shoot "$out"
[[ -z "${KEEP_BEFORE:-}" ]] || cp "$work/before.png" "$KEEP_BEFORE"
echo "bright-control-screenshot: $out"
