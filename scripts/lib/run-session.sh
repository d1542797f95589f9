#!/usr/bin/env bash
# Starts the simulator and the local archive, waits for them, sets the phantom scene, then runs the console
# (scripts/run.sh, inside its network namespace when run as root).
# Arguments: BUILD PORT CONTROL_PORT DEMO ROOT ARCHIVE_PORT ARCHIVE_HTTP_PORT COMMIT_PORT [SIMULATOR ARGUMENTS...]
bin=$1 port=$2 control_port=$3 demo=$4 root=$5 archive_port=$6 archive_http_port=$7 commit_port=$8
shift 8
log="$demo/panel-sim.log"
"$bin"/tools/panel_simulator/ostrel-panel-sim --port "$port" --control-port "$control_port" "$@" >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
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
trap 'kill "$sim" "$archive" 2>/dev/null || true' EXIT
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
"$bin"/src/app/ostrel-master
