#!/usr/bin/env bash
# The installed console's first start of scripts/package-check.sh --install, run inside its network namespace.
# Arguments: ROOT HOME WORK
set -euo pipefail
root=$1 home=$2 work=$3
# shellcheck source=scripts/lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
# shellcheck source=scripts/lib/panel-sim.sh
source "$root/scripts/lib/panel-sim.sh"
pids=()
trap "kill \${pids[*]} 2>/dev/null || true; wait 2>/dev/null || true" EXIT
xvfb_start "$work" 1400x900x24
pids+=("$XVFB_PID")
sim_start ostrel-panel-sim "$work/sim.log" --unlimited
pids+=("$SIM_PID")
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME
drive="$home/.local/share/ostrel-master/drives/C"
write_panel_file "$drive" "$SIM_PORT"
(cd / && exec ostrel-master) >"$work/console.log" 2>&1 &
pids+=($!)
wait_for_startup_acquisition "$drive" || { echo "no acquisition arrived from the simulator" >&2; exit 1; }
echo "package-check: the installed console acquired a frame from the simulator on 127.0.0.1:$SIM_PORT"
