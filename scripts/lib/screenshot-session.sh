#!/usr/bin/env bash
# The screenshot session of scripts/screenshot.sh, run inside its network namespace.
# Arguments: BUILD DEMO OUT WAIT_SECONDS PAGE TAB_X TAB_Y ROOT
export XDG_CONFIG_HOME="$2/config" XDG_DATA_HOME="$2/data"
# shellcheck source=scripts/lib/xvfb.sh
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
wait 2>/dev/null || true
