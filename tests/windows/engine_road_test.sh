#!/usr/bin/env bash
# The engine road under Wine: RTP/H.264 sent from the Linux side on loopback
# into Strova.dll held by a Windows process (engine_host.exe, through the
# client's engine binding, from the complete program folder); a second
# Windows process (queue_check.exe) reads NV12 frames of the sent colour and
# size back from the frame queue, holding it open until the output is ended
# and the queue says closed. Then all again at another size and colour.
# First, a video port held by another program gives 0 and says so.
# Usage: engine_road_test.sh <program folder> <engine_host.exe> <queue_check.exe>
set -euo pipefail
source "$(dirname "$0")/windows_road.sh"
folder=$1 host_exe=$2 check_exe=$3
fail() { echo "engine road: $*" >&2; exit 1; }

port=$(free_udp_port)
work=$(mktemp -d)
trap 'stop_sender; [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null; rm -rf "$work"; true' EXIT
coproc HOST { wine "$host_exe" "$(windows_path "$folder/")" "$port" 2>&1; }
ask() {  # ask COMMAND ANSWER: sends COMMAND (none when empty), waits for the line ANSWER
  [ -z "$1" ] || echo "$1" >&"${HOST[1]}"
  local line
  while read -r -t 60 -u "${HOST[0]}" line; do
    line=${line%$'\r'}
    echo "engine_host: $line"
    [[ $line == "$2"* ]] && { answer=${line#"$2"}; answer=${answer# }; return 0; }
  done
  fail "engine_host did not answer \"$1\""
}
ask "" loaded

round() {  # round ARGB WIDTH HEIGHT
  read -r y u v < <(nv12_of_colour "$1")
  start_sender "$1" "$2" "$3" "$port"
  ask "start $2 $3" started
  [ "$answer" = 1 ] || fail "strova_startoutput gave $answer"
  local seen=$work/check-$2.txt
  wine "$check_exe" "$2" "$3" "$y" "$u" "$v" 4 30 60 > "$seen" &
  local check=$!
  for _ in $(seq 600); do grep -q "frames of" "$seen" && break; kill -0 $check 2>/dev/null || break; sleep 0.1; done
  cat "$seen"
  grep -q "frames of" "$seen" || fail "no frames of $2x$3 in colour $1 ($y $u $v)"
  ask end ended
  [ "$answer" = 1 ] || fail "strova_endoutput gave $answer"
  wait $check || fail "the frames were not right, or the queue was not closed after strova_endoutput"
  stop_sender
}
# A video port that another program holds: nothing is made, and it says so.
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", int(sys.argv[1]))); print("held", flush=True); time.sleep(30)' \
  "$port" > "$work/holder.txt" &
holder=$!
for _ in $(seq 50); do grep -q held "$work/holder.txt" && break; sleep 0.1; done
ask "start 320 240" "video port $port is in use by another program"
ask "" started
[ "$answer" = 0 ] || fail "strova_startoutput gave $answer on a port another program holds"
kill $holder
wait $holder 2>/dev/null || true

round 0xffc83c28 320 240
round 0xff3070e0 640 360
ask quit released
wait "$HOST_PID" || fail "engine_host did not end cleanly"
HOST_PID=""
echo "engine road: 2 rounds of frames read back from the Windows frame queue"
