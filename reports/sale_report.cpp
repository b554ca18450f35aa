/*
 * Answers the sale and the purchase report requests along one shared path. The request's expendsql
 * text is checked first; then a ReportRun is put together and handed to RunProcReport. Statement
 * and parameters come from the same argument table, the work table's columns depend on report and
 * datamode, and the foot sums on gridmode. The grouping found for the datamode decides which names
 * the rows get. The tables and column texts are compile-time constants, so requests share no
 * changing state here.
 */
#include "reports/sale_report.h"

#include <array>
#include <span>
#include <utility>

#include "basic/basic_types.h"
#include "reports/expend_sql.h"
#include "reports/proc_report.h"

namespace torvik {

namespace {

using Arg = ReportArg;

// The arguments after the operator and company ids, in the procedures' order.
constexpr std::array kSaleArgs{
    Arg::Int("gridmode", 1),    Arg::Text("mode", "L"),   Arg::Text("parentid", kRootID),
    Arg::Int("datamode", 0),    Arg::Text("startdate"),   Arg::Text("enddate"),
    Arg::Text("wareid"),        Arg::Text("clientid"),    Arg::Text("personid"),
    Arg::Text("stockid"),       Arg::Text("positionid"),  Arg::Text("branchid"),
    Arg::Int("billtype", 0),    Arg::Int("showprefer"),   Arg::Int("showdonate"),
    Arg::Int("quantityfilter"), Arg::Text("servicetype"), Arg::Text("expendsql"),
    Arg::ConstantInt(0),
};
// Starts like kSaleArgs but lacks showdonate and the closing constant: 17 entries against 19. The
// place of an entry decides its placeholder, so quantityfilter is :a14 here and :a15 there.
constexpr std::array kBuyArgs{
    Arg::Int("gridmode", 1),  Arg::Text("mode", "L"),  Arg::Text("parentid", kRootID),
    Arg::Int("datamode", 0),  Arg::Text("startdate"),  Arg::Text("enddate"),
    Arg::Text("wareid"),      Arg::Text("clientid"),   Arg::Text("personid"),
    Arg::Text("stockid"),     Arg::Text("positionid"), Arg::Text("branchid"),
    Arg::Int("billtype", 0),  Arg::Int("showprefer"),  Arg::Int("quantityfilter"),
    Arg::Text("servicetype"), Arg::Text("expendsql"),
};

// "datamode" -> the basic type of the grouped records (0: none).
struct Grouping {
  int dataMode;
  int sale;
  int purchase;
};
constexpr std::array kGroupings{
    Grouping{0, kBasicWare, kBasicWare},         Grouping{1, kBasicClient, kBasicClient},
    Grouping{2, kBasicStock, kBasicStock},       Grouping{3, kBasicPerson, kBasicPerson},
    Grouping{4, kBasicPosition, kBasicPosition}, Grouping{5, kBasicBranch, kBasicBranch},
    Grouping{6, kBasicClient, kBasicArea},       Grouping{7, kBasicArea, 0},
};

// The purchase report's rows carry no colour-size cells for this grouping.
constexpr int kBuyPlainDataMode = 7;

// Starts with a comma because it follows the row number's definition.
constexpr std::string_view kSaleColumns =
    ",[SelfID] [varchar](25),[NodeSum] [int],[ParentID] [varchar](25),[Position] [varchar](25)"
    ",[Quantity] [numeric](28, 8),[ReferQuantity] [numeric](28, 8),[CostSumTo] [numeric](28, 8)"
    ",[SumTo] [numeric](28, 8),[DiscountSumTo] [numeric](28, 8),[TaxAction] [numeric](28, 8)"
    ",[TaxSumTo] [numeric](28, 8)";
constexpr std::string_view kBuyColumns =
    ",[SelfID] [varchar](25),[NodeSum] [int],[ParentID] [varchar](25),[Quantity] [numeric](28, 8)"
    ",[CostSumTo] [numeric](28, 8),[SumTo] [numeric](28, 8),[DiscountSumTo] [numeric](28, 8)"
    ",[TaxAction] [numeric](28, 8),[TaxSumTo] [numeric](28, 8)";
constexpr std::string_view kColourSizeColumns =
    ",[CS_ColorID] [varchar](25),[CS_SizeID] [varchar](25),[CS_Quantity] [numeric](28, 8)";

constexpr std::array<std::string_view, 5> kAmountColumns{"CostSumTo", "SumTo", "DiscountSumTo", "TaxAction",
                                                         "TaxSumTo"};

// Names a row of each grouping gets; wares get their card's columns, colour-size rows their colour
// and size.
ReportNames RecordNames(int basicType) {
  if (basicType != kBasicWare)
    return {basicType, "selfid", {"codename", "longname"}, {"codename", "longname"}};
  // Source and result columns pair up by position: unitname0 comes back as unitname.
  return {kBasicWare,
          "selfid",
          {"codename", "longname", "unitname0", "standard", "waretype", "brandname", "producingarea"},
          {"codename", "longname", "unitname", "standard", "waretype", "brandname", "producingarea"}};
}

std::string AnswerSortReport(DirectCall& call, SortReport report) {
  return AnswerDirect(call.sys, kReportLogType, [&](DirectReply& reply) {
    const auto& q = call.qparam;
    if (const auto refused = RefuseExpendSqlUnder(ExpendSqlPolicyOf(call.sys.Settings()), call.sys.Log(),
                                                  kReportLogType, q.GetString("expendsql"))) {
      reply.Refuse(*refused);
      // Leaves the lambda before a statement is built, so a refused text does not reach the
      // procedure.
      return;
    }
    const int gridMode = q.GetInt("gridmode", 1);
    const int dataMode = q.GetInt("datamode", 0);
    const bool sale = report == SortReport::Sale;
    // The two arrays differ in length and so in type; the span gives them a common one. Statement
    // and parameters below take the same span, which keeps placeholders and values in step.
    const std::span<const ReportArg> args = sale ? std::span<const ReportArg>(kSaleArgs) : kBuyArgs;

    ReportRun run{
        .filter = {},
        .columns = SortReportColumns(report, dataMode),
        .statement = ReportStatement(sale ? "P_QuerySellSortListNew" : "P_QueryBuySortListNew", args),
        .foot = SortReportFoot(gridMode),
        .params = ReportParams(call, args),
        .names = {},
    };
    // A datamode without a grouping is no error: the run goes ahead with an empty list of names.
    if (const auto basicType = SortReportGrouping(report, dataMode)) {
      run.names.push_back(RecordNames(*basicType));
      // Colour and size are named when the rows are wares and gridmode is not 1, the mode whose
      // foot sums plain columns.
      if (*basicType == kBasicWare && gridMode != 1) {
        run.names.push_back({kBasicColor, "cs_colorid", {"longname"}, {"cs_colorname"}});
        run.names.push_back({kBasicSize, "cs_sizeid", {"longname"}, {"cs_sizename"}});
      }
    }
    reply.result = RunProcReport(call, run);
    // Stands after the run, so an exception from RunProcReport skips it.
    reply.Succeed();
  });
}

}  // namespace

std::optional<int> SortReportGrouping(SortReport report, int dataMode) {
  for (const auto& g : kGroupings) {
    if (g.dataMode != dataMode) continue;
    const int type = report == SortReport::Sale ? g.sale : g.purchase;
    // A 0 in the table means no records for this mode, as for purchases at 7; callers see the same
    // nullopt as for an unknown mode.
    return type == 0 ? std::nullopt : std::optional<int>(type);
  }
  return std::nullopt;
}

std::string SortReportColumns(SortReport report, int dataMode) {
  if (report == SortReport::Sale) return std::string(kSaleColumns) + std::string(kColourSizeColumns);
  // Purchases at mode 7 get 9 columns; the other modes get 12.
  if (dataMode == kBuyPlainDataMode) return std::string(kBuyColumns);
  return std::string(kBuyColumns) + std::string(kColourSizeColumns);
}

std::string SortReportFoot(int gridMode) {
  if (gridMode == 1) {
    std::string foot = ", SUM(Quantity) Quantity";
    for (const auto column : kAmountColumns)
      foot += ", SUM(" + std::string(column) + ") " + std::string(column);
    return foot;
  }
  // A cell carries its row's amounts; its share of them is its quantity's share of the row's.
  std::string foot = ", SUM(CS_Quantity) Quantity ";
  for (const auto column : kAmountColumns) {
    const std::string c(column);
    // A cell of 4 pieces in a row with Quantity 10 and SumTo 200 counts 200 / 10 * 4 = 80; one of
    // 6 adds 120, together the row's 200. The CASE keeps a row with Quantity 0 from dividing by
    // zero.
    foot += ", SUM(CASE WHEN Quantity = 0 THEN 0 ELSE " + c + " / Quantity * CS_Quantity END) " + c;
  }
  return foot;
}

std::string DirectGetSaleReport(DirectCall& call) {
  return AnswerSortReport(call, SortReport::Sale);
}

std::string DirectGetBuyReport(DirectCall& call) {
  return AnswerSortReport(call, SortReport::Purchase);
}

}  // namespace torvik
