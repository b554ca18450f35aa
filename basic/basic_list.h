#pragma once
// Browsing master data: the class tree of a basic type ("getBasicClass"), one page of its records
// with search and filters ("getBasicList", also the phone's download of changed records), and
// filling the names of referenced records into rows.

#include <string>
#include <string_view>
#include <vector>

#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// "getBasicClass": data {"basicType", "parentId"}; result {"detail": the sub-classes, "lastId"}.
std::string DirectGetBasicClass(DirectCall& call);

// "getBasicList": data {"basicType", "parentId", "isStop", "searchStr", "updateflag", "flag",
// "standard", "waretype", "brand", "area", "stockid", "positionid", "pageId", "pageSize"};
// result {"detail": the page's records, "foot": {"totalnum", "pagenum"}}.
std::string DirectGetBasicList(DirectCall& call);

// What a download adds to each listed record: a client's balances per company ("receivepay"), a
// ware's units ("unit") and picture addresses ("images"), a colour or size group's members
// ("detail").
void FillDataSetDownload(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase, Json& pvData,
                         int pvBasicType);

// Puts columns of the record that member `pvKeyName` of the row refers to (matched on column
// `pvKeyField`) into the row: member pvValueName[i] gets the text of column pvValueField[i]. A client
// row also offers its totals "receivesumto", "payablesumto", "prereceivesumto", "prepayablesumto".
// An empty or "0" reference, or one that matches nothing, leaves the row as it is. Column names are
// the caller's, never request values.
void FillRecordBasic(db::TQuery& pvQuery, Json& pvData, int pvBasicType, std::string_view pvKeyName,
                     const std::vector<std::string>& pvValueField,
                     const std::vector<std::string>& pvValueName, std::string_view pvKeyField = "SelfID");
// FillRecordBasic for every row of the array `pvData`, in order.
void FillDataSetBasic(db::TQuery& pvQuery, Json& pvData, int pvBasicType, std::string_view pvKeyName,
                      const std::vector<std::string>& pvValueField,
                      const std::vector<std::string>& pvValueName, std::string_view pvKeyField = "SelfID");

}  // namespace torvik
