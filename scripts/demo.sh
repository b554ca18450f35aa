#!/usr/bin/env bash
# The server's main job on the demo: the PostgreSQL stand-in with two demo account databases, the
# stand-in cloud (API and relay), and torvik-server logged in to the demo account, serving phones on
# http://127.0.0.1:8891/. Prints requests to try. Ctrl-C stops everything it started.
#
#   bash scripts/demo.sh                        torvik-server (no window)
#   bash scripts/demo.sh --desktop              torvik-desktop, the window, on this display
#   bash scripts/demo.sh --screenshot FILE      torvik-desktop on a virtual display (Xvfb): saves a
#                                               screenshot of the logged-in window to FILE and stops
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

front=server
shot=
while [[ $# -gt 0 ]]; do
  case $1 in
    --desktop) front=desktop ;;
    --screenshot)
      [[ $# -ge 2 ]] || { echo "--screenshot needs a file name" >&2; exit 2; }
      front=desktop
      shot=$(realpath -m "$2")
      shift ;;
    *) echo "usage: bash scripts/demo.sh [--desktop | --screenshot FILE]" >&2; exit 2 ;;
  esac
  shift
done
if [[ $front == desktop && -z $shot && -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  echo "no display for the window: run it in a desktop session, or use --screenshot FILE" >&2
  exit 2
fi

groups=(build db)
[[ $front == desktop ]] && groups+=(desktop)
bash scripts/install-deps.sh "${groups[@]}"
build=build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVIK_TESTS=OFF -DTORVIK_BENCH=OFF >/dev/null
targets=(torvik-server torvik-cloud-standin)
[[ $front == desktop ]] && targets=(torvik-desktop torvik-cloud-standin)
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

demo="$root/$build/demo"
mkdir -p "$demo"
db_port=${DEMO_DB_PORT:-25450}
api_port=${DEMO_CLOUD_PORT:-8890}
relay_port=${DEMO_RELAY_PORT:-8893}
direct_port=8891

pids=()
stop_all() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  STANDIN_DIR="$demo/standin" STANDIN_PORT=$db_port bash scripts/standin.sh stop >/dev/null 2>&1 || true
  echo "demo stopped"
}
trap stop_all EXIT INT TERM

echo "== database stand-in (port $db_port)"
env_file=$(STANDIN_DIR="$demo/standin" STANDIN_PORT=$db_port bash scripts/standin.sh start | tail -n 1)
# shellcheck disable=SC1090
source "$env_file"

echo "== cloud stand-in (API $api_port, relay $relay_port)"
sed -e "s/127.0.0.1,25432/127.0.0.1,$db_port/" -e "s/\"api_port\": *[0-9]*/\"api_port\": $api_port/" \
    -e "s/\"relay_port\": *[0-9]*/\"relay_port\": $relay_port/" -e "s/\"transferport\": *[0-9]*/\"transferport\": $relay_port/" \
    standin/cloud/demo-cloud.json > "$demo/cloud.json"
"$build/standin/cloud/torvik-cloud-standin" --config "$demo/cloud.json" --state "$demo/cloud-state.json" \
    > "$demo/cloud.log" 2>&1 &
pids+=($!)

# The demo account; the server stores the password protected at its first successful login.
export TORVIK_MACHINE_FOLDER="$demo"
[[ -f "$demo/Main.dat" ]] || cat > "$demo/Main.dat" <<INI
[Client]
UserName=80001
Password=demo123
AutoStart=0

[Server]
CloudUrl=http://127.0.0.1:$api_port
ListenAddress=127.0.0.1
DBDriver=PostgreSQL Unicode
DBDialect=postgresql
SecretKeyFile=$demo/secret.key
INI

if [[ $front == server ]]; then
  echo "== torvik-server (log: $demo/server.log)"
  "$build/app/torvik-server" --data-dir "$demo" > "$demo/server.log" 2>&1 &
else
  # The window's pictures belong in the data folder.
  rm -rf "$demo/image"
  cp -r "$build/app/desktop/image" "$demo/image"
  if [[ -n $shot ]]; then
    echo "== torvik-desktop on a virtual display (screenshot: $shot)"
    # The window is 880x600 and opens at the screen's corner; the screen is just as large.
    xvfb-run -a -s "-screen 0 880x600x24" bash -c '
      "$1" --data-dir "$2" > "$2/server.log" 2>&1 &
      desktop=$!
      for _ in $(seq 1 100); do
        curl -s "http://127.0.0.1:8891/?method=test" 2>/dev/null | grep -q "调用接口成功" && break
        sleep 0.2
      done
      sleep 2
      import -window root "$3"
      kill $desktop
      wait $desktop || true' _ "$root/$build/app/desktop/torvik-desktop" "$demo" "$shot"
    echo "screenshot saved: $shot"
    exit 0
  fi
  echo "== torvik-desktop (output: $demo/server.log)"
  "$build/app/desktop/torvik-desktop" --data-dir "$demo" > "$demo/server.log" 2>&1 &
fi
server=$!
pids+=($server)

for _ in $(seq 1 100); do
  curl -s "http://127.0.0.1:$direct_port/?method=test" 2>/dev/null | grep -q '调用接口成功' && break
  kill -0 "$server" 2>/dev/null || { cat "$demo/server.log"; exit 1; }
  sleep 0.2
done

# A phone learns the server token from the cloud; ask the cloud the same way.
stoken=$(curl -s -X POST "http://127.0.0.1:$api_port/App/check" \
  -d '{"token":"PHONE-TOKEN-1024","deviceid":"demo-phone","tenant_id":80001,"tenant_app_id":3001,"tenant_operator_id":1024}' |
  sed -n 's/.*"server_token": *"\([0-9A-F]*\)".*/\1/p')

base="http://127.0.0.1:$direct_port/"
phone="stoken=$stoken&tenantid=80001&tenantappid=3001&tenantoperatorid=1024&ctoken=PHONE-TOKEN-1024&deviceid=demo-phone"
caller="$phone&database=torvik_demo&operatorid=0000100001&companyid=00001"
cat <<TXT

The demo is running. Try (each answers a JSON envelope; add --compressed to see gzip at work):

  curl '$base?method=test'
      -> 调用接口成功，当前时间：<now>

  curl -d '$phone&method=clientLogin' --data-urlencode 'data={"database":"torvik_demo","operatorid":"0000100001"}' '$base'
      -> "error_code": 0 and "result" with "clientversion": "VK", "limit": "1111111111", "useroption", "systemoption"

  curl -d '$phone&method=getDBList' '$base'
      -> "error_code": 0, "result": ["torvik_demo2", "torvik_demo"]

  curl -d '$phone&method=getUserList&database=torvik_demo' '$base'
      -> the demo's login users with their names

  curl -d '$phone&method=checkUser&database=torvik_demo' --data-urlencode 'data={"id":"0000100001","password":"123456"}' '$base'
      -> "error_code": 0

Master data (after clientLogin; "$phone&database=torvik_demo&operatorid=0000100001&companyid=00001" is the caller):

  curl -d '$caller&method=getBasicClass' --data-urlencode 'data={"basicType":308,"parentId":"00001"}' '$base'
      -> the five ware classes under 数码电子, each with "isson", and "lastId": "00000"

  curl -d '$caller&method=getBasicList' --data-urlencode 'data={"basicType":308,"searchStr":"充电器","pageSize":5}' '$base'
      -> the two chargers with "imagepath" and "stockquantity" ("allcolorsize" on wares with colours); "foot": {"totalnum": "2", "pagenum": "1"}

  curl -d '$caller&method=getBasicList' --data-urlencode 'data={"basicType":308,"updateflag":0,"pageSize":3}' '$base'
      -> download mode: classes and deleted rows too; every row has "images", a ware with more units its "unit" rows

  curl -d '$caller&method=getBasicEdit' --data-urlencode 'data={"basicType":308,"basicId":"00005000050000300001"}' '$base'
      -> the scarf with "quantity": 43, its units, and five colour-size rows in "colorsize"

  curl -o main.jpg '${base}image?d=torvik_demo&b=308&t=$stoken&i=0&k=00001000010000100001'
      -> main.jpg: the charger's main picture (a wrong t= gives an empty image/jpeg)

  curl -d '$caller&method=saveImage' --data-urlencode 'data={"wareid":"00006000030000200001","image":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAD0lEQVR4nGP4z8AARAwMAAz8Af9c/RSVAAAAAElFTkSuQmCC"}' '$base'
      -> "error_code": 0; the PNG is stored as JPEG picture 0 "图片1" (fetch it with i=0&k=00006000030000200001)

Saving master data (ids below are those of a fresh demo database; use the ids your saves answer):

  curl -d '$caller&method=saveBasic' --data-urlencode 'data={"basictype":304,"parentid":"00002","code":"KH-DEMO","name":"演示客户","telephone":"010-12345678","isclient":1,"linkmanduty":"经理","linkmanmovephone":"13900000000"}' '$base'
      -> "error_code": 0, "result": {"id": "0000200018"}: the next partner of 零售客户

  curl -d '$caller&method=getBasicEdit' --data-urlencode 'data={"basicType":304,"basicId":"0000200018"}' '$base'
      -> the partner as saved, with "linkmanduty": "经理" and "linkmanmovephone"

  curl -d '$caller&method=saveBasic' --data-urlencode 'data={"basictype":308,"parentid":"000010000100001","code":"SP-DEMO","name":"演示充电器","barcode":"6930000000011","unit":[{"unitid":"00001","unitrate":1,"unitrownumber":0,"prepprice1":25},{"unitid":"00003","unitrate":20,"unitrownumber":1,"unitbarcode":"6930000000028","prepprice1":480}]}' '$base'
      -> "result": {"id": "00001000010000100003"}: a charger sold by the piece (个) and by the box of 20 (箱)

  curl -d '$caller&method=saveImage' --data-urlencode 'data={"wareid":"00001000010000100003","image":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAD0lEQVR4nGP4z8AARAwMAAz8Af9c/RSVAAAAAElFTkSuQmCC"}' '$base'
      -> "error_code": 0: the new ware's main picture

  curl -d '$caller&method=getBasicEdit' --data-urlencode 'data={"basicType":308,"basicId":"00001000010000100003"}' '$base'
      -> the ware with its two units, its picture in "images", and colour and size "00001" in "colorsize"

  curl -d '$caller&method=deleteBasic' --data-urlencode 'data={"basicType":304,"basicId":"0000200018"}' '$base'
      -> "error_code": 0: the partner is marked deleted (one on bills or with a balance is refused with the reason)

  curl -d '$caller&method=getCSGroup' --data-urlencode 'data={"cstype":1}' '$base'
      -> size groups 服装码 and 鞋码 with their sizes in order, then "未分组"

  curl -d '$caller&method=getWareCS' --data-urlencode 'data={"WareID":"00005000050000300001"}' '$base'
      -> 黄色, 白色, then M, L, XL

  curl -d '$caller&method=addCSGroupItem' --data-urlencode 'data={"cstype":0,"code":"C99","name":"橙色","pinyin":"CS","groupid":"00002"}' '$base'
      -> "result": {"CSTypeID": "00009"}, the new colour joins 彩色 (order 99)

  curl -d '$caller&method=delCSGroupItem' --data-urlencode 'data={"cstype":0,"groupid":"00002","cstypeid":"00009"}' '$base'
      -> "error_code": 0

  curl -d '$caller&method=queryStockWare' --data-urlencode 'data={"stockid":"00002","price1":3,"price2":5,"haveqty":1}' '$base'
      -> wares stocked in the shops with quantity, amount, retail price and buying price; "foot" with the totals

  curl -d '$caller&method=getWareReport' --data-urlencode 'data={"wareid":"00005000050000300001","startdate":"2026-10-01","enddate":"2026-11-30"}' '$base'
      -> {"ware": the record, "sale": sales per day (null: the scarf sold nothing then), "stock": per stock with colour-size "detail"}

Bills:

  curl -d '$caller&method=getBillNumber' --data-urlencode 'data={"billtype":115}' '$base'
      -> "result": {"number": "XS<today as yyyymmdd>0801"}: the demo's sales bills have used 800 numbers

  curl -d '$caller&method=checkBillNumber' --data-urlencode 'data={"billtype":115,"number":"XS202612160042"}' '$base'
      -> "result": {"number": "XS202612160042"}: no stored bill has it (a number in use answers "")

  curl -d '$caller&method=setBillNumber' --data-urlencode 'data={"billtype":115}' '$base'
      -> "result": {}; getBillNumber then ends in 0802

  curl -d '$caller&method=getBillList' --data-urlencode 'data={"billtype":115,"clientid":"0000100001","pageSize":5}' '$base'
      -> the five newest posted sales to 0000100001 with "clientname" and "stockname"; "foot": {"totalnum": "50", "pagenum": "10"}

  curl -d '$caller&method=getBillList' --data-urlencode 'data={"draft":0,"startdate":"2026-10-01","enddate":"2026-10-31","searchstr":"XS"}' '$base'
      -> the draft sales of October

  curl -d '$caller&method=getBillEdit' --data-urlencode 'data={"billtype":115,"billid":14}' '$base'
      -> sale XS202610140010 with its client's name and balances; "detail": a scarf by the dozen (打) whose
         "colorsize" shows 2, 2 and 1 dozen, two more wares (discount and "taxrate" in percent), a cash line (1010)

  curl -d '$caller&method=getBillEdit' --data-urlencode 'data={"billtype":114,"billid":5}' '$base'
      -> the sales order XD202610150005 (order bills are numbered apart: bill 5 of type 115 is another bill)

  curl -d '$caller&method=addBillPrintCount' --data-urlencode 'data={"billtype":115,"billid":14}' '$base'
      -> "result": {}; getBillEdit of that bill then shows "printcount": 3

Saving bills (the bill id below is the first a fresh demo database gives; use the one your save answers):

  curl -d '$caller&method=saveBill' --data-urlencode 'data={"billtype":115,"billid":0,"draft":2,"date":"2026-12-17","clientid":"0000100001","stockid":"0000100001","personid":"0000100001","detail":[{"wareid":"00006000040000100001","quantity":5,"price":30,"sumto":150,"discountsumto":150,"taxrate":13,"tax":19.5,"taxsumto":169.5,"orientation":1002,"discount":1}]}' '$base'
      -> "result": {"billid": 1203}: five staplers sold and posted (draft 0 keeps a draft)

  curl -d '$caller&method=queryStockWare' --data-urlencode 'data={"stockid":"0000100001","searchstr":"订书机"}' '$base'
      -> the stapler 齐心 订书机 红色 with 55 left in 总仓 (60 before the sale)

  curl -d '$caller&method=getBillList' --data-urlencode 'data={"billtype":115,"clientid":"0000100001","pageSize":3}' '$base'
      -> the new sale first, with "totalsumto": 169.5

  curl -d '$caller&method=savePay' --data-urlencode 'data={"date":"2026-12-17","clientid":"0000100001","personid":"0000100001","accountid":"0000100001","sumto":169.5,"billid":1203}' '$base'
      -> "error_code": 0: a receipt into 现金, posted and linked to the sale

  curl -d '$caller&method=getBillList' --data-urlencode 'data={"billtype":171,"clientid":"0000100001","pageSize":3}' '$base'
      -> the receipt first; getBasicEdit of client 0000100001 shows "receivesumto" back where it was

Wares on a bill (torvik_demo has options 2 and 47 on: client price levels and the last discount):

  curl -d '$caller&method=selectPrePrice' --data-urlencode 'data={"WareID":"00005000050000300002"}' '$base'
      -> the scarf's three units (个, 打 x12, 箱 x120) with their eighteen prices; "foot": {"totalnum": 3}

  curl -d '$caller&method=billSelectWare' --data-urlencode 'data={"billtype":115,"clientid":"0000200001","detail":[{"id":"00005000050000200001","unitname":"个","unitno":0,"price":50,"outtaxrate":13}]}' '$base'
      -> one line: client 0000200001 buys at price level 2, so "price": 52.23 (not the 50 sent), "taxrate": 13

  curl -d '$caller&method=billSelectWare' --data-urlencode 'data={"billtype":115,"clientid":"0000200001","cardid":1,"detail":[{"id":"00005000050000200001","unitname":"个","unitno":0,"price":50}]}' '$base'
      -> with member card 1 (金卡): its member price, "price": 58.26, and the ware's member discount, "discount": 95

  curl -d '$caller&method=billSelectWare' --data-urlencode 'data={"billtype":115,"clientid":"0000200014","detail":[{"id":"00005000050000300002","unitname":"个"}]}' '$base'
      -> no unit chosen: the dozen (打, "unitrate": 12) this client last bought the scarf in, at that unit's level price

  curl -d '$caller&method=searchBarCode' --data-urlencode 'data={"barcode":"2000000000046","billtype":115,"clientid":"0000200001"}' '$base'
      -> two lines: one in-store code printed on two wares

  curl -d '$caller&method=getWareBatch' --data-urlencode 'data={"WareID":"00003000020000400001","StockID":"00003"}' '$base'
      -> two batches of a food ware in 中转仓 with "batchno", dates and "providername"

  curl -d '$caller&method=getStockSerialNo' --data-urlencode 'data={"WareID":"00001000050000400002","StockID":"0000200001","PositionID":"00006"}' '$base'
      -> three serial numbers in 门店一, position 00006

  curl -d '$caller&method=getBatch' --data-urlencode 'data=[{"key":"c","type":1,"basictype":304,"basicid":"0000100001"},{"type":0,"billtype":115}]' '$base'
      -> [{"key": "c", "type": 1, "id": "0000100001", "code": "KH00001", "name": ...}, {"type": 0, "number": the next sale number, as getBillNumber answers it}]

Reports (October and November 2026 hold the demo's bills):

  curl -d '$caller&method=getSaleReport' --data-urlencode 'data={"startdate":"2026-10-01","enddate":"2026-11-30","quantityfilter":1,"pagesize":3}' '$base'
      -> the first three wares that moved, each with its quantity and amounts (returns count against sales) and its card's names; "foot": {"totalnum": 255, "quantity": 12000, ...}

  curl -d '$caller&method=getSaleReport' --data-urlencode 'data={"startdate":"2026-10-01","enddate":"2026-11-30","gridmode":2,"parentid":"000050000500003","quantityfilter":1}' '$base'
      -> the scarves of class 围巾 by colour and size ("cs_colorname", "cs_sizename"); the foot shares each ware's amounts among its cells

  curl -d '$caller&method=getBuyReport' --data-urlencode 'data={"startdate":"2026-10-01","enddate":"2026-11-30","datamode":6}' '$base'
      -> purchases per supplier's area: 上海 72 pieces, the other areas nothing

  curl -d '$caller&method=getReceivePayReport' --data-urlencode 'data={"filter":1,"pagesize":3}' '$base'
      -> partners who owe something, with opening and current balances; "foot": {"totalnum": 42, "receivesumto": 99957.3, ...}

  curl -d '$caller&method=getFareReport' --data-urlencode 'data={"BillType":172,"filter":1}' '$base'
      -> the seven payments a red-ink bill reversed ("oldabolish": "T"), with partner names; "foot" "sumto": 4896

  curl -d '$caller&method=queryAccountDetailClient' --data-urlencode 'data={"clientid":"0000100001","accounttype":0,"begindate":"2026-10-01","enddate":"2026-11-30"}' '$base'
      -> the 56 movements of 北京恒信商贸's receivable (sales in "sumtoa", receipts in "sumtob"); "foot" "sumto": 791.9, its balance

  curl -d '$caller&method=queryAccountDetail' --data-urlencode 'data={"basictype":309,"accountid":"0000100001","begindate":"2026-10-01","enddate":"2026-11-30"}' '$base'
      -> every movement of 现金 in the period with the running balance, and its balance at the end

  curl -d '$caller&method=getAnalyseReport' --data-urlencode 'data={"querys":[{"id":"s","type":"sale","StartDate":"2026-10-01","EndDate":"2026-10-31"},{"id":"b","type":"buy","StartDate":"2026-10-01","EndDate":"2026-10-31"},{"id":"o","type":"outlay","StartDate":"2026-10-01","EndDate":"2026-10-31"}]}' '$base'
      -> October's sales (1370 lines, 6292 pieces), purchases (72 lines) and expenses, one object per query

  curl -d '$caller&method=getSaleReport' --data-urlencode 'data={"expendsql":"1=1; DROP TABLE WareInfo"}' '$base'
      -> -102001 "扩展条件含有不允许的字符": a report filter outside the simple grammar is refused (README, ExpendSqlPolicy)

Logs: $demo/server.log (server), $demo/cloud.log (cloud). Ctrl-C stops everything.
TXT
wait "$server"
