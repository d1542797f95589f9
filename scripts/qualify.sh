#!/usr/bin/env bash
# Builds the qualification harness and what it starts, then runs it against the
# simulated panel on 127.0.0.1 inside a loopback-only network namespace (when
# run as root) and writes its figures into docs/qualification.md.
# Extra arguments go to ostrel-qualify (see ostrel-qualify --help).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build build/default -j2 --target ostrel-qualify ostrel-panel-sim ostrel-demo-calibration
harness=build/default/tools/qualification/ostrel-qualify
if [[ $(id -u) == 0 ]]; then
  exec scripts/in-loopback-netns.sh "$harness" --report docs/qualification.md "$@"
fi
echo "qualify: not root: no network namespace and no tmpfs; the disk-full row is skipped" >&2
exec "$harness" --report docs/qualification.md "$@"
