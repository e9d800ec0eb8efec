# Helpers of the end-to-end tests under Wine; sourced, not run. Expects
# WINEPREFIX set (scripts/test-windows) and the Linux GStreamer tools.

# free_udp_port: a UDP port of 127.0.0.1 that nothing holds now.
free_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nv12_of_colour ARGB: the Y, U and V values a flat frame of that colour has
# after GStreamer's RGB-to-I420 conversion, as the sender makes it.
nv12_of_colour() {
  local file
  file=$(mktemp)
  gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=solid-color foreground-color="$1" \
    ! video/x-raw,width=16,height=16,format=I420 ! filesink location="$file"
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[0], d[256], d[320])' "$file"
  rm -f "$file"
}

# start_sender ARGB WIDTH HEIGHT PORT: RTP/H.264 (payload 96) of a flat
# colour to 127.0.0.1:PORT in the background; sets sender_pid.
start_sender() {
  gst-launch-1.0 -q videotestsrc is-live=true pattern=solid-color foreground-color="$1" \
    ! video/x-raw,width="$2",height="$3",framerate=30/1,format=I420 \
    ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 \
    ! rtph264pay pt=96 config-interval=-1 ! udpsink host=127.0.0.1 port="$4" > /dev/null 2>&1 &
  sender_pid=$!
}

stop_sender() {
  if [ -n "${sender_pid:-}" ]; then
    kill "$sender_pid" 2>/dev/null || true
    wait "$sender_pid" 2>/dev/null || true
  fi
  sender_pid=""
}

# windows_path PATH: the path as Windows programs under Wine name it.
windows_path() { winepath -w "$1" 2>/dev/null; }
