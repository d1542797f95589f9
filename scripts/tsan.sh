#!/usr/bin/env bash
# Builds the tests that run real threads through the link library and the
# event hand-over and the frame worker with ThreadSanitizer (the `tsan` preset) and runs them in a
# loopback-only namespace; the first report fails the run. The link's
# single-threaded session tests are left out: they cannot race, and with the
# sanitizer their whole-frame loops take minutes.
# Usage: scripts/tsan.sh [jobs]   (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-2}
targets=(
  test_detector_link_client
  test_events_event_bridge
  test_events_frame_worker
  test_events_quit_live
  test_integration_console
  test_integration_hand_over
  ostrel-panel-sim
)
tests='^(test_detector_link_client|test_events_(event_bridge|frame_worker|quit_live)|test_integration_(console|hand_over))$'

start=$(date +%s)
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target "${targets[@]}"
built=$(date +%s)
scripts/in-loopback-netns.sh ctest --preset tsan -j "$jobs" -R "$tests"
end=$(date +%s)
echo "tsan: build $((built - start)) s, tests $((end - built)) s"
