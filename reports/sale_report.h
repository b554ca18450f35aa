#pragma once
// The sale and purchase reports ("getSaleReport", "getBuyReport"): quantities and amounts summed per
// ware, partner, stock, staff member, position, department or area over a date range, optionally
// broken down by colour and size, a page at a time with the totals of the whole report.

#include <optional>
#include <string>

#include "direct/direct_call.h"

namespace torvik {

enum class SortReport { Sale, Purchase };

// The basic type whose records a report's rows are grouped by, for "datamode" `dataMode`; nullopt
// when the report names no records for it.
std::optional<int> SortReportGrouping(SortReport report, int dataMode);

// Column definitions of the work table of the report for `dataMode` (after the row number).
std::string SortReportColumns(SortReport report, int dataMode);

// The foot's sums for "gridmode" `gridMode`: the plain column sums for 1, else the colour-size
// quantities with each amount weighted by the cell's share of its row.
std::string SortReportFoot(int gridMode);

// data {"pagesize" 30, "pageid" 0, "gridmode" 1, "mode" "L", "parentid" "00000", "datamode" 0,
// "startdate", "enddate", "wareid", "clientid", "personid", "stockid", "positionid", "branchid",
// "billtype" 0, "showprefer" 0, "showdonate" 0 (sales only), "quantityfilter" 0, "servicetype",
// "expendsql"}; result {"detail": the page's rows with the names of their records, "foot":
// {"totalnum", "quantity", "costsumto", "sumto", "discountsumto", "taxaction", "taxsumto"}}. An
// "expendsql" the ExpendSqlPolicy setting does not let through is refused before any call.
std::string DirectGetSaleReport(DirectCall& call);
std::string DirectGetBuyReport(DirectCall& call);

}  // namespace torvik
