#!/usr/bin/env python3
"""A phone flood of every method with random `data`: member names the handlers read and others,
values of every JSON kind (huge and negative numbers, long and odd texts, SQL-looking texts, nested
arrays and objects), sometimes no JSON at all. Every reply must be an HTTP 200 with an envelope; the
server must still answer at once afterwards. Prints the outcomes per method and the server's memory.

Run by bench/fault_flood.sh, which starts the stand-ins and the server. Loopback only.
"""

import argparse
import collections
import json
import random
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

HOST = "127.0.0.1"  # never anything else
METHODS = ["getDBList", "getUserList", "checkUser", "getBasicClass", "getBasicList", "getBasicEdit", "saveImage",
           "saveBasic", "deleteBasic", "getBillNumber", "checkBillNumber", "setBillNumber", "getBillList",
           "getBillEdit", "addBillPrintCount", "saveBill", "savePay", "getCSGroup", "addCSGroupItem",
           "delCSGroupItem", "getWareCS", "selectPrePrice", "billSelectWare", "searchBarCode", "getWareBatch",
           "getStockSerialNo", "getBatch", "queryStockWare", "getWareReport", "queryAccountDetail",
           "queryAccountDetailClient", "getSaleReport", "getBuyReport", "getReceivePayReport", "getFareReport",
           "getAnalyseReport", "nosuchmethod"]
NAMES = ["accountid", "accounttype", "area", "barcode", "basicId", "basicType", "billid", "billtype", "brand",
         "cardid", "clientid", "code", "cstype", "cstypeid", "datamode", "draft", "enddate", "expendsql", "filter",
         "flag", "gridmode", "groupid", "haveqty", "id", "image", "invoicestate", "isStop", "memo", "name",
         "number", "operatorid", "pageId", "pageSize", "parentId", "password", "pinyin", "positionid",
         "searchStr", "standard", "startdate", "stockid", "updateflag", "wareid", "waretype", "StockID", "UnitID",
         "WareID", "master", "detail", "querys", "colorsize", "units", "x"]
TEXTS = ["", "0", "-1", "00001", "00001000010000100001", "' OR '1'='1", "x'; DELETE FROM WareInfo; --", "%", "_",
         "2024-02-30", "9999/99/99", "data:image/png;base64,AAAA", "data:image/jpeg;base64,/9j/", "\u0000",
         "\r\n", "充电器", "\ud83d\ude00".encode("utf-16", "surrogatepass").decode("utf-16"), "NaN", "1e309"]


def value(rng, depth=0):
    kind = rng.randrange(10 if depth < 4 else 6)
    if kind == 0:
        return rng.choice([0, 1, -1, 2**31, -2**31 - 1, 2**63, 10**30, rng.randrange(-1000, 1000)])
    if kind == 1:
        return rng.choice([0.5, -1e300, 1e-300, 3.14159])
    if kind == 2:
        return rng.choice(TEXTS)
    if kind == 3:
        return "".join(chr(rng.randrange(1, 0x3000)) for _ in range(rng.choice([1, 10, 300, 5000])))
    if kind == 4:
        return rng.choice([None, True, False])
    if kind == 5:
        return str(rng.randrange(-5, 1000))
    if kind in (6, 7):
        return [value(rng, depth + 1) for _ in range(rng.randrange(0, 5))]
    return {rng.choice(NAMES): value(rng, depth + 1) for _ in range(rng.randrange(0, 8))}


def data_text(rng):
    if rng.random() < 0.1:
        return rng.choice(["not json", "[", "{\"a\":", "null", "42", "\"s\"", "{" * 300])
    return json.dumps({rng.choice(NAMES): value(rng) for _ in range(rng.randrange(0, 12))}, ensure_ascii=False)


def post(port, fields, timeout=60):
    body = urllib.parse.urlencode(fields).encode()
    try:
        with urllib.request.urlopen(f"http://{HOST}:{port}/", body, timeout=timeout) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, b""
    except Exception as e:
        return type(e).__name__, b""


def memory_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--phone", required=True)
    p.add_argument("--clients", type=int, default=8)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    phone = dict(urllib.parse.parse_qsl(args.phone))
    phone.update(database="torvik_demo", operatorid="0000100001", companyid="00001")

    outcomes = collections.defaultdict(collections.Counter)
    examples = {}
    refusals = collections.defaultdict(collections.Counter)
    lock = threading.Lock()
    until = time.monotonic() + min(args.seconds, 900)
    rss_start = memory_kb(args.pid)
    rss_high = [rss_start]

    def client(n):
        rng = random.Random(args.seed * 1000 + n)
        while time.monotonic() < until:
            method = rng.choice(METHODS)
            data = data_text(rng)
            status, body = post(args.port, dict(phone, method=method, data=data))
            if status != 200:
                outcome = f"HTTP {status}"
            elif not body:
                outcome = "empty body"
            else:
                try:
                    envelope = json.loads(body)
                    outcome = "ok" if envelope.get("error_code") == 0 else "refused"
                    if outcome == "refused":
                        with lock:
                            refusals[method][str(envelope.get("msg"))[:100]] += 1
                except ValueError:
                    outcome = "not an envelope"
            with lock:
                outcomes[method][outcome] += 1
                if outcome not in ("ok", "refused"):
                    examples.setdefault((method, outcome), data[:300])

    threads = [threading.Thread(target=client, args=(n,)) for n in range(args.clients)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        rss_high[0] = max(rss_high[0], memory_kb(args.pid))
        time.sleep(0.2)
    rss_end = memory_kb(args.pid)

    started = time.monotonic()
    status, body = post(args.port, dict(phone, method="getUserList"))
    after_ok = status == 200 and json.loads(body).get("error_code") == 0
    after_seconds = time.monotonic() - started

    total = collections.Counter()
    for method in sorted(outcomes):
        total.update(outcomes[method])
        print(f"  {method:26} {dict(outcomes[method])}")
    print(f"requests: {sum(total.values())}: {dict(total)}")
    print(f"server memory: {rss_start // 1024} MB at the start, {rss_high[0] // 1024} MB at most, "
          f"{rss_end // 1024} MB at the end")
    print(f"afterwards: getUserList {'ok' if after_ok else 'FAILED'} in {after_seconds:.2f} s")
    print("most frequent refusal per method:")
    for method in sorted(refusals):
        msg, n = refusals[method].most_common(1)[0]
        print(f"  {method:26} {n} x {msg!r}")
    for (method, outcome), data in sorted(examples.items()):
        print(f"  example of {outcome} from {method}: {data!r}")
    bad = [o for o in total if o not in ("ok", "refused")]
    problems = []
    if bad:
        problems.append("replies that were no envelope: " + ", ".join(bad))
    if not after_ok or after_seconds > 5:
        problems.append("the server did not answer at once afterwards")
    print("result: " + ("; ".join(problems) if problems else "survived"))
    raise SystemExit(1 if problems else 0)


if __name__ == "__main__":
    main()
