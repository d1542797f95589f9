#!/usr/bin/env bash
# Runs a command inside a private network namespace that has only loopback,
# so nothing it starts can reach another host.
set -euo pipefail
if [[ "${OSTREL_IN_NETNS:-}" == 1 ]]; then
  exec "$@"
fi
exec unshare -n env OSTREL_IN_NETNS=1 bash -c 'ip link set lo up && exec "$@"' bash "$@"
