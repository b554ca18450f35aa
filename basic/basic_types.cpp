/*
 * Keeps one constant table that maps a basic type code to its table, its operator view and its
 * tag, and derives the rest from it. The name and tag functions look a code up through Find and
 * turn a miss into an empty result. GetBasicTableNameEX builds the FROM source from the same row,
 * and ReadField puts that source into a one-column SELECT for both GetBasicField and
 * BasicIDToField. Nothing here changes after start-up, so a new type needs an enum value and a row
 * in the table.
 */
#include "basic/basic_types.h"

#include <array>

#include "core/text.h"

namespace torvik {

namespace {

struct BasicTypeInfo {
  int type;
  std::string_view table;
  // viewTakesOperator matters only when this is not empty. AccountInfo has a view with the flag
  // off, so its source is "F_AccountInfoEx()".
  std::string_view view;  // operator view function; "" reads the table itself
  bool viewTakesOperator;
  std::string_view tag;
};

// The codes are sparse (309 is followed by 319, and the last is 9999), so rows are found by
// scanning, not by index. The strings are literals, which keeps the string_views handed out by the
// lookups valid for the whole run.
constexpr std::array kBasicTypes{
    BasicTypeInfo{kBasicArea, "AreaInfo", "F_AreaInfoEx", true, "Z"},
    BasicTypeInfo{kBasicBranch, "BranchInfo", "F_BranchInfoEx", true, "D"},
    BasicTypeInfo{kBasicCompany, "CompanyInfo", "", false, ""},
    BasicTypeInfo{kBasicClient, "ClientInfo", "F_ClientInfoEx", true, "B"},
    BasicTypeInfo{kBasicPerson, "PersonInfo", "F_PersonInfoEx", true, "E"},
    BasicTypeInfo{kBasicStock, "StockInfo", "F_StockInfoEx", true, "K"},
    BasicTypeInfo{kBasicPosition, "PositionInfo", "", false, "O"},
    BasicTypeInfo{kBasicWare, "WareInfo", "F_WareInfoEx", true, "P"},
    BasicTypeInfo{kBasicAccount, "AccountInfo", "F_AccountInfoEx", false, "A"},
    BasicTypeInfo{kBasicBillType, "BillTypeInfo", "", false, ""},
    BasicTypeInfo{kBasicColor, "ColorInfo", "", false, "L"},
    BasicTypeInfo{kBasicSize, "SizeInfo", "", false, "S"},
    BasicTypeInfo{kBasicUnit, "UnitInfo", "", false, ""},
    BasicTypeInfo{kBasicColorGroup, "ColorGroupInfo", "", false, "1"},
    BasicTypeInfo{kBasicSizeGroup, "SizeGroupInfo", "", false, "2"},
    BasicTypeInfo{kBasicLoginUser, "LoginUser", "", false, ""},
    BasicTypeInfo{kBasicAccountOpposite, "AccountOpposite", "", false, ""},
};

// What stands in for the shared columns that BillTypeInfo lacks.
struct StandIn {
  std::string_view column, expression;
};
constexpr StandIn kBillTypeStandIns[] = {
    {"CodeName", "''"},
    {"Bopomofo", "''"},
    {"OrderNo", "A.nodeindex"},
};

// The pointer leads into the constant table and stays valid. If two rows shared a code, the first
// would win.
const BasicTypeInfo* Find(int type) {
  for (const auto& info : kBasicTypes)
    if (info.type == type) return &info;
  return nullptr;
}

// The one-column lookup both field readers share.
std::string ReadField(db::TQuery& query, std::string_view operatorID, int basicType, std::string_view basicID,
                      std::string_view field, std::string_view alias) {
  // A bound parameter can stand for a value but not for a column or a source, so field, alias and
  // source are joined into the text while both ids are bound.
  const std::string sql = "SELECT " + std::string(field) + " AS " + std::string(alias) + " FROM " +
                          GetBasicTableNameEX(basicType) + " A WHERE A.SelfID = :SelfID";
  // OperatorID is bound for plain tables too, although their text has no such placeholder.
  if (query.Open(sql, {{std::string(kOperatorParam), std::string(operatorID)},
                       {"SelfID", std::string(basicID)}}) < 1)
    return {};
  auto& rows = query.Rows();
  rows.First();
  // Reads by position, so the alias, "fn" or "fd", has no effect on the result.
  return rows.AsText(0);
}

}  // namespace

std::string_view GetBasicTableName(int pvBasicType) {
  const auto* info = Find(pvBasicType);
  return info ? info->table : std::string_view();
}

std::string GetBasicTableNameEX(int pvBasicType) {
  const auto* info = Find(pvBasicType);
  if (!info) return {};
  if (info->view.empty()) return std::string(info->table);
  if (!info->viewTakesOperator) return std::string(info->view) + "()";
  return std::string(info->view) + "(:" + std::string(kOperatorParam) + ")";
}

std::string_view GetBasicTag(int pvBasicType) {
  const auto* info = Find(pvBasicType);
  return info ? info->tag : std::string_view();
}

std::string BasicColumn(int pvBasicType, std::string_view pvColumn) {
  if (pvBasicType == kBasicBillType)
    for (const auto& s : kBillTypeStandIns)
      if (EqualsIgnoreCase(s.column, pvColumn)) return std::string(s.expression);
  return "A." + std::string(pvColumn);
}

int StringToInt(std::string_view pvValue) {
  // A caller cannot tell a real "0" from text that failed to parse.
  return ParseInt32(pvValue).value_or(0);
}

std::string GetBasicField(db::TQuery& pvQuery, std::string_view pvOperatorID, int pvBasicType,
                          std::string_view pvBasicID, std::string_view pvField) {
  return ReadField(pvQuery, pvOperatorID, pvBasicType, pvBasicID, pvField, "fn");
}

std::string BasicIDToField(db::TQuery& pvQuery, int pvBasicType, std::string_view pvBasicID,
                           std::string_view pvBasicField) {
  if (pvBasicID.empty()) return {};
  return ReadField(pvQuery, kAnyOperator, pvBasicType, pvBasicID, pvBasicField, "fd");
}

}  // namespace torvik
