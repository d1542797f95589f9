#!/usr/bin/env bash
# Installs what is needed, builds, and starts the console against the local
# panel simulator (127.0.0.1), which shows the phantom. The console and the
# simulator keep their files in build/demo, so nothing in the user's own
# folders is touched. Without a display the console runs under its own Xvfb
# on a free display (see README for screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target ostrel-master ostrel-panel-sim ostrel-demo-calibration

demo="$root/build/demo"
port="${OSTREL_SIM_PORT:-7000}"
control_port="${OSTREL_SIM_CONTROL_PORT:-7001}"
archive_port="${OSTREL_ARCHIVE_PORT:-7104}"
archive_http_port="${OSTREL_ARCHIVE_HTTP_PORT:-7042}"
commit_port="${OSTREL_COMMIT_PORT:-7105}"
scripts/prepare-demo.sh "$demo" "$port" "$root/build/default/tools/demo_calibration/ostrel-demo-calibration"

export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
if [[ -z "${DISPLAY:-}" ]]; then
  # Xvfb picks the first free display itself and writes its number once it accepts clients.
  display_file="$demo/xvfb.display"
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >"$demo/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [[ -s "$display_file" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(tr -dc '0-9' <"$display_file")
  if [[ -z "$number" ]]; then
    echo "run: the X server (Xvfb) did not start; its messages are in $demo/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  echo "run: no display found; the console runs under Xvfb on $DISPLAY" \
       "(it starts minimised: DISPLAY=$DISPLAY xdotool search --name 'Ostrel Master' windowmap;" \
       "screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
fi
if ! xdpyinfo >/dev/null 2>&1; then
  echo "run: cannot open the X display $DISPLAY (not running, or this user may not use it)" >&2
  exit 1
fi

window=()
[[ -n "${OSTREL_SIM_NO_WINDOW:-}" ]] || window=(--window)
bin="$root/build/default"
# Starts the simulator and the local archive, waits for them, sets the phantom scene, then runs the console.
if [[ $(id -u) -eq 0 ]]; then
  # Loopback only: even a wrong panel address cannot leave this machine.
  scripts/in-loopback-netns.sh scripts/lib/run-session.sh "$bin" "$port" "$control_port" "$demo" "$root" "$archive_port" \
    "$archive_http_port" "$commit_port" "${window[@]}"
else
  scripts/lib/run-session.sh "$bin" "$port" "$control_port" "$demo" "$root" "$archive_port" "$archive_http_port" \
    "$commit_port" "${window[@]}"
fi
