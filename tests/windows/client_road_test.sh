#!/usr/bin/env bash
# The client under Wine on a private X server, with a fake device on
# loopback (fake_device.py): its skinned window appears, a PIN typed with
# xdotool arrives as the exact login line, "OK=320x240" fills the Windows
# frame queue with frames of the sent colour (read back by queue_check.exe),
# the preview draws into the window or says that it cannot, the hang-up
# picture ends the output, a refusal returns to the login panel at 460 x 360,
# and the close picture ends the program cleanly. Screenshots stay in
# <test folder>/client_road/. The whole screen is the X server's: one such
# test at a time.
# Usage: client_road_test.sh <program folder> <queue_check.exe> <scripts folder> <test folder>
set -euo pipefail
here=$(dirname "$0")
source "$here/windows_road.sh"
source "$3/x11-helpers.sh"
folder=$1 check_exe=$2
out=$4/client_road
rm -rf "$out"
mkdir -p "$out"
fail() { echo "client road: $*" >&2; exit 1; }
colour=0xffc83c28
read -r y u v < <(nv12_of_colour $colour)

xvfb_pid="" device="" client="" check=""
cleanup() {
  for pid in $check $client $device $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
# The X server of the run (scripts/test-windows starts one before Wine's own
# services), else one of its own.
[ -n "${DISPLAY:-}" ] || start_xvfb "$out"
python3 "$here/fake_device.py" --name "Wine Test Device" --log "$out/logins.txt" --colour $colour \
  OK=320x240 "ERR=wrong pin" > "$out/device.log" 2>&1 &
device=$!
(cd "$folder" && exec wine ./vantrel.exe) > "$out/client.log" 2>&1 &
client=$!
window=""
for _ in $(seq 6); do window=$(wait_for_window Vantrel) && break; done
[ -n "$window" ] || fail "the client window did not appear"
sleep 2  # the first announcement picks the device
! find_message_box Vantrel > /dev/null || fail "the client says that its engine is not loaded"
import -display "$DISPLAY" -window root "$out/login.png"

login() {  # types the PIN into the first box and presses Enter, as a user would
  xdotool mousemove --window "$window" 181 211 click 1
  sleep 0.5
  for digit in 1 2 3 4; do xdotool type --delay 80 "$digit"; sleep 0.2; done
  sleep 0.3
  xdotool key Return
}
logins() { [ -f "$out/logins.txt" ] && wc -l < "$out/logins.txt" || echo 0; }
wait_logins() {
  for _ in $(seq 100); do [ "$(logins)" -ge "$1" ] && return 0; sleep 0.1; done
  fail "login $1 did not reach the device"
}

login
wait_logins 1
grep -qE "^b'name=KXD-[0-9]{0,6}&pass=1234\\\\r\\\\n'\$" "$out/logins.txt" ||
  fail "unexpected login line: $(head -n1 "$out/logins.txt")"
echo "login line: $(head -n1 "$out/logins.txt")"

wine "$check_exe" 320 240 "$y" "$u" "$v" 4 30 60 > "$out/queue.txt" 2>&1 &
check=$!
for _ in $(seq 600); do grep -q "frames of" "$out/queue.txt" && break; kill -0 $check 2>/dev/null || break; sleep 0.1; done
cat "$out/queue.txt"
grep -q "frames of" "$out/queue.txt" || fail "no frames of the sent colour in the Windows frame queue"
sleep 1
import -display "$DISPLAY" -window root "$out/connected.png"
read -r width height < <(xdotool getwindowgeometry --shell "$window" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd' ')
# glimagesink draws through Wine's WGL into a child window of the preview
# panel that Wine keeps off-screen (redirected with XComposite), so a
# screenshot of the screen does not hold it: the window itself is read.
preview_drawn() {
  local id pixel r g b
  for id in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) (has no name).* \([0-9]\{3,\}\)x\([0-9]\{3,\}\)+.*/\1/p'); do
    pixel=$(import -window "$id" "$out/candidate.png" 2>/dev/null &&
            convert "$out/candidate.png" -gravity center -crop 1x1+0+0 +repage \
              -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:) || continue
    read -r r g b <<< "$pixel"
    if [ $((r > 170 && g < 100 && b < 80)) = 1 ]; then
      mv "$out/candidate.png" "$out/preview.png"
      echo "preview: glimagesink draws the sent colour (rgb $pixel) into X window $id"
      return 0
    fi
  done
  return 1
}
preview_drawn || fail "the preview does not draw"

# Hang up with the hang-up picture (top right of the connected panel).
xdotool mousemove --window "$window" $((width - 460 + 424)) 90 click 1
wait $check || fail "the queue was not closed after the hang-up: $(cat "$out/queue.txt")"
check=""
sleep 1

login  # the device refuses this one
wait_logins 2
sleep 1
import -display "$DISPLAY" -window root "$out/refused.png"
size=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd'x')
[ "$size" = 460x360 ] || fail "after the refusal the window is $size, not 460x360"

# Close with the close picture.
xdotool mousemove --window "$window" 429 27 click 1
for _ in $(seq 100); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
wait "$client" || fail "the client did not end cleanly"
client=""
echo "client road: window, login, frames, hang-up, refusal and close under Wine; screenshots in $out"
