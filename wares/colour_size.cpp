/*
 * Answers the colour and size requests and puts colour-size rows into the JSON of other handlers.
 * The group handlers turn the request member "cstype" into a row of kCSKinds and build their SQL
 * from its table and column names, while request values travel as bound parameters. Each handler
 * runs its body inside AnswerDirect and borrows a query, procedure or statement from the pool for
 * the request's database. The Fill functions work on a query and JSON that the caller owns, and
 * add a member in place.
 */
#include "wares/colour_size.h"

#include <array>
#include <cstdint>
#include <utility>

#include "basic/basic_save.h"
#include "core/text.h"
#include "db/sql_text.h"
#include "direct/page_keys.h"
#include "direct/record_convert.h"

namespace torvik {

namespace {

// The position is the key: CSKindOf takes element 0 for colours and element 1 for sizes, so the
// two rows must keep this order.
constexpr std::array kCSKinds{
    CSKind{"Color", "ColorInfo", "ColorGroupInfo", "ColorGroupDetail", "ColorID", "P_InsertColorInfo", true},
    CSKind{"Size", "SizeInfo", "SizeGroupInfo", "SizeGroupDetail", "SizeID", "P_InsertSizeInfo", false},
};

constexpr std::string_view kUngroupedName = "未分组";
constexpr std::string_view kEmptyGroupID = "信息组不能为空！";
constexpr std::string_view kNoWareID = "商品ID不能为空！";
// Each added record gets this same value, so it sorts behind members with a lower [Order]. Two
// records added this way tie, and the ORDER BY in GetCSGroups leaves their sequence to the
// database.
constexpr std::int64_t kJoinedOrder = 99;  // where a record added to a group goes

// An active record or group: a record, not a class, neither deleted nor stopped.
std::string ActiveIn(std::string_view alias) {
  // The alias is pasted into the statement, so it must come from code, not from a request. The
  // conditions carry no outer parentheses: they combine with AND as they stand, but would need
  // parentheses beside an OR.
  const auto a = S(alias);
  return a + ".NodeSum = 0 AND " + a + ".Deleted = 0 AND " + a + ".isStop = 0";
}

// A ware's rows of WareInfoColorSize (alias A) with the colour (B) or size (C) they name.
constexpr std::string_view kWareCSFrom =
    " FROM WareInfoColorSize A"
    " LEFT JOIN ColorInfo B ON A.CSType = 0 AND B.SelfID = A.CSTypeID"
    " LEFT JOIN SizeInfo C ON A.CSType = 1 AND C.SelfID = A.CSTypeID";
// Narrows the join to one ware. The WHERE is already open, so users append further conditions with
// AND and then their own ORDER BY.
const std::string kWareCSSource = S(kWareCSFrom) + " WHERE A.WareID = :WareID";
// The joins test CSType, so a row can find its name in B or in C, not in both. The joins are LEFT
// JOINs, so a row whose colour or size record is missing stays in the result with a NULL name.
constexpr std::string_view kCSName = "CASE WHEN A.CSType = 0 THEN B.LongName ELSE C.LongName END";

}  // namespace

// The reference points into a constant table and stays valid for the whole run. Values such as 2
// or -1 choose sizes rather than index the table, so no cstype can reach outside it.
const CSKind& CSKindOf(int pvCSType) {
  return pvCSType == 0 ? kCSKinds[0] : kCSKinds[1];
}

// The check for -5 must come before SaveResultMessage, which serves the other codes. So -5 gives
// the general text ending in -5, while -4 is passed on.
std::string CSProcResultMessage(int pvResult) {
  // -5 is a ware's barcode: a colour or size procedure does not document it.
  if (pvResult == kWareBarcodeTaken) return "操作数据库错误，错误代码：" + std::to_string(pvResult);
  return SaveResultMessage(pvResult);
}

// Runs one statement for the groups, one per group for its members and one for the ungrouped
// records, so three groups cost five statements. They all reopen the same query, which is why each
// result is copied into JSON before the next Open.
Json GetCSGroups(db::TQuery& pvQuery, const CSKind& pvKind) {
  const auto groups = "SELECT A.SelfID id, A.CodeName code, A.LongName name FROM " + S(pvKind.groupTable) +
                      " A WHERE " + ActiveIn("A") + " ORDER BY A.IndexID";
  // Members are chosen by their membership row alone, without the ActiveIn conditions that the
  // other two statements apply.
  const auto members = "SELECT B.SelfID id, B.CodeName code, B.LongName name, A.[Order] [Order] FROM " +
                       S(pvKind.detailTable) + " A LEFT JOIN " + S(pvKind.recordTable) + " B ON A." +
                       S(pvKind.idColumn) + " = B.SelfID WHERE A.GroupID = :GroupID ORDER BY A.[Order]";
  // A membership counts only if its group is active. A colour whose single group is stopped
  // therefore appears here, while one that is in a stopped and an active group does not.
  const auto ungrouped = "SELECT A.SelfID id, A.CodeName code, A.LongName name FROM " +
                         S(pvKind.recordTable) + " A WHERE " + ActiveIn("A") +
                         " AND NOT EXISTS (SELECT 1 FROM " + S(pvKind.detailTable) + " D INNER JOIN " +
                         S(pvKind.groupTable) + " G ON D.GroupID = G.SelfID WHERE D." + S(pvKind.idColumn) +
                         " = A.SelfID AND " + ActiveIn("G") + ") ORDER BY A.IndexID";

  Json result = Json::array();
  pvQuery.Open(groups);
  DataSetToQJson(pvQuery.Rows(), result);
  for (auto& group : result) {
    // A fresh value for each group, so that a group without members shows null and takes nothing
    // over from the group before it.
    Json detail;
    pvQuery.Open(members, {{"GroupID", MemberText(group, "id")}});
    DataSetToQJson(pvQuery.Rows(), detail);
    group["detail"] = std::move(detail);
  }

  Json rest = Json::object();
  rest["id"] = "";
  rest["name"] = kUngroupedName;
  Json detail;
  pvQuery.Open(ungrouped);
  DataSetToQJson(pvQuery.Rows(), detail);
  rest["detail"] = std::move(detail);
  result.push_back(std::move(rest));
  return result;
}

std::string DirectgetCSGroup(DirectCall& call) {
  return AnswerDirect(call.sys, "getBasicList", [&](DirectReply& reply) {
    const auto& kind = CSKindOf(call.qparam.GetInt("cstype", 0));
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    reply.result = GetCSGroups(*query, kind);
    reply.Succeed();
  });
}

// The procedure has to run first because it hands back the record's id in @NewSelfID, which the
// membership row needs. A refused save returns before the join, so the group stays as it was.
std::string DirectAddCSGroupItem(DirectCall& call) {
  return AnswerDirect(call.sys, "getBasicList", [&](DirectReply& reply) {
    const auto& q = call.qparam;
    const auto& kind = CSKindOf(q.GetInt("cstype", 0));
    const auto id = q.GetString("id");
    const auto groupID = q.GetString("groupid");

    auto proc = call.sys.SqlPool().PopPro(call.params.database);
    proc->Prepare(S(kind.insertProc));
    proc->AddIn("@OperatorID", call.params.operatorid);
    proc->AddIn("@CompanyID", call.params.companyid);
    // A request that carries an id runs the procedure in mode "U", one without an id in mode "I".
    // The steps after the call are the same for both modes.
    proc->AddIn("@MODE", std::string(id.empty() ? "I" : "U"));
    proc->AddIn("@SelfID", id);
    proc->AddIn("@CodeName", q.GetString("code"));
    proc->AddIn("@LongName", q.GetString("name"));
    proc->AddIn("@Memo", q.GetString("memo"));
    proc->AddIn("@Bopomofo", q.GetString("pinyin"));
    // SQL Server rejects a call that names a parameter the procedure does not declare, so
    // @ColorValue goes to the colour procedure only.
    if (kind.hasColorValue) proc->AddIn("@ColorValue", std::int64_t{0});
    proc->AddIn("@CurrRow", std::int64_t{0});
    for (int i = 1; i <= 5; ++i) proc->AddIn("@ZW_Custom" + std::to_string(i), std::string());
    proc->AddInOut("@NewSelfID", "nvarchar(100)");
    proc->ExecProc();

    const int result = proc->GetProcResult();
    // Zero and positive results count as success; only a negative one is turned into a message and
    // refused.
    if (result < 0) {
      reply.Refuse(CSProcResultMessage(result));
      return;
    }
    const auto newID = proc->OutText("@NewSelfID");
    // The group is optional: without a groupid the record is saved and gains no membership.
    if (!groupID.empty()) {
      // A record already in the group keeps its place instead of appearing twice.
      const auto join = "INSERT INTO " + S(kind.detailTable) + " (GroupID, " + S(kind.idColumn) +
                        ", [Order]) SELECT :GroupID, :MemberID, :JoinOrder WHERE NOT EXISTS (SELECT 1 FROM " +
                        S(kind.detailTable) + " WHERE GroupID = :GroupID AND " + S(kind.idColumn) +
                        " = :MemberID)";
      auto sql = call.sys.SqlPool().PopSql(call.params.database);
      // :GroupID and :MemberID each stand twice in the statement but are bound once, by name.
      sql->Execute(join, {{"GroupID", groupID}, {"MemberID", newID}, {"JoinOrder", kJoinedOrder}});
    }
    reply.result = Json::object();
    reply.result["CSTypeID"] = newID;
    reply.Succeed();
  });
}

// Deletes the membership row only; the colour or size record itself stays. If no other active
// group holds an active record, GetCSGroups lists it among the ungrouped ones afterwards.
std::string DirectDelCSGroupItem(DirectCall& call) {
  return AnswerDirect(call.sys, "getBasicList", [&](DirectReply& reply) {
    const auto& q = call.qparam;
    const auto& kind = CSKindOf(q.GetInt("cstype", 0));
    const auto groupID = q.GetString("groupid");
    if (groupID.empty()) {
      reply.Refuse(S(kEmptyGroupID));
      return;
    }
    const auto remove = "DELETE FROM " + S(kind.detailTable) + " WHERE GroupID = :GroupID AND " +
                        S(kind.idColumn) + " = :MemberID";
    auto sql = call.sys.SqlPool().PopSql(call.params.database);
    // The number of deleted rows is not looked at, so removing a member that is not in the group
    // also answers with success.
    sql->Execute(remove, {{"GroupID", groupID}, {"MemberID", q.GetString("cstypeid")}});
    reply.Succeed();
  });
}

// Sorting by CSType first puts colours (0) before sizes (1). The IN (0, 1) condition drops rows of
// other types, which the two FillDataSet functions keep.
std::string DirectGetWareCS(DirectCall& call) {
  static const auto kWareCS = "SELECT A.CSType, A.CSTypeID id, " + S(kCSName) + " name, A.[Order] [Order]" +
                              S(kWareCSSource) + " AND A.CSType IN (0, 1) ORDER BY A.CSType, A.[Order]";
  return AnswerDirect(call.sys, "getBasicList", [&](DirectReply& reply) {
    const auto wareID = call.qparam.GetString("WareID");
    if (wareID.empty()) {
      reply.Refuse(S(kNoWareID));
      return;
    }
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    query->Open(kWareCS, {{"WareID", wareID}});
    DataSetToQJson(query->Rows(), reply.result);
    reply.Succeed();
  });
}

void FillDataSetCSs(db::TQuery& pvQuery, Json& pvData) {
  if (!pvData.is_array()) return;
  // One statement for the page, however many wares it holds.
  const auto keys = PageKeys::OfMember(pvData, "id");
  // Without this return the statement would contain "IN ()", which is a syntax error in SQL.
  if (keys.Empty()) return;
  pvQuery.Open("SELECT A.*, " + S(kCSName) + " CSName" + S(kWareCSFrom) + " WHERE A.WareID IN (" +
                   keys.InList() + ") ORDER BY A.WareID, A.CSType, A.[Order]",
               keys.Params());
  auto& rows = pvQuery.Rows();
  // The rows of all wares arrive in one result; they are split by WareID and handed to the page
  // row with the same id.
  GiveRowsByKey(pvData, keys, RowsByKey(rows, rows.FindField("WareID")), "allcolorsize");
}

// Takes a single ware object, not an array, and runs one statement for it. For a page of wares
// FillDataSetCSs needs just one statement in total.
void FillDataSetCS(db::TQuery& pvQuery, Json& pvData) {
  static const auto kAllColorSize =
      "SELECT A.*, " + S(kCSName) + " CSName" + S(kWareCSSource) + " ORDER BY A.CSType, A.[Order]";
  Json rows;
  pvQuery.Open(kAllColorSize, {{"WareID", MemberText(pvData, "id")}});
  DataSetToQJson(pvQuery.Rows(), rows);
  // A ware without colours or sizes gets no "allcolorsize" member at all, rather than a null one.
  if (!rows.is_null()) pvData["allcolorsize"] = std::move(rows);
}

// Runs one statement per stock row. The edition is tested before the loop, and again in
// FillStockWareCS because that function can be called on its own.
void FillStockWareCSs(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvCompanyID,
                      std::string_view pvWareID) {
  if (!ColourSizeEdition(sys) || !pvData.is_array()) return;
  for (auto& row : pvData) FillStockWareCS(sys, pvQuery, row, pvCompanyID, pvWareID);
}

void FillStockWareCS(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvCompanyID,
                     std::string_view pvWareID) {
  if (!ColourSizeEdition(sys)) return;
  // Grouping is by name, so quantities 3 and 4 under the same colour and size names become one row
  // of 7. The ids are not grouped, so the ORDER BY has to use MIN of them.
  static constexpr std::string_view sql =
      "SELECT ISNULL(C.LongName, '') colorname, ISNULL(D.LongName, '') sizename, ISNULL(SUM(A.Quantity), 0)"
      " quantity FROM StockWareColorSize A"
      " INNER JOIN StockWare B ON A.IndexID = B.IndexID"
      " LEFT JOIN ColorInfo C ON C.SelfID = A.ColorID"
      " LEFT JOIN SizeInfo D ON D.SelfID = A.SizeID"
      " WHERE B.StockID LIKE :StockID AND B.CompanyID LIKE :CompanyID AND B.WareID LIKE :WareID"
      " GROUP BY C.LongName, D.LongName ORDER BY MIN(A.ColorID), MIN(A.SizeID)";
  Json rows;
  // All three values are prefixes: a stockid of "00001" also takes in the stock "0000100002".
  pvQuery.Open(sql, {{"StockID", db::LikeBeginsWith(MemberText(pvData, "stockid"))},
                     {"CompanyID", db::LikeBeginsWith(pvCompanyID)},
                     {"WareID", db::LikeBeginsWith(pvWareID)}});
  DataSetToQJson(pvQuery.Rows(), rows);
  if (!rows.is_null()) pvData["detail"] = std::move(rows);
}

// Both stock fills ask this before they query. FillDataSetCSs and FillDataSetCS do not, so their
// callers decide whether the edition matters.
bool ColourSizeEdition(const TSysPublic& sys) {
  return sys.Version() == "VK";
}

}  // namespace torvik
