/*
 * Answers two money reports by describing each as data and leaving the execution to RunProcReport.
 * A handler reads the request's filter code, turns it into a fixed condition, and puts it in a
 * ReportRun with the work table's columns, the procedure call, the foot's sums and the records to
 * name. The condition, the foot and the name keys all refer to columns by name, so they have to
 * agree with the column text of the same report.
 */
#include "reports/money_report.h"

#include <array>

#include "basic/basic_types.h"
#include "reports/proc_report.h"

namespace torvik {

namespace {

using Arg = ReportArg;

// A row filter: the request's "filter" code and the condition it keeps rows with.
struct RowFilter {
  int code;
  std::string_view condition;
};

// An unlisted code, such as the default 0, gives an empty condition. The number from the request
// selects one of the constant texts and never becomes part of the SQL itself.
std::string FilterFor(std::span<const RowFilter> filters, int code) {
  for (const auto& f : filters)
    if (f.code == code) return std::string(f.condition);
  return {};
}

// Codes come in pairs, odd for a balance other than zero and even for zero: 3 keeps rows with a
// PreReceiveSumTo, 4 those without. The columns named must be among kBalanceColumns.
constexpr std::array kReceivePayFilters{
    RowFilter{1, "(ReceiveSumTo <> 0)"},    RowFilter{2, "(ReceiveSumTo = 0)"},
    RowFilter{3, "(PreReceiveSumTo <> 0)"}, RowFilter{4, "(PreReceiveSumTo = 0)"},
    RowFilter{5, "(PayableSumTo <> 0)"},    RowFilter{6, "(PayableSumTo = 0)"},
    RowFilter{7, "(PrePayableSumTo <> 0)"}, RowFilter{8, "(PrePayableSumTo = 0)"},
};
constexpr std::array kFareFilters{
    RowFilter{1, "(OldAbolish = 'T')"},
    RowFilter{2, "(OldAbolish <> 'T')"},
};

constexpr std::array kReceivePayArgs{Arg::Text("ClientID"), Arg::Text("cMode", "L")};
// The order here is the order of the procedure's arguments, since they are bound by position:
// ClientID becomes a0, BillType a7 and ServiceType a18. Inserting or moving an entry shifts those
// after it. Absent members are sent as an empty text or 0.
constexpr std::array kFareArgs{
    Arg::Text("ClientID"),    Arg::Text("StockID"), Arg::Text("BranchID"),        Arg::Text("PersonID"),
    Arg::Text("AuditingMan"), Arg::Text("WareID"),  Arg::Text("AccountID"),       Arg::Int("BillType"),
    Arg::Text("StartDate"),   Arg::Text("EndDate"), Arg::Text("CreateStartDate"), Arg::Text("CreateEndDate"),
    Arg::Int("BillMode"),     Arg::Text("Number"),  Arg::Text("Summary"),         Arg::Text("Memo"),
    Arg::Text("MemoOne"),     Arg::Int("Draft"),    Arg::Text("ServiceType"),
};

// Each name yields both a work table column and a sum in the foot, so the two cannot drift apart.
constexpr std::string_view kBalanceColumns[] = {
    "InitReceiveSumTo",    "InitPayableSumTo",    "ReceiveSumTo",    "PayableSumTo",
    "InitPreReceiveSumTo", "InitPrePayableSumTo", "PreReceiveSumTo", "PrePayableSumTo",
};

// Begins with a comma, like the other column text and the foots, because it continues a list.
// OldAbolish is needed by kFareFilters and SumTo by the foot.
constexpr std::string_view kFareColumns =
    ",[BillID] [int],[BillType] [int],[BillVersion] [int],[Date] [varchar](10),[DateTimes] [varchar](32)"
    ",[ClientID] [varchar](25),[cwFlag] [int],[PersonID] [varchar](25),[BranchID] [varchar](25)"
    ",[FreightID] [varchar](25),[SumTo] [numeric](28, 8),[AuditingMan] [varchar](25)"
    ",[AuditingMan1] [varchar](25),[AuditingMan2] [varchar](25),[AuditingMan3] [varchar](25)"
    ",[AuditingMan4] [varchar](25),[AuditingMan5] [varchar](25),[ShopID] [varchar](25)"
    ",[StockID] [varchar](25),[StockID2] [varchar](25),[Number] [varchar](50),[ServiceType] [varchar](50)"
    ",[Summary] [varchar](255),[Memo] [varchar](255),[MemoOne] [varchar](255),[Abolish] [varchar](2)"
    ",[OldAbolish] [varchar](2),[OrderOver] [int],[UserOver] [int],[ToDate] [varchar](10),[PrintCount] [int]"
    ",[FreightName] [varchar](50),[BillTypeName] [varchar](50),[AuditingManName] [varchar](50)"
    ",[StockName2] [varchar](50),[ReceiveSumTo] [numeric](28, 8),[PayableSumTo] [numeric](28, 8)"
    ",[PreReceiveSumTo] [numeric](28, 8),[PrePayableSumTo] [numeric](28, 8),[VoucherNo] [varchar](100)";

// Code and name of a referenced record into "<prefix>code" and "<prefix>name".
ReportNames CodeAndName(int basicType, std::string_view key, const std::string& prefix) {
  // With the prefix "client" the row gets "clientcode" and "clientname"; distinct prefixes keep
  // the four records of a bill from overwriting one another.
  return {basicType, key, {"codename", "longname"}, {prefix + "code", prefix + "name"}};
}

}  // namespace

std::string ReceivePayFilter(int code) {
  return FilterFor(kReceivePayFilters, code);
}

std::string FareFilter(int code) {
  return FilterFor(kFareFilters, code);
}

std::string DirectGetReceivePayReport(DirectCall& call) {
  return AnswerDirect(call.sys, kReportLogType, [&](DirectReply& reply) {
    // Not const, because the loop below completes `columns` and `foot`. The statement and the
    // parameters must come from the same argument array, or placeholders and values would not
    // match.
    ReportRun run{
        .filter = ReceivePayFilter(call.qparam.GetInt("filter", 0)),
        .columns =
            ",[SelfID] [varchar](25),[NodeSum] [int],[ParentID] [varchar](25),[AreaID] [varchar](25)"
            ",[OrderNo] [int]",
        .statement = ReportStatement("P_QueryClientCurrentMoney", kReceivePayArgs),
        .foot = {},
        .params = ReportParams(call, kReceivePayArgs),
        .names = {{kBasicClient, "selfid", {"codename", "longname"}, {"codename", "longname"}}},
    };
    // For ReceiveSumTo this adds ",[ReceiveSumTo] [numeric](28, 8)" to the columns and ",
    // SUM(ReceiveSumTo) ReceiveSumTo" to the foot.
    for (const auto column : kBalanceColumns) {
      const std::string c(column);
      run.columns += ",[" + c + "] [numeric](28, 8)";
      run.foot += ", SUM(" + c + ") " + c;
    }
    reply.result = RunProcReport(call, run);
    reply.Succeed();
  });
}

std::string DirectGetFareReport(DirectCall& call) {
  return AnswerDirect(call.sys, kReportLogType, [&](DirectReply& reply) {
    const ReportRun run{
        .filter = FareFilter(call.qparam.GetInt("filter", 0)),
        .columns = std::string(kFareColumns),
        .statement = ReportStatement("P_QueryBillAllQueryNew", kFareArgs),
        .foot = ", SUM(SumTo) SumTo",
        .params = ReportParams(call, kFareArgs),
        .names = {CodeAndName(kBasicClient, "clientid", "client"),
                  CodeAndName(kBasicPerson, "personid", "person"),
                  CodeAndName(kBasicBranch, "branchid", "branch"),
                  CodeAndName(kBasicStock, "stockid", "stock")},
    };
    // Succeed comes after the run, so a database error thrown here leaves the reply without it.
    reply.result = RunProcReport(call, run);
    reply.Succeed();
  });
}

}  // namespace torvik
