#!/usr/bin/env python3
"""Floods a server on 127.0.0.1 with requests of 16 MB bodies that carry no valid token, for a
bounded time, and samples the server's resident memory (VmRSS, VmHWM of --pid) meanwhile.

Each of --clients threads sends one request after another: a form body whose "data" is a JSON array
of 16 MB (a tree of it would take ten times as much), read the reply's status, repeat. Prints the
count of replies per status and the server's memory at the start, at its highest and at the end.
"""

import argparse
import collections
import socket
import threading
import time

HOST = "127.0.0.1"  # never anything else
MAX_SECONDS = 600.0


def memory_kb(pid):
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0])
    return values


def request_bytes(size):
    item = "%7B%22a%22%3A%5B1%2C2%2C%7B%7D%5D%7D%2C"  # {"a":[1,2,{}]}, percent-encoded
    data = "%5B" + item * (size // len(item)) + "1%5D"
    body = ("method=getBasicList&stoken=WRONG&tenantoperatorid=1&ctoken=x&database=db&data=" + data).encode()
    head = (f"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    return head + body


def client(port, payload, until, counts, lock):
    while time.monotonic() < until:
        status = "no reply"
        try:
            with socket.create_connection((HOST, port), timeout=30) as s:
                try:
                    s.sendall(payload)
                except OSError:
                    pass  # refused early: the reply may still be there to read
                reply = s.recv(64)
                if reply.startswith(b"HTTP/1.1 "):
                    status = reply[9:12].decode()
        except OSError as e:
            status = type(e).__name__
        with lock:
            counts[status] += 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--clients", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--mb", type=int, default=16)
    args = parser.parse_args()
    seconds = min(args.seconds, MAX_SECONDS)

    payload = request_bytes(args.mb * 1024 * 1024 - 200)
    counts = collections.Counter()
    lock = threading.Lock()
    start = memory_kb(args.pid)
    until = time.monotonic() + seconds
    threads = [threading.Thread(target=client, args=(args.port, payload, until, counts, lock))
               for _ in range(args.clients)]
    for t in threads:
        t.start()
    highest = start["VmRSS"]
    while any(t.is_alive() for t in threads):
        highest = max(highest, memory_kb(args.pid)["VmRSS"])
        time.sleep(0.05)
    end = memory_kb(args.pid)
    print(f"{args.clients} clients, {args.mb} MB bodies, {seconds:.0f} s: "
          + ", ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
    print(f"server RSS: {start['VmRSS'] // 1024} MB at the start, {highest // 1024} MB at the highest "
          f"sampled (VmHWM {end['VmHWM'] // 1024} MB), {end['VmRSS'] // 1024} MB at the end")


if __name__ == "__main__":
    main()
