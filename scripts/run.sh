#!/usr/bin/env bash
# Installs what is needed, builds, and starts the console against the local
# panel simulator (127.0.0.1). The console and the simulator keep their files
# in build/demo, so nothing in the user's own folders is touched.
# Without a display the console runs under Xvfb (see README for screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target ostrel-master ostrel-panel-sim ostrel-demo-calibration

demo="$root/build/demo"
port="${OSTREL_SIM_PORT:-7000}"
control_port="${OSTREL_SIM_CONTROL_PORT:-7001}"
scripts/prepare-demo.sh "$demo" "$port" "$root/build/default/tools/demo_calibration/ostrel-demo-calibration"

export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
if [[ -z "${DISPLAY:-}" ]]; then
  echo "run: no display found; starting the console under Xvfb on :${OSTREL_XVFB_DISPLAY:-99}" \
       "(take a screenshot with: DISPLAY=:${OSTREL_XVFB_DISPLAY:-99} import -window root shot.png)"
  Xvfb ":${OSTREL_XVFB_DISPLAY:-99}" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=":${OSTREL_XVFB_DISPLAY:-99}"
  sleep 1
fi

window=()
[[ -n "${OSTREL_SIM_NO_WINDOW:-}" ]] || window=(--window)
bin="$root/build/default"
launch='
  "$1"/tools/panel_simulator/ostrel-panel-sim --port "$2" --control-port "$3" "${@:5}" &
  sim=$!
  trap "kill $sim 2>/dev/null || true" EXIT
  sleep 0.5
  "$1"/src/app/ostrel-master
  status=$?
  exit $status'
if [[ $(id -u) -eq 0 ]]; then
  # Loopback only: even a wrong panel address cannot leave this machine.
  scripts/in-loopback-netns.sh bash -c "$launch" bash "$bin" "$port" "$control_port" "$demo" "${window[@]}"
else
  bash -c "$launch" bash "$bin" "$port" "$control_port" "$demo" "${window[@]}"
fi
