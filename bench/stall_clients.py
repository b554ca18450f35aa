#!/usr/bin/env python3
"""Holds slow connections open to a server on 127.0.0.1 for a bounded time.

Half of the connections connect and then say nothing; the other half send the first part of a
request ("GET /?method=test HTTP/1.1\\r\\nHost: x\\r\\n") and never finish it. A connection the server
closes is opened again, so the count stays up for the whole run. Prints "ready N" once every
connection is open, and a summary line when it stops (after --seconds, or on SIGTERM/SIGINT).
"""

import argparse
import selectors
import signal
import socket
import sys
import time

HOST = "127.0.0.1"  # never anything else
PARTIAL_REQUEST = b"GET /?method=test HTTP/1.1\r\nHost: x\r\n"
MAX_SECONDS = 3600.0
MAX_CONNECTIONS = 1000


class Stall:
    def __init__(self, port, idle, partial):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.kinds = ["idle"] * idle + ["partial"] * partial
        self.opened = 0
        self.reopened = 0
        self.failed = 0

    def open(self, kind):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(2.0)
        try:
            s.connect((HOST, self.port))
            if kind == "partial":
                s.sendall(PARTIAL_REQUEST)
        except OSError:
            s.close()
            self.failed += 1
            return False
        s.setblocking(False)
        self.selector.register(s, selectors.EVENT_READ, kind)
        self.opened += 1
        return True

    def run(self, seconds):
        deadline = time.monotonic() + seconds
        try:
            for kind in self.kinds:
                self.open(kind)
            print(f"ready {len(self.selector.get_map())}", flush=True)
            self.hold(deadline)
        except KeyboardInterrupt:
            pass  # asked to stop early
        held = len(self.selector.get_map())
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()
        return held

    def hold(self, deadline):
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            for key, _ in self.selector.select(timeout=min(left, 0.5)):
                sock = key.fileobj
                try:
                    data = sock.recv(4096)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                if data:
                    continue  # an answer to half a request: keep holding the socket
                self.selector.unregister(sock)
                sock.close()
                if time.monotonic() < deadline and self.open(key.data):
                    self.reopened += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--idle", type=int, default=50)
    parser.add_argument("--partial", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=15.0)
    args = parser.parse_args()
    if not 0 < args.port < 65536:
        parser.error("--port out of range")
    if args.idle < 0 or args.partial < 0 or args.idle + args.partial > MAX_CONNECTIONS:
        parser.error(f"--idle and --partial: 0 to {MAX_CONNECTIONS} connections in all")
    if not 0 < args.seconds <= MAX_SECONDS:
        parser.error(f"--seconds: more than 0, at most {MAX_SECONDS:.0f}")

    def stop(_signum, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    stall = Stall(args.port, args.idle, args.partial)
    held = stall.run(args.seconds)
    print(f"stall: opened {stall.opened}, reopened {stall.reopened}, failed {stall.failed}, "
          f"held at the end {held}", file=sys.stderr, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
