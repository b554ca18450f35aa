#pragma once
// The partners' balances ("getReceivePayReport") and the bill query report the phone shows expense
// bills with ("getFareReport"), a page at a time with the totals of the rows kept.

#include <string>

#include "direct/direct_call.h"

namespace torvik {

// The condition "filter" `code` keeps rows of the balances report with ("(ReceiveSumTo <> 0)", ...),
// empty for a code that keeps every row.
std::string ReceivePayFilter(int code);

// The same for the bill query report: 1 red-ink bills only, 2 the others.
std::string FareFilter(int code);

// data {"pagesize" 30, "pageid" 0, "ClientID", "cMode" "L", "filter" 0}; result {"detail": the
// partners with their opening and current balances, "codename" and "longname", "foot": {"totalnum",
// the sums of the eight balance columns}}.
std::string DirectGetReceivePayReport(DirectCall& call);

// data {"pagesize", "pageid", "ClientID", "StockID", "BranchID", "PersonID", "AuditingMan", "WareID",
// "AccountID", "BillType", "StartDate", "EndDate", "CreateStartDate", "CreateEndDate", "BillMode",
// "Number", "Summary", "Memo", "MemoOne", "Draft", "ServiceType", "filter"}; result {"detail": the
// bills with the codes and names of their partner, staff member, department and stock, "foot":
// {"totalnum", "sumto"}}.
std::string DirectGetFareReport(DirectCall& call);

}  // namespace torvik
