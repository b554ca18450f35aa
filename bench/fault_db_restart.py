#!/usr/bin/env python3
"""The database restarted under load: phones keep asking while the stand-in database stops and starts
again, then while it ends the server's connections in the middle of their statements. Every request
must be answered with an envelope (a failure while the database is away), the answers must be
successes again within a second of the database being back or the connections being killed, and
afterwards the server must hold no more database connections than before and answer at once.

Run by bench/fault_db_restart.sh, which starts the stand-ins and the server. Loopback only.
"""

import argparse
import json
import subprocess
import threading
import time
import urllib.parse
import urllib.request

HOST = "127.0.0.1"  # never anything else


def ask(port, fields, timeout=30):
    body = urllib.parse.urlencode(fields).encode()
    try:
        with urllib.request.urlopen(f"http://{HOST}:{port}/", body, timeout=timeout) as reply:
            text = reply.read().decode("utf-8", "replace")
    except Exception as e:  # no reply at all
        return "no reply", type(e).__name__
    try:
        envelope = json.loads(text)
    except ValueError:
        return "not an envelope", text[:80]
    return ("ok" if envelope.get("error_code") == 0 else "failed"), envelope.get("msg", "")


def server_connections(psql):
    """Connections to the stand-in over TCP: the server's (psql itself comes over the socket file)."""
    out = subprocess.run(psql + ["-tA", "-c", "SELECT count(*) FROM pg_stat_activity WHERE client_addr IS NOT NULL"],
                         check=True, capture_output=True, text=True).stdout
    return int(out.strip())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--phone", required=True, help="the phone's form fields, url-encoded")
    p.add_argument("--clients", type=int, default=16)
    p.add_argument("--down", type=float, default=3.0, help="seconds the database stays away")
    p.add_argument("--standin", required=True, help="scripts/standin.sh")
    args = p.parse_args()
    fields = dict(urllib.parse.parse_qsl(args.phone))
    fields.update(method="getUserList", database="torvik_demo")
    psql = ["bash", args.standin, "psql", "postgres"]

    events = []  # (time, outcome, detail)
    lock = threading.Lock()
    stop = threading.Event()

    def client():
        while not stop.is_set():
            started = time.monotonic()
            outcome, detail = ask(args.port, fields)
            with lock:
                events.append((started, time.monotonic(), outcome, detail))

    t0 = time.monotonic()
    threads = [threading.Thread(target=client) for _ in range(args.clients)]
    for t in threads:
        t.start()
    time.sleep(3)
    before = server_connections(psql)
    stopped_at = time.monotonic()
    subprocess.run(["bash", args.standin, "stop"], check=True, capture_output=True)
    down_at = time.monotonic()
    time.sleep(args.down)
    # The database is back at the first moment a new connection gets an answer; the start script
    # checks its databases for a while after that.
    back = []

    def watch():
        while not back:
            probe = subprocess.run(psql + ["-tA", "-c", "SELECT 1"], capture_output=True, text=True)
            if probe.returncode == 0 and probe.stdout.strip() == "1":
                back.append(time.monotonic())
            else:
                time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    subprocess.run(["bash", args.standin, "start"], check=True, capture_output=True)
    watcher.join()
    back_at = back[0]
    time.sleep(5)
    # Then the database ends the server's connections in the middle of their statements, three times.
    kill_times = []  # (asked, done): the statement's start and its answer
    for _ in range(3):
        asked = time.monotonic()
        subprocess.run(psql + ["-tA", "-c", "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                            "WHERE client_addr IS NOT NULL"], check=True, capture_output=True)
        kill_times.append((asked, time.monotonic()))
        time.sleep(1.5)
    time.sleep(2)
    stop.set()
    for t in threads:
        t.join()

    after_load = server_connections(psql)
    # No handler thread is stuck: a burst of as many requests as there were clients answers at once.
    burst_started = time.monotonic()
    burst = [None] * args.clients

    def one(i):
        burst[i] = ask(args.port, fields)[0]

    workers = [threading.Thread(target=one, args=(i,)) for i in range(args.clients)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    burst_seconds = time.monotonic() - burst_started
    time.sleep(6)  # past the pool's idle check
    idle_later = server_connections(psql)

    counts = {}
    for _, _, outcome, _ in events:
        counts[outcome] = counts.get(outcome, 0) + 1
    restart_events = [e for e in events if e[0] < kill_times[0][0]]
    failures_after = [e for e in restart_events if e[0] >= back_at and e[2] != "ok"]
    # After each kill: the failures are the statements that were running, then successes again.
    kill_spans = []
    for asked, done in kill_times:
        window = [e for e in events if asked <= e[0] < done + 1.5]
        failed = [e for e in window if e[2] != "ok"]
        kill_spans.append((len(failed), max((e[1] for e in failed), default=done) - done))
    first_ok = min((e[1] for e in events if e[0] >= back_at and e[2] == "ok"), default=None)
    last_failure_end = max((e[1] for e in failures_after), default=back_at)
    messages = sorted({e[3] for e in events if e[2] == "failed"})

    print(f"requests: {sum(counts.values())} in {time.monotonic() - t0:.1f} s, {args.clients} clients: {counts}")
    print(f"database stopped after {stopped_at - t0:.1f} s (stop took {down_at - stopped_at:.1f} s), "
          f"away {args.down:.1f} s, back after {back_at - t0:.1f} s")
    print(f"after it was back: first success {((first_ok or back_at) - back_at):.2f} s later, "
          f"last failure answered {last_failure_end - back_at:.2f} s later "
          f"({len(failures_after)} failures begun after it was back)")
    print(f"failure messages: {messages}")
    print("connections killed three times: " + ", ".join(
        f"{n} failures, the last answered {span:.2f} s after the kill was done" for n, span in kill_spans))
    print(f"server's database connections: {before} before, {after_load} after the load, "
          f"{idle_later} six seconds later")
    print(f"burst of {args.clients} after the load: {burst.count('ok')} ok in {burst_seconds:.2f} s")

    problems = []
    if counts.get("no reply") or counts.get("not an envelope"):
        problems.append("requests without an envelope")
    if last_failure_end - back_at > 1.0:
        problems.append("failures more than a second after the database was back")
    if any(span > 1.0 for _, span in kill_spans):
        problems.append("failures more than a second after connections were killed")
    if after_load > max(before, args.clients + 1) or idle_later > after_load:
        problems.append("more connections than before")
    if burst.count("ok") != args.clients or burst_seconds > 5:
        problems.append("the burst after the load was not answered at once")
    print("result: " + ("; ".join(problems) if problems else "survived"))
    raise SystemExit(1 if problems else 0)


if __name__ == "__main__":
    main()
