#pragma once
// Reading one basic record for the phone ("getBasicEdit"): its common and type columns, its class's
// name, and what belongs to it (a ware's stock quantity, pictures, units and colour-size assignments;
// a colour or size group's members).

#include <string>
#include <string_view>

#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// Fills `pvData` with the record `pvBasicID` of type `pvBasicType` as operator `pvOperatorID` sees it,
// quantities and balances taken for company `pvCompanyID`. Answers 0 with `pvMsg` empty, or -102001
// with the reason in `pvMsg` ("基本信息类型错误" for type 0, "基本信息错误" for an empty id, a
// database message). An id with no live record is no failure: the members are written with empty
// values. On failure `pvData` keeps what was written before it. Logs the statement and the record.
int GetBasicEdit(TSysPublic& sys, db::TQuery& pvQuery, std::string_view pvDataBase,
                 std::string_view pvOperatorID, std::string_view pvCompanyID, int pvBasicType,
                 std::string_view pvBasicID, Json& pvData, std::string& pvMsg);

// "getBasicEdit": data {"basicType", "basicId"}; result: the record object.
std::string DirectGetBasicEdit(DirectCall& call);

}  // namespace torvik
