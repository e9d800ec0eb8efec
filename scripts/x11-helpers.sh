# Helpers for scripts that drive the client's real window on a private X
# server; sourced, not run.

# start_xvfb FOLDER: starts Xvfb on a display number it picks itself, writes
# its log into FOLDER, exports DISPLAY and sets xvfb_pid (the caller stops it).
start_xvfb() {
  local folder=$1
  rm -f "$folder/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$folder/display" > "$folder/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$folder/display" ] && break; sleep 0.1; done
  [ -s "$folder/display" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=:$(head -n1 "$folder/display")
}

# find_window TITLE: prints a shown window whose title is exactly TITLE
# (xdotool matches without regard to case, so each hit is compared again).
find_window() {
  local window
  # A search that meets a window in the middle of being made can hang: bounded.
  for window in $(timeout 2 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
    [ "$(timeout 2 xdotool getwindowname "$window" 2>/dev/null)" = "$1" ] && { echo "$window"; return 0; }
  done
  return 1
}

# find_message_box TITLE: prints a shown window titled exactly TITLE that is
# smaller than the client's window (460 x 360), such as the client's message
# box, which shares its title "Vantrel".
find_message_box() {
  local window width height WIDTH HEIGHT
  for window in $(timeout 2 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
    [ "$(timeout 2 xdotool getwindowname "$window" 2>/dev/null)" = "$1" ] || continue
    eval "$(timeout 2 xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
    width=${WIDTH:-0} height=${HEIGHT:-0}
    [ "$width" -lt 460 ] || [ "$height" -lt 360 ] && { echo "$window"; return 0; }
  done
  return 1
}

# wait_for FINDER TITLE: FINDER (find_window, find_message_box) TITLE,
# waiting up to ten seconds.
wait_for() {
  for _ in $(seq 50); do
    "$1" "$2" && return 0
    sleep 0.2
  done
  return 1
}
wait_for_window() { wait_for find_window "$1"; }
wait_for_message_box() { wait_for find_message_box "$1"; }
