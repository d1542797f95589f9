# shellcheck shell=bash
# Sourced by scripts that run the console against the local panel simulator.
# shellcheck disable=SC2034  # SIM_PID and SIM_PORT are for the sourcing script

# sim_start SIMULATOR LOG [ARGS...]: starts the simulator on free loopback
# ports and waits for it; sets SIM_PID, SIM_PORT and SIM_CONTROL_PORT.
sim_start() {
  local simulator=$1 log=$2
  shift 2
  "$simulator" --port 0 --control-port 0 "$@" >"$log" 2>&1 &
  SIM_PID=$!
  local _ line=""
  for _ in $(seq 100); do
    line=$(grep -m1 '^ostrel-panel-sim listening on' "$log" || true)
    [[ -n "$line" ]] && break
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [[ "$line" =~ 127\.0\.0\.1:([0-9]+)\ control\ 127\.0\.0\.1:([0-9]+) ]]; then
    SIM_PORT=${BASH_REMATCH[1]}
    SIM_CONTROL_PORT=${BASH_REMATCH[2]}
    return 0
  fi
  echo "the panel simulator did not come up; its messages are in $log" >&2
  return 1
}

# sim_control COMMAND...: sends control lines to the running simulator; fails unless it answers OK.
sim_control() {
  local answer
  exec 8<>"/dev/tcp/127.0.0.1/$SIM_CONTROL_PORT" || return 1
  printf '%s\n' "$@" quit >&8
  answer=$(timeout 5 head -n 1 <&8 || true)
  exec 8<&-
  [[ "$answer" == OK* ]]
}

# write_panel_file DRIVE_C PORT: the panel file (and start-up register profile)
# that points the console at the simulator on 127.0.0.1, never at a real panel.
write_panel_file() {
  local drive=$1 port=$2
  mkdir -p "$drive/DR_DATA/Calibration_data"
  printf 'C:\\DR_DATA\\Calibration_data\r\n' >"$drive/DR_DATA/calibrationsource.txt"
  {
    printf '[Ostrel_Config]\r\nDR_PANEL_IP=127.0.0.1\r\nDR_PANEL_PORT=%s\r\nDETECTOR_READYTIME=1500\r\n' "$port"
    printf 'GateMode=1342177383\r\nGateTimingValue=10485790\r\nGeteTiming=163840001\r\nReadyTiming=262144200\r\n'
    printf 'ELTiming=-2146827288\r\nChargeTiming=263996\r\nIRCustom=65536000\r\nOption=0\r\n'
  } >"$drive/DR_DATA/Calibration_data/Ostrel.ini"
}

# wait_for_startup_acquisition DRIVE_C: waits (at most 30 s) until the console's
# start-up acquisition has written its dose indicator; returns 1 when it has not.
wait_for_startup_acquisition() {
  local drive=$1 _
  for _ in $(seq 300); do
    [[ -s "$drive/doseindicator.txt" ]] && return 0
    sleep 0.1
  done
  return 1
}
