/*
 * Turns a report described as data into a procedure call and runs it through RunProcByPage.
 * ReportStatement and ReportParams build the call and its values from the same arguments.
 * RunProcReport then fetches one page and names its rows, while RunProcReportRows streams every
 * row as text.
 */
#include "reports/proc_report.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "basic/basic_list.h"
#include "direct/record_convert.h"

namespace torvik {

namespace {

// Both the statement and its parameters take their names from here, so argument 0 is a0 in each.
std::string Placeholder(std::size_t index) {
  return "a" + std::to_string(index);
}

// The callbacks refer to `run` and do not copy it, so it must outlive the paging call.
db::ProcPageCallbacks CallbacksOf(const ReportRun& run) {
  return {
      .setFilter = [&] { return run.filter; },
      .setTable = [&] { return run.columns; },
      .setStatement = [&] { return run.statement; },
      .setFoot = [&] { return run.foot; },
  };
}

}  // namespace

std::string ReportStatement(std::string_view procedure, std::span<const ReportArg> args) {
  // By position: the report procedures are known by the order of their arguments.
  std::string sql = "EXEC " + std::string(procedure) + ";1 :OperatorID, :CompanyID";
  for (std::size_t i = 0; i < args.size(); ++i) sql += ", :" + Placeholder(i);
  return sql;
}

db::SqlParams ReportParams(const DirectCall& call, std::span<const ReportArg> args) {
  db::SqlParams params{{"OperatorID", call.params.operatorid}, {"CompanyID", call.params.companyid}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg.kind == ReportArg::Kind::Int) {
      // An argument without a member sends its constant, whatever the request holds.
      const int value = arg.member.empty() ? arg.number : call.qparam.GetInt(arg.member, arg.number);
      params.emplace_back(Placeholder(i), std::int64_t{value});
    } else {
      params.emplace_back(Placeholder(i), arg.member.empty() ? std::string(arg.text)
                                                             : call.qparam.GetString(arg.member, arg.text));
    }
  }
  return params;
}

int ReportPageSize(const ParamTree& qparam) {
  const int size = qparam.GetInt("pagesize", 30);
  // Both 0 and a size above the limit become db::kMaxPageSize, so a request cannot reach the
  // "every row" meaning of 0.
  return size < 1 || size > db::kMaxPageSize ? db::kMaxPageSize : size;
}

Json RunProcReport(const DirectCall& call, const ReportRun& run) {
  auto query = call.sys.SqlPool().PopQuery(call.params.database);
  Json detail;
  Json foot = Json::object();
  db::RunProcByPage(*query, call.qparam.GetInt("pageid", 0), ReportPageSize(call.qparam), CallbacksOf(run),
                    detail, foot, false, run.params);
  // Runs after paging, since it fills names into the rows already in `detail`.
  for (const auto& n : run.names) FillDataSetBasic(*query, detail, n.basicType, n.key, n.fields, n.names);
  return Json{{"detail", std::move(detail)}, {"foot", std::move(foot)}};
}

Json RunProcReportRows(const DirectCall& call, const ReportRun& run, RowsText& rows) {
  // Rows written straight to text cannot be given names afterwards, so such a run is rejected
  // before a query is taken from the pool.
  if (!run.names.empty()) throw std::logic_error("a report of every row names nothing");
  auto query = call.sys.SqlPool().PopQuery(call.params.database);
  Json foot = Json::object();
  db::RunProcByPage(*query, 0, 0, CallbacksOf(run), RowsTextOfResult(rows), foot, false, run.params);
  return foot;
}

}  // namespace torvik
