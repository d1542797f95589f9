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
console=$!
pids+=("$console")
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

# The exam road: the local archive with today's worklist beside the simulator, and the console started again so
# that it reads the [Archive] section the archive's script adds to its settings.
kill "$console"
wait "$console" 2>/dev/null || true
ln -s "$XDG_CONFIG_HOME" "$work/config"
archive_port=7104 archive_http_port=7105 commit_port=7106
"$root/scripts/demo-archive.sh" "$work" "$archive_port" "$archive_http_port" "$commit_port" >"$work/archive.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  { exec 4<>"/dev/tcp/127.0.0.1/$archive_port"; } 2>/dev/null && { exec 4<&-; break; }
  sleep 0.1
done
before=$(stamp "$drive/doseindicator.txt"); next_second
"$bin/src/app/ostrel-master" >"$work/console2.log" 2>&1 &
pids+=($!)
await_change "$drive/doseindicator.txt" "$before"
sleep 1.5
window=$(xdotool search --name "^Ostrel Master$" | head -n 1)
xdotool windowmap "$window" windowmove "$window" 0 0
sleep 1
# Today's worklist, the first patient picked, two exposures of her.
click 815 23
click 568 62 3
click 568 108
click 670 62
click 555 23
for _ in 1 2; do
  before=$(stamp "$drive/doseindicator.txt"); next_second
  click 654 374 0.2
  await_change "$drive/doseindicator.txt" "$before"
done
# Both images in the archive, then a moment for their commitment to come back.
instances() {
  exec 5<>"/dev/tcp/127.0.0.1/$archive_http_port" || return 1
  printf 'GET /instances HTTP/1.0\r\n\r\n' >&5
  tr -cd '"' <&5 | wc -c
  exec 5<&-
}
for _ in $(seq 300); do
  [[ $(instances 2>/dev/null || echo 0) -ge 4 ]] && break
  sleep 0.1
done
sleep 3
click 815 23
shoot patient
