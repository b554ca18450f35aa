/*
 * Turns the wares picked on the phone into proposed bill lines, and reads single ware records.
 * DirectBillSelectWare borrows a query and a procedure from the pool for BillSelectWare, which
 * reads each picked element and has ProposeLine fill one line from it. A SelectionContext lives
 * for one selection and keeps what its lines share, so this is read once. Within a line the unit
 * is settled first, because prices and tracked terms are read for that unit; member terms come
 * last and start from the proposed price. Errors travel as exceptions up to BillSelectWare or
 * GetWareInfo, which log them and return kDirectFailed.
 */
#include "wares/ware_select.h"

#include <exception>
#include <map>
#include <optional>
#include <stdexcept>

#include "basic/basic_image.h"
#include "basic/basic_types.h"
#include "bills/bill_kinds.h"
#include "core/text.h"
#include "db/sql_text.h"
#include "direct/record_convert.h"
#include "wares/price_chain.h"
#include "wares/ware_price.h"

namespace torvik {

namespace {

constexpr std::string_view kLogType = "getBasicList";
constexpr std::string_view kWareNotFound = "商品未找到";
// The SQL type declared for the in-out parameters of both procedures: 28 digits, 8 of them after
// the point.
constexpr std::string_view kNumberType = "numeric(28, 8)";
// The one bill type whose lines also carry the quantity in stock.
constexpr int kStocktaking = 233;

// The user options and system values that steer the rules.
constexpr int kOptionMultiPrice = 192;
constexpr int kOptionLastPrice = 8;
constexpr int kOptionLastDiscount = 47;
constexpr int kOptionLevelPrice = 2;

// One picked ware as the phone sends it (the ware list's record).
struct WareElement {
  std::string id, code, name, standard, waretype, area, barcode, imagepath, unitname, unitname1, unitname2,
      unitname3, stockid, stockname, colorid, sizeid;
  // A unitno of -1 means that no unit was chosen; 0 cannot say that, as it is the number of the
  // base unit.
  int usefullifeday = 0, usefullifetype = 0, costingmode = 0, strictserial = 0, unitrate1 = 0, unitrate2 = 0,
      unitrate3 = 0, unitno = -1;
  double quantity = 1;
  ElementTerms terms;
};

// Works from two tables that pair a member name with a field. A new text or whole-number member
// needs both a field and a table row; without the row the field silently keeps its default. `e`
// must be an object, which BillSelectWare checks beforehand.
WareElement ReadElement(const Json& e) {
  WareElement w;
  struct TextMember {
    std::string_view name;
    std::string WareElement::*field;
  };
  static constexpr TextMember kTexts[] = {
      {"id", &WareElement::id},
      {"code", &WareElement::code},
      {"name", &WareElement::name},
      {"standard", &WareElement::standard},
      {"waretype", &WareElement::waretype},
      {"area", &WareElement::area},
      {"barcode", &WareElement::barcode},
      {"imagepath", &WareElement::imagepath},
      {"unitname", &WareElement::unitname},
      {"unitname1", &WareElement::unitname1},
      {"unitname2", &WareElement::unitname2},
      {"unitname3", &WareElement::unitname3},
      {"stockid", &WareElement::stockid},
      {"stockname", &WareElement::stockname},
      {"colorid", &WareElement::colorid},
      {"sizeid", &WareElement::sizeid},
  };
  // Whole numbers carry their own fallback because an absent unitno must become -1 while the
  // others become 0.
  struct IntMember {
    std::string_view name;
    int WareElement::*field;
    int fallback;
  };
  static constexpr IntMember kInts[] = {
      {"usefullifeday", &WareElement::usefullifeday, 0}, {"usefullifetype", &WareElement::usefullifetype, 0},
      {"costingmode", &WareElement::costingmode, 0},     {"strictserial", &WareElement::strictserial, 0},
      {"unitrate1", &WareElement::unitrate1, 0},         {"unitrate2", &WareElement::unitrate2, 0},
      {"unitrate3", &WareElement::unitrate3, 0},         {"unitno", &WareElement::unitno, -1},
  };
  // The dot binds tighter than .*, so this reads as w.*(t.field): the field of `w` that the table
  // row points to.
  for (const auto& t : kTexts) w.*t.field = MemberText(e, t.name);
  for (const auto& i : kInts) w.*i.field = MemberInt(e, i.name, i.fallback);
  // An element that names no quantity stands for one piece, and one without a discount for a
  // discount of 100; the price and the rates fall back to MemberNumber's own default.
  w.quantity = MemberNumber(e, "quantity", 1);
  w.terms.price = MemberNumber(e, "price");
  w.terms.discount = MemberNumber(e, "discount", 100);
  w.terms.saleDiscount = MemberNumber(e, "salediscount");
  w.terms.buyDiscount = MemberNumber(e, "buydiscount");
  w.terms.outTaxRate = MemberNumber(e, "outtaxrate");
  w.terms.comeTaxRate = MemberNumber(e, "cometaxrate");
  return w;
}

// What one selection reads once, whatever the number of wares.
struct SelectionContext {
  PriceSettings settings;
  std::string billStockName;
  // One value is enough for all lines, since the level belongs to the client and a bill has one
  // client.
  std::optional<int> priceLevel;                             // read on first need
  // The outer optional tells whether the card was looked up, the inner one whether terms were
  // found. A card without terms is thus remembered as such and not looked up again for each ware.
  std::optional<std::optional<MemberTerms>> member;          // read on first need
  // The type is part of the key because a colour and a size may have the same id, such as "00001".
  std::map<std::pair<int, std::string>, std::string> names;  // colour and size names by (type, id)
};

PriceSettings ReadPriceSettings(TSysPublic& sys, std::string_view database) {
  PriceSettings s;
  s.multiPrice = getUserOption(sys, database, kOptionMultiPrice);
  s.lastPrice = getUserOption(sys, database, kOptionLastPrice);
  s.lastDiscount = getUserOption(sys, database, kOptionLastDiscount);
  s.levelPrice = getUserOption(sys, database, kOptionLevelPrice);
  // System values come as text and are converted here, so the price rules work with numbers only.
  s.saleTaxRate = StringToDouble(getSystemValue(sys, database, "SaleDefaultTaxRate"));
  s.buyTaxRate = StringToDouble(getSystemValue(sys, database, "BuyDefaultTaxRate"));
  return s;
}

// The procedure takes no bill type: it returns cost and selling terms together, and TrackedFor
// picks those that suit the bill. `proc` is shared with the other reads of the line, so Prepare
// must come before the parameters are added.
TrackedTerms ReadTracker(db::TStoredProc& proc, std::string_view operatorID, std::string_view companyID,
                         int billType, std::string_view wareID, std::string_view clientID,
                         std::string_view unitID) {
  proc.Prepare("P_QuerySinglePriceTracker");
  proc.AddIn("@OperatorID", S(operatorID));
  proc.AddIn("@CompanyID", S(companyID));
  proc.AddIn("@szWareID", S(wareID));
  proc.AddIn("@szClientID", S(clientID));
  proc.AddIn("@szUnitID", S(unitID));
  for (const char* name : {"@dCostPrice", "@dSellPrice", "@dBuyDiscount", "@dSellDiscount"})
    proc.AddInOut(name, S(kNumberType), 0.0);
  proc.ExecProc();
  // An output that cannot be read as a number counts as 0.
  const auto out = [&](const char* name) { return ParseDouble(proc.OutText(name)).value_or(0); };
  return TrackedFor(billType, out("@dCostPrice"), out("@dSellPrice"), out("@dBuyDiscount"),
                    out("@dSellDiscount"));
}

// The ware and the stock are all that varies for the caller: position, block number and dates go
// in as empty texts, and the costing mode as 0 whatever mode the ware itself has.
double ReadStockCost(db::TStoredProc& proc, std::string_view operatorID, std::string_view companyID,
                     std::string_view wareID, std::string_view stockID) {
  proc.Prepare("P_GetOnWareCostSumTo");
  proc.AddIn("@OperatorID", S(operatorID));
  proc.AddIn("@CompanyID", S(companyID));
  proc.AddIn("@szWareID", S(wareID));
  proc.AddIn("@szStockID", S(stockID));
  proc.AddIn("@szPositionID", std::string());
  proc.AddIn("@dQuantity", -1.0);
  proc.AddIn("@WareOrder", std::int64_t{-9999});
  proc.AddIn("@BlockNumber", std::string());
  proc.AddIn("@ProduceDate", std::string());
  proc.AddIn("@ExpireDate", std::string());
  proc.AddIn("@CostingMode", std::int64_t{0});
  proc.AddInOut("@dCostSumTo", S(kNumberType), 0.0);
  proc.ExecProc();
  return ParseDouble(proc.OutText("@dCostSumTo")).value_or(0);
}

// What the company holds of the ware in the stock and the stocks below it.
double StockQuantity(db::TQuery& query, std::string_view companyID, std::string_view wareID,
                     std::string_view stockID) {
  // Stocks are found by the beginning of their id: asked for "00001", the sum also takes in
  // "0000100002". SUM over no rows is NULL, which ISNULL turns into 0, so a ware that was never in
  // stock gives 0.
  if (query.Open(
          "SELECT ISNULL(SUM(Quantity), 0) FROM StockWare WHERE WareID = :WareID AND CompanyID = :CompanyID"
          " AND StockID LIKE :StockID",
          {{"WareID", S(wareID)}, {"CompanyID", S(companyID)}, {"StockID", db::LikeBeginsWith(stockID)}}) < 1)
    return 0;
  query.Rows().First();
  return query.Rows().IsNull(0) ? 0 : query.Rows().AsDouble(0);
}

// The reference stays valid while further names are added, because a std::map does not move its
// entries. An id is looked up once per selection, whatever the answer was.
const std::string& NameOf(SelectionContext& ctx, db::TQuery& query, int basicType, const std::string& id) {
  const auto key = std::make_pair(basicType, id);
  auto it = ctx.names.find(key);
  if (it == ctx.names.end())
    it = ctx.names.emplace(key, BasicIDToField(query, basicType, id, "LongName")).first;
  return it->second;
}

// Fills `line` for one picked ware.
void ProposeLine(TSysPublic& sys, db::TQuery& query, db::TStoredProc& proc, std::string_view operatorID,
                 std::string_view companyID, const BillContext& bill, SelectionContext& ctx,
                 const WareElement& w, Json& line) {
  // The descriptive members are returned as the phone sent them; the ware record is not read again
  // for them.
  line["wareid"] = w.id;
  line["warecode"] = w.code;
  line["warename"] = w.name;
  line["standard"] = w.standard;
  line["waretype"] = w.waretype;
  line["area"] = w.area;
  line["barcode"] = w.barcode;
  // Number and kind of the period form one text: a usefullifeday of 30 gives "30" followed
  // directly by the name of its type.
  line["validday"] = std::to_string(w.usefullifeday) + S(GetLiftTypeName(w.usefullifetype));
  line["costingmode"] = w.costingmode;
  line["strictserial"] = w.strictserial;
  line["wareimage"] = w.imagepath;
  line["unitname0"] = w.unitname;
  line["unitname1"] = w.unitname1;
  // The three fixed unit rates are answered as text, unlike the chosen unit's rate further down.
  line["unitrate1"] = std::to_string(w.unitrate1);
  line["unitname2"] = w.unitname2;
  line["unitrate2"] = std::to_string(w.unitrate2);
  line["unitname3"] = w.unitname3;
  line["unitrate3"] = std::to_string(w.unitrate3);

  // A stock picked with the ware wins over the bill's stock and brings its own name; the name of
  // the bill's stock was read once for the whole selection.
  if (!w.stockid.empty()) {
    line["stockid"] = w.stockid;
    line["stockname"] = w.stockname;
  } else {
    line["stockid"] = bill.stockID;
    line["stockname"] = ctx.billStockName;
  }

  // No unit chosen yet: the one the client last had; a unit never carries over from another line.
  WareUnit unit;
  if (w.unitno < 0) {
    QueryBillLastUnit(proc, operatorID, companyID, bill.billType, w.id, bill.clientID, unit);
  } else {
    unit.unitNo = w.unitno;
    GetWareUnit(sys.Log(), query, w.id, w.unitno, unit);
  }
  line["unitno"] = unit.unitNo;
  line["unitid"] = unit.unitID;
  line["unitname"] = unit.unitName;
  line["unitrate"] = unit.unitRate;

  LineFacts facts;
  // Needs the unit number settled above; with the unit still open the prices would be those of
  // another unit.
  LoadWareUnitPrice(query, ctx.settings.multiPrice, companyID, bill.stockID, w.id, unit.unitNo, facts.prices);
  if (bill.billType == kStocktaking)
    line["stockquantity"] = StockQuantity(query, companyID, w.id, bill.stockID);
  line["quantity"] = w.quantity;

  // The three Needs checks spare a database call where the bill type or the settings make no use
  // of the value. The matching member of `facts` then keeps its default.
  if (NeedsTracker(bill.billType, ctx.settings, bill.clientID))
    facts.tracked = ReadTracker(proc, operatorID, companyID, bill.billType, w.id, bill.clientID, unit.unitID);
  if (NeedsStockCost(bill.billType))
    facts.stockCost = ReadStockCost(proc, operatorID, companyID, w.id, bill.stockID);
  if (NeedsPriceLevel(bill.billType, ctx.settings)) {
    // A level that is missing or no number is kept as -1. That is a stored value like any other,
    // so the field is not read again for the next ware.
    if (!ctx.priceLevel) {
      const auto level = GetBasicField(query, operatorID, kBasicClient, bill.clientID, "ApplyPriceMode");
      ctx.priceLevel = ParseInt32(level).value_or(-1);
    }
    facts.priceLevel = *ctx.priceLevel;
  }
  auto terms = ProposePrice(bill.billType, ctx.settings, w.terms, facts);

  // A member card has the last word on price and discount. MemberValue is handed the proposed
  // value as its last argument, with 0 asking for the price and 1 for the discount.
  if (bill.cardID > 0) {
    // Without a ware id there are no member columns to read, and the line gets price 0 and
    // discount 0.
    if (w.id.empty()) {
      terms = {0, 0};
    } else {
      // Two stars are needed below: the first opens the "already looked up" optional, the second
      // the terms themselves.
      if (!ctx.member) ctx.member = ReadMemberTerms(query, bill.cardID);
      if (*ctx.member) {
        const auto columns = ReadMemberColumns(query, **ctx.member, w.id);
        terms.price = MemberValue(**ctx.member, columns, 0, terms.price);
        terms.discount = MemberValue(**ctx.member, columns, 1, terms.discount);
      }
    }
  }
  line["discount"] = terms.discount;
  line["price"] = terms.price;
  // When no rate applies the member is left out altogether, so the phone can tell this from a rate
  // of 0.
  if (const auto rate = LineTaxRate(bill.billType, ctx.settings, w.terms)) line["taxrate"] = *rate;

  // Colour and size appear only on lines that have them; an empty id adds neither the id nor the
  // name.
  if (!w.colorid.empty()) {
    line["colorid"] = w.colorid;
    line["colorname"] = NameOf(ctx, query, kBasicColor, w.colorid);
  }
  if (!w.sizeid.empty()) {
    line["sizeid"] = w.sizeid;
    line["sizename"] = NameOf(ctx, query, kBasicSize, w.sizeid);
  }
}

// The ware record's columns, in the order the selection reads them.
constexpr std::string_view kWareRecord =
    "SELECT A.SelfID AS id, A.CodeName AS code, A.ShortName AS short, A.LongName AS name, A.Deleted AS "
    "deleted,"
    " A.Bopomofo AS pinyin, A.IsStop AS isstop, A.Standard AS standard, A.WareType AS waretype,"
    " A.BrandName AS brandname, A.ProducingArea AS area, A.BarCode AS barcode, A.CostingMode AS costingmode,"
    " A.StrictSerial AS strictserial, A.OutTaxRate AS outtaxrate, A.ComeTaxRate AS cometaxrate,"
    " A.USEFULLIFEDAY AS usefullifeday, A.UsefulLifeType AS usefullifetype, A.BuyDiscount AS buydiscount,"
    " A.SaleDiscount AS salediscount, A.Memo AS memo, A.VipMemberDis1 AS vipmemberdis1,"
    " A.VipMemberDis2 AS vipmemberdis2, A.VipMemberDis3 AS vipmemberdis3, A.StandStockQty AS standstockqty,"
    " A.WarningUP AS warningup, A.WarningDown AS warningdown, A.UnitBarCode AS unitbarcode, 0 AS unitno,"
    " A.UnitID AS unitid, A.UnitName0 AS unitname, 1 AS unitrate, A.UnitName1 AS unitname1,"
    " A.UnitRate1 AS unitrate1, A.UnitName2 AS unitname2, A.UnitRate2 AS unitrate2, A.UnitName3 AS unitname3,"
    " A.UnitRate3 AS unitrate3, A.PrepPrice1 AS prepprice1, A.PrepPrice2 AS prepprice2,"
    " A.PrepPrice3 AS prepprice3, A.PrepPrice5 AS prepprice5, A.PrepPrice6 AS prepprice6,"
    " A.PrepPrice4 AS prepprice4, A.IntoPrice AS intoprice, A.InLimitPrice AS inlimitprice,"
    " A.MinPrice AS minprice, A.StandardPrice AS standardprice, A.MemberPrice1 AS memberprice1,"
    " A.MemberPrice2 AS memberprice2, A.MemberPrice3 AS memberprice3";

}  // namespace

// Lines are added to pvData one at a time, so after a failure it may hold finished lines and a
// partly filled one. Callers must go by the return code, not by what pvData contains.
int BillSelectWare(TSysPublic& sys, db::TQuery& pvQuery, db::TStoredProc& pvProc, std::string_view pvDataBase,
                   std::string_view pvOperatorID, std::string_view pvCompanyID, const BillContext& pvBill,
                   const Json& pvDetail, Json& pvData, std::string& pvMsg) {
  pvMsg = kMsgFailed;
  pvData = Json::array();
  try {
    // A null detail is accepted and counts as no wares: the answer is an empty array and
    // kDirectOk. Any other type that is no array is refused.
    if (!pvDetail.is_null() && !pvDetail.is_array()) throw std::invalid_argument("detail is not an array");
    SelectionContext ctx;
    ctx.settings = ReadPriceSettings(sys, pvDataBase);
    ctx.billStockName = BasicIDToField(pvQuery, kBasicStock, pvBill.stockID, "LongName");
    if (pvDetail.is_array()) {
      // Counted by index so that the message can name the faulty element, such as detail[2] for
      // the third.
      for (std::size_t i = 0; i < pvDetail.size(); ++i) {
        const auto& element = pvDetail[i];
        if (!element.is_object())
          throw std::invalid_argument("detail[" + std::to_string(i) + "] is not an object");
        const auto ware = ReadElement(element);
        // The line is added empty and then filled in place, which saves copying it.
        pvData.push_back(Json::object());
        ProposeLine(sys, pvQuery, pvProc, pvOperatorID, pvCompanyID, pvBill, ctx, ware, pvData.back());
      }
    }
  } catch (const std::exception& e) {
    pvMsg = e.what();
    sys.LogMessage(pvMsg, kLogType);
    return kDirectFailed;
  }
  pvMsg.clear();
  return kDirectOk;
}

BillContext ReadBillContext(const ParamTree& q) {
  // The values are matched to BillContext by position, so their order here must follow the order
  // of its members.
  return {q.GetInt("billtype"), q.GetString("clientid"), q.GetString("stockid"), q.GetInt("cardid")};
}

void AnswerCode(DirectReply& reply, int code, std::string msg) {
  if (code == kDirectOk) {
    reply.Succeed();
  } else {
    reply.Refuse(std::move(msg), code);
  }
}

std::string DirectBillSelectWare(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto bill = ReadBillContext(call.qparam);
    // Find gives a null pointer when the request has no detail; it is passed on below as a null
    // Json, which selects nothing.
    const Json* detail = call.qparam.Find("detail");
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    auto proc = call.sys.SqlPool().PopPro(call.params.database);
    std::string msg;
    const int code =
        BillSelectWare(call.sys, *query, *proc, call.params.database, call.params.operatorid,
                       call.params.companyid, bill, detail ? *detail : Json(), reply.result, msg);
    AnswerCode(reply, code, std::move(msg));
  });
}

// Adds one record to pvData and keeps the records an array already holds, whereas BillSelectWare
// starts its array anew. Several wares can be gathered by calling it repeatedly.
int GetWareInfo(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase,
                std::string_view pvOperatorID, std::string_view pvWareID, int pvUnitNo, Json& pvData,
                std::string& pvMsg) {
  pvMsg = kMsgFailed;
  try {
    const auto sql =
        S(kWareRecord) + " FROM " + GetBasicTableNameEX(kBasicWare) + " A WHERE A.SelfID = :WareID";
    // An unknown ware is an ordinary answer: it returns its message without an entry in the log,
    // unlike the exceptions below.
    if (pvQuery.Open(sql, {{S(kOperatorParam), S(pvOperatorID)}, {"WareID", S(pvWareID)}}) < 1) {
      pvMsg = kWareNotFound;
      return kDirectFailed;
    }
    Json record = Json::object();
    pvQuery.Rows().First();
    // The row must be copied into `record` before the calls that follow, as they are given the
    // same query to work with.
    RecordToQJson(pvQuery.Rows(), record);
    FillRecordImage(sys, pvQuery, record, pvDataBase, kBasicWare, "id", "imagepath");
    // Unit 0 needs no lookup, since the record already describes the base unit with rate 1. For a
    // higher number the four unit members are overwritten, but only if the unit is found;
    // otherwise the base unit stays. The prices remain those of the ware record.
    if (pvUnitNo > 0) {
      if (WareUnit unit; GetWareUnit(sys.Log(), pvQuery, pvWareID, pvUnitNo, unit)) {
        record["unitno"] = pvUnitNo;
        record["unitid"] = unit.unitID;
        record["unitname"] = unit.unitName;
        record["unitrate"] = unit.unitRate;
      }
    }
    // Anything other than an array, such as a fresh null Json, is replaced by an empty one before
    // the record is added.
    if (!pvData.is_array()) pvData = Json::array();
    pvData.push_back(std::move(record));
    pvMsg.clear();
    return kDirectOk;
  } catch (const std::exception& e) {
    pvMsg = e.what();
    sys.LogMessage(pvMsg, kLogType);
    return kDirectFailed;
  }
}

}  // namespace torvik
