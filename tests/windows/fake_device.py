#!/usr/bin/env python3
"""A camera device on loopback for the client's end-to-end test under Wine.

Announces itself to 127.0.0.1:51033 every 300 ms, serves the control port
127.0.0.1:51034 and, for each login, writes the login line as received (its
repr) to the log and answers with the next reply given. After an "OK=WxH"
reply it sends RTP/H.264 of a flat colour at that size to 127.0.0.1:51035
(GStreamer's x264enc) until the client closes the connection.
Runs until killed; sends only to loopback.
"""
import argparse
import socket
import subprocess
import threading
import time


def announce(name):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
        while True:
            udp.sendto(f"{name} (127.0.0.1)".encode(), ("127.0.0.1", 51033))
            time.sleep(0.3)


def sender(colour, width, height):
    return subprocess.Popen(
        ["gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "pattern=solid-color",
         f"foreground-color={colour}", "!", f"video/x-raw,width={width},height={height},framerate=30/1,format=I420",
         "!", "x264enc", "tune=zerolatency", "speed-preset=ultrafast", "key-int-max=15", "!",
         "rtph264pay", "pt=96", "config-interval=-1", "!", "udpsink", "host=127.0.0.1", "port=51035"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def serve(connection, reply, colour, log):
    with connection:
        line = b""
        while not line.endswith(b"\n"):
            chunk = connection.recv(1)
            if not chunk:
                return
            line += chunk
        with open(log, "a") as out:
            out.write(repr(line) + "\n")
        connection.sendall(reply.encode() + b"\n")
        video = None
        if reply.startswith("OK="):
            width, height = reply[3:].split("x")
            video = sender(colour, width, height)
        try:
            while connection.recv(4096):
                pass
        except OSError:
            pass
        if video:
            video.terminate()
            video.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--colour", default="0xffc83c28")
    parser.add_argument("replies", nargs="+", help="one reply line per login, in order")
    args = parser.parse_args()
    threading.Thread(target=announce, args=(args.name,), daemon=True).start()
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", 51034))
        server.listen()
        for reply in args.replies:
            connection, _ = server.accept()
            threading.Thread(target=serve, args=(connection, reply, args.colour, args.log), daemon=True).start()
        while True:
            time.sleep(1)


if __name__ == "__main__":
    main()
