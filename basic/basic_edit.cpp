/*
 * Reads one basic record into a JSON object in stages, each depending on the one before.
 * GetBasicEdit refuses a bad type or an empty id, runs the statement RecordSql builds, converts
 * the row, and then uses the id it finds there to read what belongs to a ware or a group, and
 * finally the parent's name. The stages share one query object, and each Open replaces its rows,
 * so a result has to be copied into the JSON before the next statement runs. DirectGetBasicEdit
 * supplies the pooled query and turns the returned code and message into the reply.
 */
#include "basic/basic_edit.h"

#include "basic/basic_columns.h"
#include "basic/basic_image.h"
#include "basic/basic_types.h"
#include "core/text.h"
#include "direct/record_convert.h"
#include "wares/colour_size.h"

namespace torvik {

namespace {

// The members every record has.
std::string CommonColumns(int basicType) {
  // CodeName and Bopomofo go through BasicColumn because their source depends on the type; the
  // other columns are read straight from alias A. GetBasicEdit reads the aliases "id" and
  // "parentid" back from the converted record, so they can't be renamed here alone.
  return "A.SelfID AS id, A.ParentID AS parentid, " + BasicColumn(basicType, "CodeName") +
         " AS code, A.ShortName AS short, A.LongName AS name, " + BasicColumn(basicType, "Bopomofo") +
         " AS pinyin, A.Deleted AS deleted, A.IsStop AS isstop, A.Memo AS memo";
}

// Starts with a comma because it is appended to the common columns. BaseUnit looks up the unit and
// price members by name, so a column dropped here turns into an empty text or a 0 there, not into
// an error.
constexpr std::string_view kWareColumns =
    ", A.Standard, A.WareType, A.BrandName AS brand, A.ProducingArea AS area, A.BarCode, A.CostingMode, "
    "A.StrictSerial, A.OutTaxRate, A.ComeTaxRate, A.USEFULLIFEDAY, A.UsefulLifeType, A.WareProp, "
    "A.VipMemberDis1, "
    "A.VipMemberDis2, A.VipMemberDis3, A.StandStockQty, A.WarningUP, A.WarningDown, A.UnitBarCode, A.UnitID, "
    "A.UnitName0 AS unitname, A.PrepPrice1, A.PrepPrice2, A.PrepPrice3, A.PrepPrice5, A.PrepPrice6, "
    "A.PrepPrice4, "
    "A.IntoPrice, A.InLimitPrice, A.MinPrice, A.StandardPrice, A.MemberPrice1, A.MemberPrice2, "
    "A.MemberPrice3";

// The prices a ware's base unit carries, copied from the record.
constexpr std::string_view kBaseUnitPrices[] = {
    "allotprice",   "atonementprice", "fobprice",     "inlimitprice", "intoprice",
    "memberprice1", "memberprice2",   "memberprice3", "minprice",     "outprice",
    "pprice",       "prepprice1",     "prepprice2",   "prepprice3",   "prepprice4",
    "prepprice5",   "prepprice6",     "shopprice",    "standardprice"};

// A SUM without GROUP BY gives one row even when the ware has no stock rows, and its value is then
// NULL; AddWareExtras turns that into 0.
constexpr std::string_view kWareQuantity =
    "SELECT SUM(Quantity) FROM StockWare WHERE WareID = :ID AND CompanyID = :CompanyID";
// The LEFT JOIN keeps a unit row whose UnitID has no UnitInfo record; its UnitName is then NULL.
constexpr std::string_view kWareUnits =
    "SELECT M.*, U.LongName AS UnitName FROM WareMultiUnit M LEFT JOIN UnitInfo U ON U.SelfID = M.UnitID "
    "WHERE M.WareID = :ID ORDER BY M.UnitRowNumber";
// Order is a reserved word in SQL, hence the brackets.
constexpr std::string_view kColorGroupMembers =
    "SELECT C.SelfID, C.LongName, C.CodeName FROM ColorGroupDetail D LEFT JOIN ColorInfo C ON C.SelfID = "
    "D.ColorID "
    "WHERE D.GroupID = :ID ORDER BY D.[Order]";
constexpr std::string_view kSizeGroupMembers =
    "SELECT C.SelfID, C.LongName, C.CodeName FROM SizeGroupDetail D LEFT JOIN SizeInfo C ON C.SelfID = "
    "D.SizeID "
    "WHERE D.GroupID = :ID ORDER BY D.[Order]";

// The select list and joins of one type's record (alias A; D for the company's balance row).
std::string RecordSql(int basicType) {
  // Without a balance row the LEFT JOIN leaves D's columns NULL, and ISNULL makes them 0.
  // zero("SumTo00") gives ", ISNULL(D.SumTo00, 0) AS SumTo00".
  const auto zero = [&](std::string_view column) {
    return ", ISNULL(D." + S(column) + ", 0) AS " + S(column);
  };
  std::string select = "SELECT " + CommonColumns(basicType);
  std::string joins;
  // A type without a case of its own is read with the common columns only.
  switch (basicType) {
    case kBasicClient:
      select +=
          ", A.IsClient, A.ClientType, A.AreaID, ISNULL((SELECT R.LongName FROM AreaInfo R WHERE R.SelfID = "
          "A.AreaID), '') AS AreaName, A.Address, A.LinkMan, A.LinkManDuty, A.MovePhone, A.LinkManMovePhone, "
          "A.Telephone";
      for (const char* column :
           {"InitReceiveSumTo", "InitPayableSumTo", "InitPreReceiveSumTo", "InitPrePayableSumTo",
            "ReceiveSumTo", "PayableSumTo", "PreReceiveSumTo", "PrePayableSumTo"})
        select += zero(column);
      // The company is compared in the ON clause, not in WHERE: a client without a balance row for
      // this company must still be found, with zero balances.
      joins = " LEFT JOIN ClientDetailInfo D ON D.ClientID = A.SelfID AND D.CompanyID = :CompanyID";
      break;
    case kBasicPerson:
      select += kPersonColumns;
      break;
    case kBasicStock:
      select += kStockColumns;
      break;
    case kBasicWare:
      select += kWareColumns;
      break;
    case kBasicAccount:
      select += ", A.ForRetail" + zero("SumTo00");
      joins = " LEFT JOIN AccountDetailInfo D ON D.AccountID = A.SelfID AND D.SelfID = :CompanyID";
      break;
    case kBasicBillType:
      select += ", A.BillType";
      break;
    default:
      break;
  }
  // A deleted record matches no row here, so the caller treats it just like an unknown id.
  return select + " FROM " + GetBasicTableNameEX(basicType) + " A" + joins +
         " WHERE A.SelfID = :ID AND A.Deleted = 0";
}

// A ware's base unit, made from the record's own unit and prices.
Json BaseUnit(const Json& ware) {
  Json unit = Json::object();
  for (const char* name : {"unitid", "unitname", "unitbarcode"}) {
    const auto it = ware.find(name);
    // A missing member becomes an empty text, so the three unit members are present in each base
    // unit.
    unit[name] = it == ware.end() ? std::string() : ValueText(*it);
  }
  // The base unit is the measure for the others, so its rate is 1; row number 0 marks it as the
  // ware's own unit.
  unit["unitrate"] = 1;
  unit["unitrownumber"] = 0;
  for (const auto name : kBaseUnitPrices) {
    const auto it = ware.find(name);
    // A price that is absent or not a number becomes 0. "allotprice", for example, is not among
    // the selected ware columns, so it is 0 here, while "intoprice" is copied when the record
    // holds a number.
    unit[std::string(name)] = it != ware.end() && it->is_number() ? *it : Json(0);
  }
  return unit;
}

// Needs the converted record in `ware`, because the base unit is made from its members. `id` is
// empty when no record was found.
void AddWareExtras(TSysPublic& sys, db::TQuery& query, std::string_view database, std::string_view companyID,
                   const std::string& id, Json& ware) {
  query.Open(kWareQuantity, {{"ID", id}, {"CompanyID", std::string(companyID)}});
  auto& quantity = query.Rows();
  quantity.First();
  ware["quantity"] = quantity.Eof() || quantity.IsNull(0) ? 0.0 : quantity.AsDouble(0);

  ware["images"] = ImageAddresses(sys, query, database, kBasicWare, id);

  Json& units = ware["unit"] = Json::array();
  // A record without a unit id, such as the empty one written for an unknown id, gets no base
  // unit.
  if (!ValueText(ware["unitid"]).empty()) units.push_back(BaseUnit(ware));
  // Logged again with the base unit, before the unit rows are read.
  sys.LogMessage(ware.dump());
  query.Open(kWareUnits, {{"ID", id}});
  DataSetToQJson(query.Rows(), units);

  // The ware list's colour-size rows, under this record's name for them.
  Json holder = Json{{"id", id}};
  // FillDataSetCS works on a record that carries an id and leaves its rows in "allcolorsize". The
  // holder keeps that name out of the ware; when nothing was added, "colorsize" is an empty array.
  FillDataSetCS(query, holder);
  ware["colorsize"] = holder.contains("allcolorsize") ? std::move(holder["allcolorsize"]) : Json::array();
}

}  // namespace

int GetBasicEdit(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase,
                 std::string_view pvOperatorID, std::string_view pvCompanyID, int pvBasicType,
                 std::string_view pvBasicID, Json& pvData, std::string& pvMsg) {
  // The general message stands until a more exact one replaces it; it is cleared only just before
  // success is returned.
  pvMsg = "错误信息";
  if (pvBasicType == 0) {
    pvMsg = "基本信息类型错误";
    return kDirectFailed;
  }
  if (pvBasicID.empty()) {
    pvMsg = "基本信息错误";
    return kDirectFailed;
  }
  try {
    // A code that is not a basic type has no source: say so instead of sending a broken statement.
    if (GetBasicTableName(pvBasicType).empty()) {
      pvMsg = "基本信息类型错误";
      return kDirectFailed;
    }
    const std::string id(pvBasicID);
    // One parameter set serves each type's statement, although :CompanyID occurs only in the
    // client and account joins.
    const db::SqlParams params{{std::string(kOperatorParam), std::string(pvOperatorID)},
                               {"ID", id},
                               {"CompanyID", std::string(pvCompanyID)}};
    const std::string sql = RecordSql(pvBasicType);
    sys.LogMessage(sql);
    // pvData stays null until something is written: a failure here answers a null result.
    if (pvQuery.Open(sql, params) > 0) {
      auto& rows = pvQuery.Rows();
      rows.First();
      RecordToQJson(rows, pvData);
    } else {
      EmptyRecordToQJson(pvQuery.Rows(), pvData);
    }

    const bool isGroup = pvBasicType == kBasicColorGroup || pvBasicType == kBasicSizeGroup;
    if (!isGroup) sys.LogMessage(pvData.dump());
    // What belongs to the record is read for the record found: nothing for an id that matched none.
    const std::string found = ValueText(pvData["id"]);
    if (pvBasicType == kBasicWare) AddWareExtras(sys, pvQuery, pvDataBase, pvCompanyID, found, pvData);
    if (isGroup) {
      // The group's own row is already in pvData, so the query can be opened again for its
      // members.
      pvQuery.Open(pvBasicType == kBasicColorGroup ? kColorGroupMembers : kSizeGroupMembers, {{"ID", found}});
      DataSetToQJson(pvQuery.Rows(), pvData["detail"]);
    }

    std::string parentName;
    const std::string parentID = ValueText(pvData["parentid"]);
    // The conditions run in order: without a parent, or directly under the root, no statement is
    // sent. The parent is looked up without a Deleted condition, so a deleted class still gives
    // its name.
    if (!parentID.empty() && parentID != kRootID &&
        pvQuery.Open("SELECT A.LongName FROM " + GetBasicTableNameEX(pvBasicType) + " A WHERE A.SelfID = :ID",
                     {{std::string(kOperatorParam), std::string(pvOperatorID)}, {"ID", parentID}}) > 0) {
      auto& rows = pvQuery.Rows();
      rows.First();
      parentName = rows.AsText(0);
    }
    // Written on each successful read, as "" when there is no parent to name.
    pvData["parentname"] = parentName;
  } catch (const std::exception& e) {
    pvMsg = e.what();
    sys.LogMessage(pvMsg, "getBasicEdit");
    return kDirectFailed;
  }
  pvMsg.clear();
  return kDirectOk;
}

// The record is built directly in reply.result; Succeed or Refuse then settles how the call is
// answered.
std::string DirectGetBasicEdit(DirectCall& call) {
  return AnswerDirect(call.sys, "getBasicEdit", [&](DirectReply& reply) {
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    std::string msg;
    const int code =
        GetBasicEdit(call.sys, *query, call.params.database, call.params.operatorid, call.params.companyid,
                     call.qparam.GetInt("basicType"), call.qparam.GetString("basicId"), reply.result, msg);
    if (code == kDirectOk)
      reply.Succeed();
    else
      reply.Refuse(msg, code);
  });
}

}  // namespace torvik
