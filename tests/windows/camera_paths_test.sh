#!/usr/bin/env bash
# The camera pipelines of Strova.dll under Wine, where Media Foundation's
# camera source registers but finds no camera and its H.264 encoder does not
# register at all: the camera preview (into a window) and the camera output
# start, fail in their source and end; the stream-out reports the missing
# encoder with 0; the engine is released cleanly afterwards. Needs the X
# server of the run (scripts/test-windows), as every Wine window does.
# Usage: camera_paths_test.sh <program folder> <engine_host.exe>
set -euo pipefail
source "$(dirname "$0")/windows_road.sh"
fail() { echo "camera paths: $*" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf 'camera\nquit\n' | timeout 120 wine "$2" "$(windows_path "$1/")" "$(free_udp_port)" > "$log" 2>&1 ||
  { cat "$log"; fail "engine_host did not end cleanly"; }
tr -d '\r' < "$log"
result=$(tr -d '\r' < "$log" | sed -n 's/^camera //p')
[[ $result =~ ^play=[01]\ stream=0\ output=[01]$ ]] || fail "unexpected results: $result"
grep -q "One element could not be created. Exiting." "$log" || fail "the missing encoder was not reported"
tr -d '\r' < "$log" | grep -qx released || fail "the engine was not released"
