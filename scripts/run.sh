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
# Starts the simulator, waits for its control channel, sets the phantom scene, then runs the console.
launch='
  bin=$1 port=$2 control_port=$3 demo=$4 root=$5 archive_port=$6 archive_http_port=$7 commit_port=$8
  shift 8
  log="$demo/panel-sim.log"
  "$bin"/tools/panel_simulator/ostrel-panel-sim --port "$port" --control-port "$control_port" "$@" >"$log" 2>&1 &
  sim=$!
  trap "kill $sim 2>/dev/null || true" EXIT
  answer=""
  for _ in $(seq 100); do
    kill -0 "$sim" 2>/dev/null || break
    if { exec 3<>"/dev/tcp/127.0.0.1/$control_port"; } 2>/dev/null; then
      printf "scene phantom\nquit\n" >&3
      answer=$(timeout 2 head -n 1 <&3 || true)
      exec 3<&-
      break
    fi
    sleep 0.1
  done
  if [[ "$answer" != OK* ]]; then
    echo "run: the panel simulator did not come up on 127.0.0.1:$port; its messages are in $log" >&2
    exit 1
  fi
  echo "run: panel simulator on 127.0.0.1:$port showing the phantom (log: $log)"
  # The local archive and worklist server (Orthanc) for the exam road.
  "$root"/scripts/demo-archive.sh "$demo" "$archive_port" "$archive_http_port" "$commit_port" &
  archive=$!
  trap "kill $sim $archive 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    { exec 4<>"/dev/tcp/127.0.0.1/$archive_port"; } 2>/dev/null && { exec 4<&-; break; }
    kill -0 "$archive" 2>/dev/null || break
    sleep 0.1
  done
  echo "run: archive ARCHIVE@127.0.0.1:$archive_port with three patients scheduled today" \
       "(web view http://127.0.0.1:$archive_http_port/, log: $demo/orthanc/orthanc.log;" \
       "ostrel-cli worklist --server ARCHIVE@127.0.0.1:$archive_port)"
  if [[ "${OSTREL_IN_NETNS:-}" == 1 ]]; then
    # Other shells do not see the loopback of this namespace: they enter it through the simulator process.
    echo "run: the console and the simulator run in a loopback-only network namespace; from another root shell" \
         "the simulator control port $control_port is reached inside it with"
    printf "  nsenter --net=/proc/%s/ns/net bash -c \"exec 3<>/dev/tcp/127.0.0.1/%s; echo stats >&3; echo quit >&3; cat <&3\"\n" \
           "$sim" "$control_port"
    printf "  (a shell inside it: nsenter --net=/proc/%s/ns/net bash)\n" "$sim"
  fi
  "$bin"/src/app/ostrel-master'
if [[ $(id -u) -eq 0 ]]; then
  # Loopback only: even a wrong panel address cannot leave this machine.
  scripts/in-loopback-netns.sh bash -c "$launch" bash "$bin" "$port" "$control_port" "$demo" "$root" "$archive_port" "$archive_http_port" \
    "$commit_port" "${window[@]}"
else
  bash -c "$launch" bash "$bin" "$port" "$control_port" "$demo" "$root" "$archive_port" "$archive_http_port" \
    "$commit_port" "${window[@]}"
fi
