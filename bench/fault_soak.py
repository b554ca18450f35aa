#!/usr/bin/env python3
"""A long run of many phones: 100 kept-alive connections ask a mix of methods for 10 minutes
(SOAK_SECONDS) while the server's memory is read every 5 s. Every reply must be an envelope, and the
memory of the last third of the run must not be above that of the second third by more than 10%
and 4 MB (the first third is warming up: handler threads, pooled connections, caches).

Run by bench/fault_soak.sh, which starts the stand-ins and the server. Loopback only.
"""

import argparse
import http.client
import json
import threading
import time
import urllib.parse

HOST = "127.0.0.1"  # never anything else


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--phone", required=True, help="the phone's form fields, url-encoded")
    p.add_argument("--connections", type=int, default=100)
    p.add_argument("--seconds", type=int, default=600)
    args = p.parse_args()
    phone = dict(urllib.parse.parse_qsl(args.phone))

    def form(method, data=None):
        fields = {**phone, "method": method, "database": "torvik_demo"}
        if data is not None:
            fields["data"] = json.dumps(data)
        return urllib.parse.urlencode(fields)

    mix = [
        ("test", form("test")),
        ("getUserList", form("getUserList")),
        ("getBasicList", form("getBasicList", {"basicType": 308, "pageSize": 30})),
        ("getBasicList search", form("getBasicList", {"basicType": 308, "pageSize": 30, "search": "P0"})),
        ("getBasicList clients", form("getBasicList", {"basicType": 301, "pageSize": 30})),
        ("getBasicEdit", form("getBasicEdit", {"basicType": 308, "basicId": "0000100001"})),
        ("queryStockWare", form("queryStockWare", {"pageSize": 30})),
    ]
    counts = {}
    failures = {}
    lock = threading.Lock()
    stop = threading.Event()

    def client(i):
        conn = None
        n = i
        while not stop.is_set():
            name, body = mix[n % len(mix)]
            n += 1
            try:
                if conn is None:
                    conn = http.client.HTTPConnection(HOST, args.port, timeout=30)
                conn.request("POST", "/", body, {"Content-Type": "application/x-www-form-urlencoded"})
                reply = conn.getresponse()
                text = reply.read()
                if name == "test":  # answered in plain text
                    outcome = "ok" if "调用接口成功".encode() in text else "no envelope"
                    detail = text[:80].decode("utf-8", "replace")
                else:
                    envelope = json.loads(text)
                    outcome = "ok" if envelope.get("error_code") == 0 else "refused"
                    detail = envelope.get("msg", "")
            except Exception as e:
                outcome, detail = "no envelope", f"{type(e).__name__}: {e}"
                conn = None
            with lock:
                counts[outcome] = counts.get(outcome, 0) + 1
                if outcome != "ok":
                    failures[(name, detail)] = failures.get((name, detail), 0) + 1

    start_rss = rss_kb(args.pid)
    t0 = time.monotonic()
    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(args.connections)]
    for t in threads:
        t.start()
    samples = []  # (seconds, kB)
    while time.monotonic() - t0 < args.seconds:
        time.sleep(5)
        samples.append((time.monotonic() - t0, rss_kb(args.pid)))
    stop.set()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - t0

    third = args.seconds / 3
    middle = max(kb for s, kb in samples if third <= s < 2 * third)
    last = max(kb for s, kb in samples if s >= 2 * third)
    total = sum(counts.values())
    print(f"requests: {total} in {elapsed:.0f} s ({total / elapsed:.0f}/s), {args.connections} connections: {counts}")
    print(f"server memory: {start_rss / 1024:.1f} MB at the start, {middle / 1024:.1f} MB at most in the second "
          f"third, {last / 1024:.1f} MB at most in the last, {samples[-1][1] / 1024:.1f} MB at the end")
    print("memory every minute (MB): " + " ".join(f"{kb / 1024:.1f}" for s, kb in samples if int(s) % 60 < 5))
    for (name, detail), n in sorted(failures.items(), key=lambda kv: -kv[1])[:8]:
        print(f"  {n} x {name}: {detail}")

    problems = []
    if counts.get("no envelope"):
        problems.append("requests without an envelope")
    if counts.get("refused"):
        problems.append("refusals in a mix of honest requests")
    if last > middle * 1.10 + 4096:
        problems.append("memory grew over the run")
    print("result: " + ("; ".join(problems) if problems else "survived"))
    raise SystemExit(1 if problems else 0)


if __name__ == "__main__":
    main()
