#!/usr/bin/env bash
# The session of scripts/guide-screenshots.sh, run inside its network namespace.
# Arguments: ROOT BUILD WORK OUT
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

# A new operator: empty home, the console makes its settings and drive C itself;
# only the panel file (pointing at the simulator) and a calibration set are laid down first.
export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share"
drive="$XDG_DATA_HOME/ostrel-master/drives/C"
write_panel_file "$drive" "$SIM_PORT"
"$bin/tools/demo_calibration/ostrel-demo-calibration" "$drive" >/dev/null 2>&1
# An administrator password of this run only, set as a site would set it.
password=$(head -c 18 /dev/urandom | base64 | tr -dc A-Za-z0-9)
printf "%s\n" "$password" | "$bin/tools/passwd/ostrel-master-passwd" --stdin >/dev/null

"$bin/src/app/ostrel-master" >"$work/console.log" 2>&1 &
pids+=($!)
# The start-up acquisition is done when its dose indicator is written.
wait_for_startup_acquisition "$drive" ||
  { echo "guide-screenshots: the start-up acquisition did not arrive" >&2; exit 1; }
sleep 1.5
window=$(xdotool search --name "^Ostrel Master$" | head -n 1)
xdotool windowmap "$window" windowmove "$window" 0 0
sleep 1
# Without the time stamps ImageMagick writes, an unchanged screen gives an unchanged file.
shoot() {
  import -window "${2:-$window}" "$work/shot.png"
  convert "$work/shot.png" -strip "$out/$1.png"
  echo "guide-screenshots: $out/$1.png"
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-1}"; }
stamp() { stat -c %Y.%Z.%s "$1" 2>/dev/null || echo none; }
# Waits up to 20 s until the file differs from the stamp taken before.
await_change() {
  local file=$1 before=$2 _
  for _ in $(seq 200); do
    [[ $(stamp "$file") != "$before" ]] && { sleep 1; return 0; }
    sleep 0.1
  done
  echo "guide-screenshots: $file was not written" >&2
  ls -l --time-style=+%s "$(dirname "$file")" >&2
  import -window root /tmp/guide-screenshots-failed.png && echo "the screen is in /tmp/guide-screenshots-failed.png" >&2
  return 1
}
# Modification times have one-second steps: leave the second in which the file was last written.
next_second() { sleep 1.1; }

# Start-up: the log scrolled to its first line, which names drive C.
xdotool mousemove --window "$window" 240 560
for _ in 1 2 3 4 5; do xdotool click 5; done
sleep 0.5
shoot startup
for _ in 1 2 3 4 5; do xdotool click 4; done

# Administrator mode shows the register fields of the Setting page.
click 867 555 2
login=$(xdotool search --name "^Ostrel Master - Login$" | head -n 1)
xdotool mousemove --window "$login" 243 31 click 1 type admin
xdotool mousemove --window "$login" 243 51 click 1 type --delay 20 "$password"
shoot login "$login"
xdotool key Return
sleep 1
click 738 23
shoot setting

# Calibration: a dark frame, bright frames of the open beam at two doses, then the bad pixel map.
calibration="$drive/DR_DATA/Calibration_data"
click 655 23
before=$(stamp "$calibration/DARK.raw"); next_second
click 608 127 0.2
await_change "$calibration/DARK.raw" "$before"
sim_control "scene flat"
list=$(find "$calibration" -maxdepth 1 -iname bright_list.txt | head -n 1)
for dose in 4500 9500; do
  sim_control "dose $dose"
  before=$(stamp "$list"); next_second
  click 608 82 0.2
  await_change "$list" "$before"
done
before=$(stamp "$calibration/BPM.raw"); next_second
click 856 250 0.2
await_change "$calibration/BPM.raw" "$before"
shoot calibration

# Acquisition of the phantom, corrected with the new calibration.
sim_control "scene phantom" "dose 8000"
click 555 23
before=$(stamp "$drive/doseindicator.txt"); next_second
click 654 374 0.2
await_change "$drive/doseindicator.txt" "$before"
shoot acquisition
