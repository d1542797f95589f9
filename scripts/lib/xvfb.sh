# shellcheck shell=bash
# Sourced by scripts that need a private X server.
# xvfb_start LOG_FOLDER [GEOMETRY]: starts Xvfb on the first free display,
# exports DISPLAY and sets XVFB_PID; returns 1 (and says so) when it does not
# come up. The caller stops it: kill "$XVFB_PID".
xvfb_start() {
  local folder=$1 geometry=${2:-1400x900x24}
  local display_file="$folder/xvfb.display"
  : >"$display_file"
  # Xvfb picks the display itself and writes its number once it accepts clients.
  Xvfb -displayfd 9 -screen 0 "$geometry" -nolisten tcp 9>"$display_file" >"$folder/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local _
  for _ in $(seq 100); do
    [[ -s "$display_file" ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number=$(tr -dc 0-9 <"$display_file")
  if [[ -z "$number" ]]; then
    echo "the X server (Xvfb) did not start; its messages are in $folder/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
