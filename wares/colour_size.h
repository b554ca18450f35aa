#pragma once
// Colours and sizes of the colour-size edition: the groups colours and sizes are sorted into, adding
// a colour or size on the spot, a ware's colours and sizes, and the colour-size members other
// handlers put into their rows (the ware list, a ware's stock distribution).

#include <string>
#include <string_view>

#include "core/sys_public.h"
#include "db/sql_pool.h"
#include "direct/direct_call.h"
#include "direct/param_tree.h"

namespace torvik {

// Whether the server runs the colour-size edition (edition code "VK"): only that edition keeps
// colours and sizes per ware.
bool ColourSizeEdition(const TSysPublic& sys);

// The tables and procedure of one colour-size kind. Statements take these names, never request text.
struct CSKind {
  std::string_view word;         // "Color" / "Size"
  std::string_view recordTable;  // ColorInfo / SizeInfo
  std::string_view groupTable;   // ColorGroupInfo / SizeGroupInfo
  std::string_view detailTable;  // ColorGroupDetail / SizeGroupDetail: group membership
  std::string_view idColumn;     // ColorID / SizeID: the member column of a membership row
  std::string_view insertProc;   // P_InsertColorInfo / P_InsertSizeInfo
  bool hasColorValue;            // the insert procedure takes @ColorValue
};

// The kind that the request member "cstype" names: 0 colours, any other value sizes.
const CSKind& CSKindOf(int pvCSType);

// The message of a failing result code of the insert procedure ("数据库中已经有相同的记录！" for -4;
// "操作数据库错误，错误代码：<n>" for a code the procedure does not document).
std::string CSProcResultMessage(int pvResult);

// The active groups of the kind in the database's order, each {"id", "code", "name", "detail"} with
// its members in "order" ("detail" null without members), then {"id": "", "name": "未分组",
// "detail"} with the active records of the kind that belong to no active group.
Json GetCSGroups(db::TQuery& pvQuery, const CSKind& pvKind);

// "getCSGroup": data {"cstype"}.
std::string DirectgetCSGroup(DirectCall& call);
// "addCSGroupItem": data {"cstype", "id", "code", "name", "memo", "pinyin", "groupid"};
// result {"CSTypeID": the record's id}.
std::string DirectAddCSGroupItem(DirectCall& call);
// "delCSGroupItem": data {"cstype", "groupid", "cstypeid"}; no result.
std::string DirectDelCSGroupItem(DirectCall& call);
// "getWareCS": data {"WareID"}; result: the ware's colours, then its sizes (null when none).
std::string DirectGetWareCS(DirectCall& call);

// Adds "allcolorsize" (the ware's WareInfoColorSize rows with "csname", colours first) to every ware
// row of the array `pvData` whose ware has colours or sizes; rows are matched by their member "id".
void FillDataSetCSs(db::TQuery& pvQuery, Json& pvData);
void FillDataSetCS(db::TQuery& pvQuery, Json& pvData);

// In the colour-size edition ("VK") only: adds "detail" ({"colorname", "sizename", "quantity"} per
// colour and size) to every stock row of the array `pvData` (member "stockid") that has colour-size
// stock of the wares beginning with `pvWareID` in the companies beginning with `pvCompanyID`.
void FillStockWareCSs(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvCompanyID,
                      std::string_view pvWareID);
void FillStockWareCS(TSysPublic& sys, db::TQuery& pvQuery, Json& pvData, std::string_view pvCompanyID,
                     std::string_view pvWareID);

}  // namespace torvik
