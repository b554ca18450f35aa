/*
 * Answers two read calls from the phone by turning the request into SQL and the rows into JSON.
 * For the list, the filters become one WHERE clause with bound values, a paged query runs it, and
 * client and stock names are filled into the page. For a single bill the master must be read
 * first, because its stored type and draft state decide which detail, serial and colour-size
 * tables hold its lines. The lines then form one JSON array that the later steps extend in place.
 * Both calls report through the same reply object, which is either refused with a text or marked
 * as succeeded at the end.
 */
#include "bills/bill_read.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "basic/basic_image.h"
#include "basic/basic_list.h"
#include "basic/basic_types.h"
#include "bills/bill_kinds.h"
#include "bills/posting.h"
#include "core/text.h"
#include "db/paged_query.h"
#include "db/sql_text.h"
#include "direct/record_convert.h"

namespace torvik {

namespace {

constexpr std::string_view kLogType = "getBasicList";
constexpr std::string_view kBadBillType = "查询单据类型错误";
// For an id of 0 or below and for a master procedure that returns no row; a negative result code
// gets the longer text of ErrorCodeText.
constexpr std::string_view kBadBill = "查询单据错误";

// SQL Server reads an empty date text as 1900-01-01; the list binds that date itself, so an empty end
// date means the same on every database.
constexpr std::string_view kEmptyDate = "1900-01-01";

// The list's filters that match the start of a master column.
struct PrefixFilter {
  std::string_view field;   // in the request's data
  std::string_view column;  // of BillMasterAll
};
// BillListSelect puts the column name into the SQL text and also uses it as the parameter name. So
// a column may stand here once, and the names have to stay constants of the program.
constexpr PrefixFilter kPrefixFilters[] = {
    {"clientid", "ClientID"}, {"stockid", "StockID"},         {"personid", "PersonID"},
    {"branchid", "BranchID"}, {"auditingman", "AuditingMan"},
};

// Adds a condition and its bound value together for each filter that is present. An empty request
// ends as "WHERE A.Draft = :Draft" with the posted state bound.
db::PageSelect BillListSelect(const ParamTree& q) {
  db::PageSelect s;
  s.select = "SELECT A.*";
  s.from = " FROM BillMasterAll A";
  s.idFields = {"A.BillID"};
  s.orderFields = {"A.BillID DESC"};

  // The draft condition is there in every case, so each later filter can simply start with " AND
  // ".
  std::string where = "A.Draft = :Draft";
  s.params.emplace_back("Draft", std::int64_t{q.GetInt("draft", kDraftPosted)});
  if (const int billType = q.GetInt("billtype"); billType != 0) {
    where += " AND A.BillType = :BillType";
    s.params.emplace_back("BillType", std::int64_t{billType});
  }
  // The end date is looked at only when there is a start date; sent alone it filters nothing.
  if (const auto start = q.GetString("startdate"); !start.empty()) {
    const auto end = q.GetString("enddate");
    where += " AND A.[DATE] BETWEEN :StartDate AND :EndDate";
    s.params.emplace_back("StartDate", start);
    // With a start of 2026-10-05 and no end, the range runs from 2026-10-05 to 1900-01-01, which
    // no date can meet.
    s.params.emplace_back("EndDate", end.empty() ? S(kEmptyDate) : end);
  }
  for (const auto& f : kPrefixFilters) {
    const auto value = q.GetString(f.field);
    if (value.empty()) continue;
    where += " AND A." + S(f.column) + " LIKE :" + S(f.column);
    s.params.emplace_back(S(f.column), db::LikeBeginsWith(value));
  }
  // A subquery and not a join: a bill that moved the ware several times still gives one row and
  // counts once in the totals.
  if (const auto ware = q.GetString("wareid"); !ware.empty()) {
    where += " AND A.BillID IN (SELECT W.BillID FROM StockWareChange W WHERE W.WareID LIKE :WareID)";
    s.params.emplace_back("WareID", db::LikeBeginsWith(ware));
  }
  // The brackets keep the ORs together; without them a match in Summary or Memo would bypass the
  // draft condition and the other filters.
  if (const auto search = q.GetString("searchstr"); !search.empty()) {
    where += " AND (A.Number LIKE :Search OR A.Summary LIKE :Search OR A.Memo LIKE :Search)";
    s.params.emplace_back("Search", db::LikeContains(search));
  }
  s.where = "WHERE " + where;
  return s;
}

// Names of the records a master refers to: (basic type, key member, columns, members).
struct NameFill {
  int basicType;
  std::string_view key;
  // columns[i] supplies members[i], so both lists need the same length and order: "codename" of a
  // client becomes "clientcode" on the bill.
  std::vector<std::string> columns;
  std::vector<std::string> members;
};

// Stock and person occur twice under different keys. Their member names have to differ, or the
// second fill would overwrite the first: "stockid" gives "stockname", "stockid2" gives
// "stockname2".
const std::vector<NameFill>& MasterNames() {
  static const std::vector<NameFill> fills{
      {kBasicClient,
       "clientid",
       {"codename", "longname", "linkman", "movephone", "address", "receivesumto", "payablesumto",
        "prereceivesumto", "prepayablesumto"},
       {"clientcode", "clientname", "linkman", "movephone", "address", "receivesumto", "payablesumto",
        "prereceivesumto", "prepayablesumto"}},
      {kBasicPerson, "personid", {"longname"}, {"personname"}},
      {kBasicStock, "stockid", {"longname"}, {"stockname"}},
      {kBasicStock, "stockid2", {"longname"}, {"stockname2"}},
      {kBasicBranch, "branchid", {"longname"}, {"branchname"}},
      {kBasicPerson, "auditingman", {"longname"}, {"auditingmanname"}},
  };
  return fills;
}

// The name of the line's own unit is not in this list; DirectGetBillEdit fills it from "unitid" in
// a separate call.
const std::vector<NameFill>& LineNames() {
  static const std::vector<NameFill> fills{
      {kBasicWare,
       "wareid",
       {"codename", "longname", "standard", "waretype", "barcode", "unitname0", "unitname1", "unitrate1",
        "unitname2", "unitrate2", "unitname3", "unitrate3"},
       {"warecode", "warename", "standard", "waretype", "barcode", "unitname0", "unitname1", "unitrate1",
        "unitname2", "unitrate2", "unitname3", "unitrate3"}},
      {kBasicStock, "stockid", {"longname"}, {"stockname"}},
      {kBasicPosition, "positionid", {"longname"}, {"positionname"}},
      {kBasicAccount, "accountid", {"codename", "longname"}, {"accountcode", "accountname"}},
      {kBasicBranch, "branchid", {"longname"}, {"branchname"}},
  };
  return fills;
}

// Takes a number as JSON number or as text. Other kinds, null included, give 0, and text is read
// as far as it is numeric, so "12a" gives 12 and "abc" gives 0.
double NumberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return std::strtod(value.get_ref<const std::string&>().c_str(), nullptr);
  return 0;
}

// A fraction as a percentage. The product is rounded to 10 places, so 0.95 shows as 95, not as the
// binary neighbour 94.99999999999999.
double Percent(double fraction) {
  return std::round(fraction * 100 * 1e10) / 1e10;
}

// A line without an orientation reads as 0 and is therefore no goods line.
bool IsGoodsLine(const Json& line) {
  const auto orientation = static_cast<int>(NumberOf(line.value("orientation", Json())));
  return orientation >= 1001 && orientation <= 1003;
}

// The database keeps the discount and tax rate as fractions and the tax amount apart; the phone
// works in percent, calls the amount "tax" and the place on the bill "wareorder".
void ToPhoneTerms(Json& line) {
  // Must run once per line: a second pass would take the tax amount for a rate and turn 26 into a
  // "taxrate" of 2600.
  if (!IsGoodsLine(line)) return;
  // Looking up with [] adds a missing member as null, which NumberOf reads as 0.
  line["discount"] = Percent(NumberOf(line["discount"]));
  // The rate has to be saved before the next line overwrites "tax" with the amount: tax 0.13 and
  // taxation 26 become taxrate 13 and tax 26.
  line["taxrate"] = Percent(NumberOf(line["tax"]));
  line["tax"] = line["taxation"];
  line["wareorder"] = static_cast<int>(NumberOf(line["warenumber"]));
}

std::string ErrorCodeText(int code) {
  return "查询单据错误，错误代码：" + std::to_string(code);
}

// Runs a reading procedure of the bill; false (and the reply refused) on a negative result code.
bool RunBillProc(db::TStoredProc& proc, DirectReply& reply) {
  proc.ExecProc();
  if (const int code = GetProcResult(proc); code < 0) {
    reply.Refuse(ErrorCodeText(code));
    // The refusal is already in the reply, so the caller has to return without calling Succeed.
    return false;
  }
  return true;
}

bool NamesWare(const Json& line) {
  return !ValueText(line.value("wareid", Json())).empty();
}

}  // namespace

std::string DirectGetBillList(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    auto& sys = call.sys;
    const auto select = BillListSelect(call.qparam);
    // Pages count from 0: page 2 with a size of 7 starts at the 15th bill.
    const int pageId = call.qparam.GetInt("pageId");
    const int pageSize = call.qparam.GetInt("pageSize", 30);

    auto query = sys.SqlPool().PopQuery(call.params.database);
    Json foot = Json::array();
    db::DirectPageQueryEx(sys.Log(), *query, select, pageId, pageSize, foot);
    Json detail;
    // The rows go into JSON first, because the name fills below are handed the same query object.
    DataSetToQJson(query->Rows(), detail);
    FillDataSetBasic(*query, detail, kBasicClient, "clientid", {"longname"}, {"clientname"});
    FillDataSetBasic(*query, detail, kBasicStock, "stockid", {"longname"}, {"stockname"});

    reply.result = Json{{"detail", std::move(detail)}, {"foot", std::move(foot)}};
    reply.Succeed();
  });
}

std::string DirectGetBillEdit(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    auto& sys = call.sys;
    const auto& database = call.params.database;
    const int billType = call.qparam.GetInt("billtype");
    // A missing type reads as 0 and is refused here too.
    if (billType <= 0) return reply.Refuse(S(kBadBillType));
    const int billID = call.qparam.GetInt("billid");
    // A negative id would address the other master table.
    if (billID <= 0) return reply.Refuse(S(kBadBill));

    // Two objects from the pool: proc runs both procedures, query serves the lookups of names,
    // pictures, serial numbers and cells.
    auto query = sys.SqlPool().PopQuery(database);
    auto proc = sys.SqlPool().PopPro(database);
    proc->Prepare("P_QueryBillMaster");
    proc->AddIn("@OperatorID", call.params.operatorid);
    proc->AddIn("@CompanyID", call.params.companyid);
    // The sign selects the master table. Id 5 goes out as 5 for an ordinary type and as -5 for an
    // order type, since the two kinds are numbered apart and may share an id.
    proc->AddIn("@BillID", std::int64_t{GetIsOrderBill(billType) ? -billID : billID});
    if (!RunBillProc(*proc, reply)) return;
    auto* master = proc->ResultRows();
    if (!master || master->RecordCount() < 1) return reply.Refuse(S(kBadBill));
    master->First();
    reply.result = Json::object();
    // Copied out now, because the same proc is prepared again for the lines.
    RecordToQJson(*master, reply.result);
    for (const auto& f : MasterNames())
      FillRecordBasic(*query, reply.result, f.basicType, f.key, f.columns, f.members);

    // The lines are where the bill's own type and state keep them, whatever type the phone named.
    const auto storedType = static_cast<std::uint16_t>(NumberOf(reply.result.value("billtype", Json())));
    // Any state other than posted counts as a draft, also a missing one, which reads as 0.
    const bool draft = static_cast<int>(NumberOf(reply.result.value("draft", Json()))) != kDraftPosted;
    const auto sign = GetBillDetailSign(storedType, draft);
    const auto colorSizeTable = ColorSizeTableOf(GetBillDetailTable(storedType, draft));

    proc->Prepare("P_QueryBillDetail");
    proc->AddIn("@OperatorID", call.params.operatorid);
    proc->AddIn("@CompanyID", call.params.companyid);
    proc->AddIn("@dbname", S(sign));
    // The id stays positive even for an order bill; here @dbname carries the choice of tables.
    proc->AddIn("@BillID", std::int64_t{billID});
    if (!RunBillProc(*proc, reply)) return;
    Json lines = Json::array();
    if (auto* rows = proc->ResultRows()) DataSetToQJson(*rows, lines);
    for (auto& line : lines) ToPhoneTerms(line);
    for (const auto& f : LineNames())
      FillDataSetBasic(*query, lines, f.basicType, f.key, f.columns, f.members);
    FillDataSetImage(sys, *query, lines, database, kBasicWare, "wareid", "wareimage");
    FillDataSetBasic(*query, lines, kBasicUnit, "unitid", {"longname"}, {"unitname"});
    FillBillDetailSerialNo(*query, lines, billID, sign);
    // An empty name means that this kind of bill has no colour-size table, and the query could not
    // be built without one.
    if (!colorSizeTable.empty()) FillBillDetailCS(*query, lines, billID, colorSizeTable);

    reply.result["detail"] = std::move(lines);
    reply.Succeed();
  });
}

// Reads the serial rows of the whole bill with one query, groups them by line number and then
// hands each ware line its group.
void FillBillDetailSerialNo(db::TQuery& pvQuery, Json& pvLines, int pvBillID, std::string_view pvSign) {
  const auto serials = SerialTableOfSign(pvSign);
  const auto sql =
      "SELECT LineNumber, SerialNo, SerialField1, SerialField2, Memo, MemoField1, MemoField2 FROM " +
      S(serials.table) + " WHERE BillID = :BillID AND " + S(serials.condition) + " ORDER BY LineNumber, ID";
  // The absolute value lets a caller pass an order bill's id in its negated form as well.
  if (pvQuery.Open(sql, {{"BillID", std::int64_t{std::abs(pvBillID)}}}) < 1 || !pvLines.is_array()) return;

  std::map<std::string, Json> byLine;
  auto& rows = pvQuery.Rows();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    Json entry = Json::object();
    RecordToQJson(rows, entry);
    // Column 0 is LineNumber, so it has to stay first in the SELECT. Keys are text because the
    // line's "billdetailid" is compared as text below.
    auto& list = byLine[rows.AsText(0)];
    if (list.is_null()) list = Json::array();
    list.push_back(std::move(entry));
  }
  for (auto& line : pvLines) {
    if (!NamesWare(line)) continue;
    const auto it = byLine.find(ValueText(line.value("billdetailid", Json())));
    line["serialno"] = it == byLine.end() ? Json::array() : it->second;
  }
}

// The LEFT JOINs keep a cell whose colour or size is not on file; it then comes without that name,
// but its quantity is not lost.
void FillBillDetailCS(db::TQuery& pvQuery, Json& pvLines, int pvBillID, std::string_view pvCSTable) {
  const auto sql =
      "SELECT A.DetailID, A.ColorID, A.SizeID, ABS(A.Quantity) AS Quantity, B.LongName AS ColorName,"
      " C.LongName AS SizeName FROM " +
      S(pvCSTable) +
      " A LEFT JOIN ColorInfo B ON A.ColorID = B.SelfID LEFT JOIN SizeInfo C ON A.SizeID = C.SelfID"
      " WHERE A.BillID = :BillID";
  if (pvQuery.Open(sql, {{"BillID", std::int64_t{std::abs(pvBillID)}}}) < 1 || !pvLines.is_array()) return;

  struct Cell {
    std::string detailID, colorID, colorName, sizeID, sizeName;
    double quantity;
  };
  // The column numbers below follow the SELECT list, where the two names come last (4 and 5),
  // after the quantity (3).
  std::vector<Cell> cells;
  auto& rows = pvQuery.Rows();
  for (rows.First(); !rows.Eof(); rows.Next())
    cells.push_back({rows.AsText(0), rows.AsText(1), rows.AsText(4), rows.AsText(2), rows.AsText(5),
                     rows.IsNull(3) ? 0.0 : rows.AsDouble(3)});

  for (auto& line : pvLines) {
    if (!NamesWare(line)) continue;
    const auto detailID = ValueText(line.value("billdetailid", Json()));
    // Colour-size rows count base units; the line may be in a larger unit.
    const double unitRate = NumberOf(line.value("unitrate", Json()));
    // Once the bill has cells at all, a ware line without any of its own gets an empty array.
    Json list = Json::array();
    for (const auto& c : cells) {
      if (c.detailID != detailID) continue;
      // With a rate of 12, a stored 24 is shown as 2. A missing rate reads as 0 and leaves the
      // quantity undivided, so there is no division by zero.
      list.push_back({{"colorid", c.colorID},
                      {"colorname", c.colorName},
                      {"sizeid", c.sizeID},
                      {"sizename", c.sizeName},
                      {"quantity", unitRate > 1 ? c.quantity / unitRate : c.quantity}});
    }
    line["colorsize"] = std::move(list);
  }
}

}  // namespace torvik
