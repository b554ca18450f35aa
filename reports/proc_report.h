#pragma once
// Paged reports over a procedure of the account database. A report is data: the procedure with the
// request members bound to its arguments (by position, after the operator and company ids), the
// work table its rows fill, the condition that keeps rows, the foot's sums and the names of the
// records the rows refer to. RunProcReport pages it through RunProcByPage and names the page's rows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/paged_query.h"
#include "direct/direct_call.h"

namespace torvik {

// One argument of a report procedure after the operator and company ids: the request member it is
// read from (case ignored) with its default, or, without a member, the constant default itself.
struct ReportArg {
  enum class Kind { Text, Int };
  std::string_view member;
  Kind kind = Kind::Text;
  std::string_view text = {};  // a text's default
  int number = 0;              // an integer's default

  static constexpr ReportArg Text(std::string_view member, std::string_view fallback = {}) {
    return {member, Kind::Text, fallback, 0};
  }
  static constexpr ReportArg Int(std::string_view member, int fallback = 0) {
    return {member, Kind::Int, {}, fallback};
  }
  static constexpr ReportArg ConstantInt(int value) { return {{}, Kind::Int, {}, value}; }
};

// "EXEC <procedure>;1 :OperatorID, :CompanyID, :a1, ..." with one placeholder per argument.
std::string ReportStatement(std::string_view procedure, std::span<const ReportArg> args);

// The values of that statement's placeholders for one request.
db::SqlParams ReportParams(const DirectCall& call, std::span<const ReportArg> args);

// Names put into every row of a page: columns `fields` of the record of `basicType` that row member
// `key` refers to go into members `names` (FillDataSetBasic).
struct ReportNames {
  int basicType;
  std::string_view key;
  std::vector<std::string> fields;
  std::vector<std::string> names;
};

// What one report request runs: the four texts RunProcByPage asks for (each T-SQL; see
// db::ProcPageCallbacks), the values they bind, and the names to add.
struct ReportRun {
  std::string filter;
  std::string columns;
  std::string statement;
  std::string foot;
  db::SqlParams params;
  std::vector<ReportNames> names;
};

// The page size a phone's report request asks for: "pagesize" (30 when absent). A report page is
// held in memory while it is converted, so a page size below 1 (every row) or above
// db::kMaxPageSize counts as db::kMaxPageSize.
int ReportPageSize(const ParamTree& qparam);

// Pages `run` on a query of the request's database ("pageid", from 0, and ReportPageSize), names
// the rows and answers {"detail": the page's rows (null when it has none), "foot": {"totalnum", the
// sums}}. Throws what the database throws.
Json RunProcReport(const DirectCall& call, const ReportRun& run);

// Every row of `run`, in the order its statement produced them, written into `rows` as they are read
// (such a page is never held as a tree, so `run` names nothing); answers the foot {"totalnum", the
// sums}. Throws what the database throws.
Json RunProcReportRows(const DirectCall& call, const ReportRun& run, RowsText& rows);

// The log type of every report's failures.
inline constexpr std::string_view kReportLogType = "getBasicList";

}  // namespace torvik
