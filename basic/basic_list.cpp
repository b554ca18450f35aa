/*
 * Answers the phone's class tree and record lists, and fills other rows with fields of the basic
 * records they refer to. A list request is read into a plain struct, turned into a page select,
 * run, and converted to JSON; later steps then add pictures, stock quantities and download rows to
 * the converted page. These steps reuse the one pooled query, so the page has to be converted
 * before the first of them runs. The page helpers collect the row keys, send one statement for all
 * of them and match the answers back by row position, which keeps the number of statements
 * independent of the page size.
 */
#include "basic/basic_list.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

#include "basic/basic_columns.h"
#include "basic/basic_image.h"
#include "basic/basic_types.h"
#include "bills/cash_bank.h"
#include "core/text.h"
#include "db/paged_query.h"
#include "db/sql_text.h"
#include "direct/page_keys.h"
#include "direct/record_convert.h"
#include "reports/stock_query.h"
#include "wares/colour_size.h"

namespace torvik {

namespace {

constexpr std::string_view kBadType = "基本信息类型错误";

// ---- getBasicClass -------------------------------------------------------------------------------

// The sub-classes of one class; a class "isSon" (has no sub-class of its own) when no row of the
// source names it as parent and is itself a class.
std::string SubClassesSql(int basicType) {
  // The source is used twice, as A for the classes listed and as S for the check on their
  // children. NodeSum > 0 is what makes a row a class; the record lists below ask for NodeSum = 0
  // instead.
  const auto source = GetBasicTableNameEX(basicType);
  return "SELECT A.SelfID AS id, " + BasicColumn(basicType, "CodeName") +
         " AS code, A.LongName AS name, CASE WHEN EXISTS (SELECT 1 FROM " + source +
         " S WHERE S.ParentID = A.SelfID AND S.NodeSum > 0) THEN 0 ELSE 1 END AS isSon FROM " + source +
         " A WHERE A.ParentID = :ParentID AND A.NodeSum > 0 AND A.Deleted = 0 AND A.IsStop = 0 ORDER BY "
         "A.ParentID, " +
         BasicColumn(basicType, "OrderNo") + ", A.SelfID";
}

// The parameter is named :ParentID although it is compared with SelfID, so that
// DirectGetBasicClass can run this and the SubClassesSql statement with the same parameters.
std::string ParentOfSql(const std::string& source) {
  return "SELECT A.ParentID FROM " + source + " A WHERE A.SelfID = :ParentID";
}

// ---- getBasicList --------------------------------------------------------------------------------

struct BasicListRequest {
  int basicType = 0;
  std::string parentId;  // "" lists every record
  int isStop = 0;
  std::string searchStr;
  std::optional<int> updateFlag;  // present: download mode
  int flag = 0;
  std::string standard, wareType, brand, area;
  std::string stockId, positionId;
  int pageId = 0;
  int pageSize = 30;
};

BasicListRequest ReadBasicListRequest(const ParamTree& q) {
  BasicListRequest r;
  r.basicType = q.GetInt("basicType");
  r.parentId = q.GetString("parentId", kRootID);
  // The root is stored as "", which makes the LIKE pattern "%" and so matches every id. Any other
  // parent, say "00002", becomes "00002%" and matches the ids that begin with it.
  if (r.parentId == kRootID) r.parentId.clear();
  r.isStop = q.GetInt("isStop");
  r.searchStr = q.GetString("searchStr");
  // Presence matters, not just the value: a flag of 0 is a download of the rows whose UpdateFlag
  // is above 0, while a missing or null flag is an ordinary list.
  if (const Json* u = q.Find("updateflag"); u && !u->is_null()) r.updateFlag = q.GetInt("updateflag");
  r.flag = q.GetInt("flag");
  r.standard = q.GetString("standard");
  r.wareType = q.GetString("waretype");
  r.brand = q.GetString("brand");
  r.area = q.GetString("area");
  r.stockId = q.GetString("stockid");
  r.positionId = q.GetString("positionid");
  r.pageId = q.GetInt("pageId");
  r.pageSize = q.GetInt("pageSize", 30);
  return r;
}

constexpr std::string_view kCommonColumns =
    "A.IndexID, A.SelfID AS id, A.ParentID AS parentid, A.CodeName AS code, A.ShortName AS short, "
    "A.LongName AS name, A.Deleted, A.Bopomofo AS pinyin, A.IsStop";

// NodeSum tells classes from records, which a download needs because it returns both.
constexpr std::string_view kTreeColumns = ", A.UpdateFlag, A.NodeSum, A.memo";

// A client's balances over all its companies.
constexpr std::string_view kClientColumns =
    ", A.isclient, A.clienttype, A.areaid, A.linkman, A.linkmanduty, A.linkmanmovephone, A.address, "
    "A.movephone, A.telephone, A.applypricemode, "
    "(SELECT SUM(C.ReceiveSumTo - C.PayableSumTo) FROM ClientDetailInfo C WHERE C.ClientID = A.SelfID) AS "
    "receivesumto, "
    "(SELECT SUM(C.PrePayableSumTo - C.PreReceiveSumTo) FROM ClientDetailInfo C WHERE C.ClientID = A.SelfID) "
    "AS "
    "prepayablesumto";

// "imagepath" is selected as a flag (has a main picture) and turned into the address afterwards,
// so the statement needs no text concatenation, which the two servers write differently.
constexpr std::string_view kWareColumns =
    ", A.Standard, A.WareType, A.BrandName AS brand, A.ProducingArea AS area, A.BarCode, A.CostingMode, "
    "A.wareprop, A.StrictSerial, A.OutTaxRate, A.ComeTaxRate, A.InputQtyMode, A.USEFULLIFEDAY, "
    "A.UsefulLifeType, A.BuyDiscount, A.SaleDiscount, A.VipMemberDis1, A.VipMemberDis2, A.VipMemberDis3, "
    "A.StandStockQty, A.WarningUP, A.WarningDown, A.UnitBarCode, A.UnitID, A.UnitName0 AS unitname, "
    "A.UnitName0 AS unitname0, A.UnitName1, A.UnitRate1, A.UnitName2, A.UnitRate2, A.UnitName3, A.UnitRate3, "
    "A.PrepPrice1, A.PrepPrice2, A.PrepPrice3, A.PrepPrice5, A.PrepPrice6, A.PrepPrice4, A.IntoPrice, "
    "A.InLimitPrice, A.MinPrice, A.StandardPrice, A.MemberPrice1, A.MemberPrice2, A.MemberPrice3, "
    "CASE WHEN EXISTS (SELECT 1 FROM BasicImage I WHERE I.IndexID = 0 AND I.BasicType = 308 AND "
    "I.BasicID = A.SelfID) THEN 1 ELSE 0 END AS imagepath";

// Units get constants for the update flag and node sum, so their rows have the same members as the
// other types.
constexpr std::string_view kUnitColumns = ", 0 AS updateflag, 0 AS nodesum, A.memo";

// A complete column list, not an addition to kCommonColumns: it has its own id, code and name
// columns and no leading comma.
constexpr std::string_view kBillTypeColumns =
    "A.selfid AS id, A.parentid, A.nodeindex, A.nodesum, A.nodecount, A.shortname AS short, A.longname AS "
    "name, "
    "A.billtype, A.memo, A.deleted, A.numberhead, A.auditingid, A.auditingname1, A.auditingname2, "
    "A.auditingname3, A.auditingname4, A.auditingname5, A.snformat, A.snmax, A.isstop, A.usepwdcard";

// Adds "<condition>" to the WHERE clause being built.
void And(std::string& where, std::string_view condition) {
  where += where.empty() ? "WHERE " : " AND ";
  where.append(condition);
}

// The page select of a list request. Every request value travels as a parameter.
db::PageSelect BasicListSelect(TSysPublic& sys, const BasicListRequest& r, std::string_view operatorID,
                               std::string_view database) {
  // Builds the statement in parts: columns by type, then conditions through And, then the order. A
  // condition that names a parameter must add it to s.params in the same branch, or the statement
  // and its parameters no longer match.
  db::PageSelect s;
  s.from = " FROM " + GetBasicTableNameEX(r.basicType) + " A";
  s.params.emplace_back(std::string(kOperatorParam), std::string(operatorID));
  // IndexID is the default for both identifying and ordering the rows; a type that needs something
  // else overrides it below.
  s.idFields = {"A.IndexID"};
  s.orderFields = {"A.IndexID"};

  // These three types don't share the common columns, so they return early. The stop, update flag
  // and other filters further down therefore don't apply to them.
  switch (r.basicType) {
    case kBasicBillType:
      s.select = "SELECT " + std::string(kBillTypeColumns);
      And(s.where, "A.SelfID <> '00000' AND A.SelfID LIKE :Parent AND A.Deleted = 0 AND A.NodeSum = 0");
      s.params.emplace_back("Parent", r.parentId + "%");
      // Bill types are searched by name only, without the code and pinyin columns used for the
      // other types.
      if (!r.searchStr.empty()) {
        And(s.where, "A.LongName LIKE :Search");
        s.params.emplace_back("Search", db::LikeContains(r.searchStr));
      }
      s.idFields = s.orderFields = {"A.SelfID"};
      return s;
    case kBasicLoginUser:
      // Every column but the password, which is taken out of the rows after conversion.
      s.select = "SELECT A.*";
      // Login users are identified by PersonID. Neither the parent nor the search text narrows
      // this list.
      s.idFields = s.orderFields = {"A.PersonID"};
      return s;
    case kBasicAccountOpposite:
      s.select = "SELECT A.indexid, A.longname AS name, A.accountid";
      return s;
    default:
      break;
  }

  s.select = "SELECT " + std::string(kCommonColumns);
  switch (r.basicType) {
    case kBasicClient:
      s.select += std::string(kTreeColumns) + std::string(kClientColumns);
      break;
    case kBasicPerson:
      s.select += std::string(kTreeColumns) + std::string(kPersonColumns);
      break;
    case kBasicStock:
      s.select += std::string(kTreeColumns) + std::string(kStockColumns);
      break;
    case kBasicWare:
      s.select += std::string(kTreeColumns) + std::string(kWareColumns);
      break;
    case kBasicUnit:
      s.select += kUnitColumns;
      break;
    default:  // areas, departments, companies, positions, accounts, colours, sizes and their groups
      s.select += kTreeColumns;
      break;
  }

  // Only an ordinary list is limited to the parent, to live rows and to records. A download leaves
  // these conditions out, so changed classes and deleted rows come along too, and the Deleted and
  // NodeSum columns tell them apart.
  if (!r.updateFlag) {
    And(s.where, "A.SelfID <> '00000' AND A.SelfID LIKE :Parent AND A.Deleted = 0 AND A.NodeSum = 0");
    s.params.emplace_back("Parent", r.parentId + "%");
  }
  // 0, the default, hides stopped records. A positive value doesn't select the stopped ones alone
  // but lists them together with the rest. This applies to downloads as well.
  if (r.isStop <= 0) And(s.where, "A.IsStop = 0");
  if (!r.searchStr.empty()) {
    // The bracket opened here is closed when the condition is added. Without it the ORs would
    // escape the AND with the other conditions and let rows of other parents through.
    std::string search = "(A.CodeName LIKE :Search OR A.LongName LIKE :Search OR A.Bopomofo LIKE :Search";
    if (r.basicType == kBasicWare) {
      search +=
          " OR EXISTS (SELECT 1 FROM WareInfoBarCode W WHERE W.WareID = A.SelfID AND W.BarCode = :BarCode)";
      // The barcode is compared whole, with the search text as typed, while the other columns
      // match text anywhere inside them through LikeContains.
      s.params.emplace_back("BarCode", r.searchStr);
    }
    if (r.basicType == kBasicClient)
      search += " OR A.LinkMan LIKE :Search OR A.LinkManMovePhone LIKE :Search";
    And(s.where, search + ")");
    // Added once, though :Search occurs several times in the condition.
    s.params.emplace_back("Search", db::LikeContains(r.searchStr));
  }

  if (r.basicType == kBasicClient) {
    // The flag picks clients by their isClient value: 1 lists 0 and 1, 2 lists 0 and 2, 3 and 4
    // both list 4, and 5 lists 5. Any other flag, the default 0 included, sets no limit. Value 0
    // therefore shows up under both flag 1 and flag 2.
    switch (r.flag) {
      case 1:
        And(s.where, "A.isClient IN (0, 1)");
        break;
      case 2:
        And(s.where, "A.isClient IN (0, 2)");
        break;
      case 3:
      case 4:
        And(s.where, "A.isClient = 4");
        break;
      case 5:
        And(s.where, "A.isClient = 5");
        break;
      default:
        break;
    }
  }
  // Stocks and units are always downloaded whole.
  if (r.updateFlag && r.basicType != kBasicStock && r.basicType != kBasicUnit) {
    // Strictly greater: a caller that sends 120 gets rows from 121 on and not the ones already at
    // 120.
    And(s.where, "A.UpdateFlag > :UpdateFlag");
    s.params.emplace_back("UpdateFlag", std::int64_t{*r.updateFlag});
  }
  if (r.basicType == kBasicWare) {
    // Each filter pairs a condition with the request text for it. The pointers refer into `r`,
    // which outlives the loop.
    const std::pair<std::string_view, const std::string*> filters[] = {
        {"A.Standard LIKE :Standard", &r.standard},
        {"A.WareType LIKE :WareType", &r.wareType},
        {"A.BrandName LIKE :Brand", &r.brand},
        {"A.ProducingArea LIKE :Area", &r.area}};
    for (const auto& [condition, value] : filters) {
      if (value->empty()) continue;
      And(s.where, condition);
      // The parameter name is cut from the condition itself: "A.BrandName LIKE :Brand" gives
      // "Brand". It has to stand last in the condition, because everything after the colon is
      // taken.
      const auto colon = condition.find(':');
      s.params.emplace_back(std::string(condition.substr(colon + 1)), db::LikeContains(*value));
    }
    // Wares are listed in their class order. A download keeps the IndexID order, and idFields
    // stays IndexID in both cases.
    if (!r.updateFlag) s.orderFields = {"A.ParentID", "A.OrderNo"};
  }
  // For accounts the request flag goes to GetCashBankSql, which supplies both a condition and its
  // parameters; the two must be added together. A download is not narrowed this way.
  if (r.basicType == kBasicAccount && !r.updateFlag) {
    auto cashBank = GetCashBankSql(sys, database, operatorID, r.flag);
    And(s.where, cashBank.sql);
    for (auto& p : cashBank.params) s.params.push_back(std::move(p));
  }
  return s;
}

// The ware rows' "imagepath" flags become addresses.
void FillImagePaths(TSysPublic& sys, Json& rows, std::string_view database) {
  if (!rows.is_array()) return;
  // Read once for the page, so each address in it carries the same token.
  const std::string token = sys.Token();
  for (auto& row : rows) {
    auto& path = row["imagepath"];
    // A value that is null, missing or not a number counts as no picture. The flag is overwritten
    // by the address, so running this twice on the same rows would clear them all.
    const bool has = path.is_number() && path.get<int>() != 0;
    path = has ? ImageAddress(database, kBasicWare, token, 0, ValueText(row["id"])) : "";
  }
}

// ---- download supplement ------------------------------------------------------------------------

// What a download adds to each record of a basic type: the rows of `table` whose `keyColumn` is the
// record's id, as array member `member` (absent without rows).
struct DownloadRows {
  int basicType;
  std::string_view table;
  std::string_view keyColumn;
  std::string_view orderBy;  // within one record's rows: "" for the table's own order
  const char* member;
};
// A type occurs at most once here, because the lookup in FillDataSetDownload stops at the first
// match. Table and column names go into the SQL text as they are, so they must stay constants.
constexpr DownloadRows kDownloadRows[] = {
    {kBasicClient, "ClientDetailInfo", "ClientID", "", "receivepay"},
    {kBasicWare, "WareMultiUnit", "WareID", "UnitRowNumber", "unit"},
    {kBasicColorGroup, "ColorGroupDetail", "GroupID", "[Order]", "detail"},
    {kBasicSizeGroup, "SizeGroupDetail", "GroupID", "[Order]", "detail"},
};

// The rows of every record of the page in one statement.
void AddPageRows(db::TQuery& query, Json& rows, const PageKeys& keys, const DownloadRows& what) {
  // A page without ids has nothing to look up, and an empty IN list would not be valid SQL.
  if (keys.Empty()) return;
  std::string sql =
      "SELECT * FROM " + S(what.table) + " WHERE " + S(what.keyColumn) + " IN (" + keys.InList() + ")";
  // Sorted by the key first and then within it. RowsByKey groups the rows by key, so the second
  // column is the one that decides the order inside each record's array.
  if (!what.orderBy.empty()) sql += " ORDER BY " + S(what.keyColumn) + ", " + S(what.orderBy);
  query.Open(sql, keys.Params());
  auto& found = query.Rows();
  // Each found row is assigned to its record by the key column, which is located by name because
  // SELECT * fixes no position for it.
  GiveRowsByKey(rows, keys, RowsByKey(found, found.FindField(what.keyColumn)), what.member);
}

}  // namespace

std::string DirectGetBasicClass(DirectCall& call) {
  return AnswerDirect(call.sys, "getBasicClass", [&](DirectReply& reply) {
    const int basicType = call.qparam.GetInt("basicType");
    // Checked before any SQL is built, since the table name becomes part of the statement text.
    if (basicType == 0 || GetBasicTableName(basicType).empty()) return reply.Refuse(std::string(kBadType));
    std::string parentID = call.qparam.GetString("parentId", kRootID);
    // The default above covers a missing parameter; this line covers one that was sent empty. Both
    // mean the root.
    if (parentID.empty()) parentID = kRootID;

    const std::string source = GetBasicTableNameEX(basicType);
    // Classes are read with kAnyOperator, whereas getBasicList passes the caller's own operator
    // id.
    const db::SqlParams params{{std::string(kOperatorParam), std::string(kAnyOperator)},
                               {"ParentID", parentID}};
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    Json result = Json::object();
    query->Open(SubClassesSql(basicType), params);
    // Converted before the next Open, which replaces the query's rows.
    DataSetToQJson(query->Rows(), result["detail"]);
    // "lastId" is where the phone goes one level up: "" at the root, otherwise the parent of the
    // class being shown. When that class isn't found, the member is left out.
    if (parentID == kRootID) {
      result["lastId"] = "";
    } else if (query->Open(ParentOfSql(source), params) > 0) {
      auto& rows = query->Rows();
      rows.First();
      result["lastId"] = rows.AsText(0);
    }
    reply.result = std::move(result);
    reply.Succeed();
  });
}

std::string DirectGetBasicList(DirectCall& call) {
  return AnswerDirect(call.sys, "getBasicList", [&](DirectReply& reply) {
    const auto r = ReadBasicListRequest(call.qparam);
    if (r.basicType == 0 || GetBasicTableName(r.basicType).empty())
      return reply.Refuse(std::string(kBadType));
    auto& sys = call.sys;
    const auto& database = call.params.database;

    auto query = sys.SqlPool().PopQuery(database);
    // The operator id comes from the call's own parameters and not from the request data, so the
    // list is built for the operator the call was made as.
    const auto select = BasicListSelect(sys, r, call.params.operatorid, database);
    Json foot = Json::array();
    db::DirectPageQueryEx(sys.Log(), *query, select, r.pageId, r.pageSize, foot);
    Json detail;
    // `detail` must hold the page before the steps below run, because they open the same query for
    // their own statements.
    DataSetToQJson(query->Rows(), detail);

    // The login user statement selects every column, so the password has to be removed here,
    // before the rows reach the reply.
    if (r.basicType == kBasicLoginUser && detail.is_array())
      for (auto& row : detail) row.erase("password");
    if (r.basicType == kBasicWare) {
      FillImagePaths(sys, detail, database);
      if (detail.is_array()) {
        // The colour-size rows are added for version "VK" only; the stock quantities after it are
        // added for each ware list.
        if (sys.Version() == "VK") FillDataSetCSs(*query, detail);
        FillDataSetWareQuantitys(sys, *query, detail, call.params.companyid, r.stockId, r.positionId);
      }
    }
    // Keyed on the flag being present, so a first download with flag 0 gets its supplement as
    // well.
    if (r.updateFlag) FillDataSetDownload(sys, *query, database, detail, r.basicType);

    reply.result = Json{{"detail", std::move(detail)}, {"foot", std::move(foot)}};
    reply.Succeed();
  });
}

// Adds the rows of the type's detail table to a downloaded page and, for wares, the picture
// addresses. Each row needs its "id" member.
void FillDataSetDownload(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase, Json& pvData,
                         int pvBasicType) {
  if (!pvData.is_array()) return;
  const auto what = std::find_if(std::begin(kDownloadRows), std::end(kDownloadRows),
                                 [&](const DownloadRows& d) { return d.basicType == pvBasicType; });
  // Types without an entry in the table have nothing to add and cost no statement.
  if (what == std::end(kDownloadRows)) return;
  // A few statements for the page, whatever its size: at a customer each is a round trip.
  std::vector<std::string> ids;
  ids.reserve(pvData.size());
  for (auto& row : pvData) ids.push_back(ValueText(row["id"]));
  const PageKeys keys(ids);
  AddPageRows(pvQuery, pvData, keys, *what);
  // Wares get all their picture addresses here, in addition to the single main one in "imagepath".
  // The same keys and ids serve both statements, so rows must not be added or removed in between.
  if (pvBasicType == kBasicWare)
    FillDataSetImageAddresses(sys, pvQuery, pvData, keys, ids, pvDataBase, kBasicWare, "images");
}

namespace {

// What FillRecordBasic selects: the record, and a client's totals.
std::string BasicRecordSelect(int pvBasicType) {
  // All columns are selected, so callers may ask for any field of the record by name. The text
  // ends after the alias A, and each caller appends its own WHERE.
  std::string sql = "SELECT A.*";
  if (pvBasicType == kBasicClient) {
    // total("PayableSumTo", "payablesumto") sums that column over the client's rows for all
    // companies; ISNULL gives 0 for a client that has none.
    const auto total = [&](std::string_view column, std::string_view alias) {
      return ", ISNULL((SELECT SUM(C." + S(column) +
             ") FROM ClientDetailInfo C WHERE C.ClientID = A.SelfID), 0) AS " + S(alias);
    };
    sql += total("ReceiveSumTo", "receivesumto") + total("PayableSumTo", "payablesumto") +
           total("PreReceiveSumTo", "prereceivesumto") + total("PrePayableSumTo", "prepayablesumto");
  }
  return sql + " FROM " + GetBasicTableNameEX(pvBasicType) + " A";
}

// The key a row refers to; empty and "0" refer to nothing. (Reading the member adds it, as null, to a
// row that lacks it: replies have always carried it so.)
std::string ReferenceOf(Json& pvRow, std::string_view pvKeyName) {
  std::string key = ValueText(pvRow[std::string(pvKeyName)]);
  // "0" is made empty here, so the callers have a single value to test for a missing reference.
  return key == "0" ? std::string() : key;
}

}  // namespace

// Looks up the record one row refers to and copies fields of it into the row. pvKeyField goes into
// the SQL text unescaped, so it must be a column name from the code and never a request value; the
// key itself travels as a parameter.
void FillRecordBasic(db::TQuery& pvQuery, Json& pvData, int pvBasicType, std::string_view pvKeyName,
                     const std::vector<std::string>& pvValueField,
                     const std::vector<std::string>& pvValueName, std::string_view pvKeyField) {
  const std::string key = ReferenceOf(pvData, pvKeyName);
  if (key.empty()) return;
  const auto sql = BasicRecordSelect(pvBasicType) + " WHERE A." + std::string(pvKeyField) + " = :Key";
  // When no record matches, the target members are not written, not even as empty texts.
  if (pvQuery.Open(sql, {{std::string(kOperatorParam), std::string(kAnyOperator)}, {"Key", key}}) < 1) return;

  auto& rows = pvQuery.Rows();
  rows.First();
  // Fields and names are paired by position: {"LongName", "CodeName"} with {"clientname",
  // "clientcode"} puts LongName into "clientname". If one list is longer, its surplus is ignored.
  for (std::size_t i = 0; i < pvValueField.size() && i < pvValueName.size(); ++i)
    pvData[pvValueName[i]] = rows.TextOf(pvValueField[i]);
}

// Does for a page what FillRecordBasic does for one row, with the same pairing of fields and names
// and the same demand that pvKeyField be a column name from the code.
void FillDataSetBasic(db::TQuery& pvQuery, Json& pvData, int pvBasicType, std::string_view pvKeyName,
                      const std::vector<std::string>& pvValueField,
                      const std::vector<std::string>& pvValueName, std::string_view pvKeyField) {
  if (!pvData.is_array()) return;
  // One statement for the page, whatever its size: at a customer each is a round trip.
  std::vector<std::string> rowKeys;
  rowKeys.reserve(pvData.size());
  // Rows without a reference keep an empty entry, so that KeyOfRow(r) below still belongs to row
  // r.
  for (auto& row : pvData) rowKeys.push_back(ReferenceOf(row, pvKeyName));
  const PageKeys keys(rowKeys);
  // If no row refers to anything, no statement is sent and the rows stay as they are.
  if (keys.Empty()) return;
  pvQuery.Open(
      BasicRecordSelect(pvBasicType) + " WHERE A." + std::string(pvKeyField) + " IN (" + keys.InList() + ")",
      keys.Params({{std::string(kOperatorParam), std::string(kAnyOperator)}}));
  const std::size_t count = std::min(pvValueField.size(), pvValueName.size());
  std::unordered_map<std::string, std::vector<std::string>> values;  // the first record of each key
  for (auto& rows = pvQuery.Rows(); !rows.Eof(); rows.Next()) {
    // try_emplace reports whether the key is new. When several records share a key, the first row
    // returned wins and later ones are skipped, which also keeps each list at exactly `count`
    // values.
    auto [found, added] = values.try_emplace(ComparedKey(rows.TextOf(pvKeyField)));
    if (!added) continue;
    for (std::size_t i = 0; i < count; ++i) found->second.push_back(rows.TextOf(pvValueField[i]));
  }
  for (std::size_t r = 0; r < pvData.size(); ++r) {
    // Several rows may refer to the same record, so its values are copied and stay in the map. A
    // row without a match is left without the members, as in FillRecordBasic.
    const auto found = values.find(keys.KeyOfRow(r));
    if (found == values.end()) continue;
    for (std::size_t i = 0; i < count; ++i) pvData[r][pvValueName[i]] = found->second[i];
  }
}

}  // namespace torvik
