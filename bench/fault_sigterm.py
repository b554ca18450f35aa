#!/usr/bin/env python3
"""SIGTERM while phones save bills: 8 phones save sale drafts of 20 lines without pause, and the server
is sent SIGTERM in the middle. The server must end within its timeouts with exit status 0; every
request begun must be answered with an envelope, refused with 503 (begun while stopping) or not
connected at all (after the listener closed); every bill a phone was told was saved must be in the
database with its 20 lines, and no bill may be there with some of its lines.

Run by bench/fault_sigterm.sh, which starts the stand-ins and the server. Loopback only.
"""

import argparse
import json
import os
import signal
import subprocess
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

HOST = "127.0.0.1"  # never anything else
LINES = 20


def post(port, fields, timeout=30):
    body = urllib.parse.urlencode(fields).encode()
    try:
        with urllib.request.urlopen(f"http://{HOST}:{port}/", body, timeout=timeout) as reply:
            text = reply.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return f"HTTP {e.code}", None
    except (ConnectionRefusedError, urllib.error.URLError) as e:
        reason = getattr(e, "reason", e)
        if isinstance(reason, ConnectionRefusedError):
            return "not connected", None
        return "no reply", f"{type(reason).__name__}: {reason}"
    except Exception as e:  # the connection broke after the request went
        return "no reply", f"{type(e).__name__}: {e}"
    try:
        envelope = json.loads(text)
    except ValueError:
        return "not an envelope", text[:80]
    if envelope.get("error_code") == 0:
        return "saved", envelope["result"]["billid"]
    return "refused", envelope.get("msg", "")


def psql(standin, sql):
    out = subprocess.run(["bash", standin, "psql", "torvik_demo", "-tA", "-F", " ", "-c", sql],
                         check=True, capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines() if line.strip()]


def alive(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return "State:\tZ" not in f.read()
    except FileNotFoundError:
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True, help="the server, started by the calling script")
    p.add_argument("--phone", required=True, help="the phone's form fields, url-encoded")
    p.add_argument("--clients", type=int, default=8)
    p.add_argument("--standin", required=True, help="scripts/standin.sh")
    args = p.parse_args()
    phone = dict(urllib.parse.parse_qsl(args.phone))

    page = json.loads(urllib.request.urlopen(
        f"http://{HOST}:{args.port}/",
        urllib.parse.urlencode({**phone, "method": "getBasicList", "database": "torvik_demo",
                                "data": json.dumps({"basicType": 308, "pageSize": LINES})}).encode()).read())
    wares = [w["id"] for w in page["result"]["detail"]]
    assert len(wares) == LINES, page
    detail = [{"wareid": w, "quantity": 2, "price": 10, "sumto": 20, "discountsumto": 20, "taxsumto": 22.6,
               "taxrate": 13, "orientation": 1002, "discount": 1} for w in wares]
    bill = {"billtype": 115, "billid": 0, "draft": 0, "date": "2026-12-17", "clientid": "0000100001",
            "stockid": "0000100001", "personid": "0000100001", "detail": detail}
    fields = {**phone, "method": "saveBill", "database": "torvik_demo", "data": json.dumps(bill)}
    before = int(psql(args.standin, "SELECT coalesce(max(BillID), 0) FROM BillMasterAll")[0][0])

    events = []  # (begun, outcome, detail)
    lock = threading.Lock()
    stop = threading.Event()

    def client():
        while not stop.is_set():
            begun = time.monotonic()
            outcome, detail = post(args.port, fields)
            with lock:
                events.append((begun, outcome, detail))
            if outcome == "not connected":
                time.sleep(0.05)

    t0 = time.monotonic()
    threads = [threading.Thread(target=client) for _ in range(args.clients)]
    for t in threads:
        t.start()
    time.sleep(4)
    term_at = time.monotonic()
    os.kill(args.pid, signal.SIGTERM)
    while alive(args.pid) and time.monotonic() - term_at < 60:
        time.sleep(0.02)
    gone_at = time.monotonic()
    time.sleep(0.5)
    stop.set()
    for t in threads:
        t.join()

    counts = {}
    for _, outcome, _ in events:
        counts[outcome] = counts.get(outcome, 0) + 1
    saved = {d for _, o, d in events if o == "saved"}
    stored = {int(b): int(n) for b, n in psql(
        args.standin,
        f"SELECT m.BillID, count(d.BillID) FROM BillMasterAll m LEFT JOIN BillDetailDraft d ON d.BillID = m.BillID "
        f"WHERE m.BillID > {before} GROUP BY m.BillID")}
    lost = sorted(b for b in saved if b not in stored)
    partial = sorted(b for b, n in stored.items() if n != LINES)
    unanswered = sorted(b for b in stored if b not in saved)
    after_term = [e for e in events if e[0] >= term_at]
    odd = sorted({str(d) for _, o, d in events if o in ("no reply", "not an envelope", "refused")})

    print(f"requests: {len(events)} in {time.monotonic() - t0:.1f} s, {args.clients} phones: {counts}")
    print(f"SIGTERM after {term_at - t0:.1f} s; the process ended {gone_at - term_at:.2f} s later")
    print(f"begun after SIGTERM: {len(after_term)}, "
          f"{sum(1 for e in after_term if e[1] == 'saved')} of them saved")
    print(f"bills stored: {len(stored)}; told saved: {len(saved)}; lost: {lost}; with missing lines: {partial}; "
          f"stored but the phone was not told: {unanswered}")
    print(f"other answers: {odd[:5]}")

    problems = []
    if alive(args.pid):
        problems.append("the server did not end within 60 s")
    if counts.get("not an envelope") or counts.get("refused"):
        problems.append("replies that are not a saved bill's envelope")
    if any(e[1] == "no reply" and e[0] < term_at for e in events):
        problems.append("requests begun before SIGTERM without a reply")
    if lost:
        problems.append("bills the phone was told were saved are missing")
    if partial:
        problems.append("bills stored with some of their lines")
    print("result: " + ("; ".join(problems) if problems else "survived"))
    raise SystemExit(1 if problems else 0)


if __name__ == "__main__":
    main()
