#pragma once
// Bills as the phone reads them: a page of bill masters with filters ("getBillList") and one bill
// with its lines, their serial numbers and colour-size breakdown ("getBillEdit").

#include <string>
#include <string_view>

#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// "getBillList": data {"billtype" (0: every type), "draft" (2: posted), "startdate", "enddate",
// "clientid", "stockid", "wareid", "personid", "branchid", "auditingman", "searchstr", "pageId",
// "pageSize" (30)}. Masters of BillMasterAll, newest BillID first; the ids are prefixes, the search
// text is looked for in Number, Summary and Memo, a ware finds the bills that moved it. With a start
// date, DATE lies between the two dates (an empty end date reads as 1900-01-01 and finds nothing).
// Result {"detail": the rows with "clientname" and "stockname" added, "foot": {"totalnum",
// "pagenum"}}.
std::string DirectGetBillList(DirectCall& call);

// "getBillEdit": data {"billtype", "billid"}. Reads the master through P_QueryBillMaster (the id
// negated for order bills) and the lines through P_QueryBillDetail with the detail sign of the
// master's own type and state. Result: the master's fields with the names of its records added, and
// "detail": the lines with their names, picture, serial numbers and colour-size rows. Goods lines
// (orientation 1001-1003) are shown in the phone's terms: discount and "taxrate" in percent, "tax" the
// tax amount, "wareorder" the place on the bill. Refuses a bill type or id of 0 or below
// ("查询单据类型错误", "查询单据错误"), a bill that is not there, and a negative result code of
// either procedure ("查询单据错误，错误代码：<code>"; the master's fields stay in the result).
std::string DirectGetBillEdit(DirectCall& call);

// Adds to every line of `pvLines` that names a ware a "serialno" array: the serial rows of bill
// `pvBillID` whose LineNumber is the line's "billdetailid" (in the table and Tag of detail sign
// `pvSign`), in line then entry order; an empty array when none is the line's. When the bill has no
// serial numbers at all, no line gets the member.
void FillBillDetailSerialNo(db::TQuery& pvQuery, Json& pvLines, int pvBillID, std::string_view pvSign);

// Adds to every line of `pvLines` that names a ware a "colorsize" array built from the rows of
// colour-size table `pvCSTable` (a table name of the server's, never the phone's) for bill
// `pvBillID` whose DetailID is the line's "billdetailid": "colorid", "colorname", "sizeid",
// "sizename" and "quantity", the stored quantity without its sign in the line's unit (divided by the
// line's "unitrate" when that is above 1). When the bill has no such rows, no line gets the member.
void FillBillDetailCS(db::TQuery& pvQuery, Json& pvLines, int pvBillID, std::string_view pvCSTable);

}  // namespace torvik
