/*
 * Answers two requests that pair an account's movements with its balance. Both gather the same
 * argument list with MovementArgs; the first adds it to a stored procedure call, the second turns
 * it into an EXEC text that RunProcReportRows takes. AddBalance then runs a second procedure and
 * completes the "foot" object. The reply gets its result and rows only after both steps have
 * succeeded, so a refusal returns before either is assigned.
 */
#include "reports/account_detail.h"

#include <array>
#include <cstdint>
#include <utility>

#include "basic/basic_types.h"
#include "bills/cash_bank.h"
#include "bills/posting.h"
#include "core/text.h"
#include "direct/record_convert.h"
#include "reports/proc_report.h"

namespace torvik {

namespace {

constexpr std::string_view kMovementsProc = "P_QueryAccountDetail";
constexpr std::string_view kBalanceProc = "P_GetCurrentSumTo";
constexpr std::string_view kNumberType = "numeric(28, 8)";
// The procedure's code for a selection without any movement: its balance still answers.
constexpr int kNoMovement = -102;
// Partners' movements are asked for with the partner tag.
constexpr std::string_view kPartnerTag = "B";

constexpr std::array<std::pair<int, std::string_view>, 4> kAccountKeys{{
    {0, "ACCOUNT_SHOULD_RECEIVE_ID"},
    {1, "ACCOUNT_PAYOUT_ARREAR_ID"},
    {2, "ACCOUNT_PREPARE_RECEIVE_ID"},
    {3, "ACCOUNT_PREPARE_PAYOUT_ID"},
}};

// Text arguments of the movements procedure after the account, in its order, with their members.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kMovementTexts{{
    {"szWareID", "wareid"},
    {"szClientID", "clientid"},
    {"szPersonID", "personid"},
    {"szStockID", "stockid"},
    {"szBranchID", "branchid"},
    {"szReplaceID", "replaceid"},
    {"szPeriod", "period"},
    {"szPositionID", "positionid"},
    {"szBeginDate", "begindate"},
    {"szEndDate", "enddate"},
    {"szInvoiceBeginDate", "invoicebegindate"},
    {"szInvoiceEndDate", "invoiceenddate"},
}};

// The eighteen arguments of the movements procedure, by name, in its order.
db::SqlParams MovementArgs(const DirectCall& call, std::string_view cMode, std::string accountID) {
  const auto& q = call.qparam;
  // Names carry no "@" here because one caller adds it for the stored procedure and the other
  // writes both the "@" and the ":" form. These five, the twelve texts and InvoiceState make the
  // eighteen.
  db::SqlParams args{{"OperatorID", call.params.operatorid},
                     {"CompanyID", call.params.companyid},
                     {"cMode", std::string(cMode)},
                     {"szBillType", q.GetString("billtype", "0")},
                     {"szAccountID", std::move(accountID)}};
  for (const auto& [param, member] : kMovementTexts)
    args.emplace_back(std::string(param), q.GetString(member));
  args.emplace_back("InvoiceState", std::int64_t{q.GetInt("invoicestate", 0)});
  return args;
}

// "EXEC P_QueryAccountDetail;1 @OperatorID = :OperatorID, ..." for those arguments.
std::string MovementStatement(const db::SqlParams& args) {
  std::string sql = "EXEC " + std::string(kMovementsProc) + ";1 ";
  // Only names enter the text; the values stay in `args` under the same names. The first turn
  // writes "@OperatorID = :OperatorID", the second ", @CompanyID = :CompanyID".
  for (std::size_t i = 0; i < args.size(); ++i)
    sql += (i ? ", @" : "@") + args[i].first + " = :" + args[i].first;
  return sql;
}

// Runs the balance procedure and adds "quantity", "referquantity" and "sumto" to `foot`. Answers
// the procedure's result code.
int AddBalance(db::TStoredProc& proc, const DirectCall& call, std::string_view select,
               std::string_view accountID, Json& foot) {
  const auto& q = call.qparam;
  // `proc` may be the object that has just run the movements, so the caller has to read that
  // result code before calling this function.
  proc.Prepare(std::string(kBalanceProc));
  proc.AddIn("@OperatorID", call.params.operatorid);
  proc.AddIn("@CompanyID", call.params.companyid);
  proc.AddIn("@szSelect", std::string(select));
  proc.AddIn("@szAccountID", std::string(accountID));
  // The first pair fixes the element type and the others convert to it. The balance gets an end
  // date but no begin date, branch, period or invoice filter: those members reach the movements
  // only.
  for (const auto& [param, member] : {std::pair{"@szWareID", "wareid"},
                                      {"@szClientID", "clientid"},
                                      {"@szPersonID", "personid"},
                                      {"@szStockID", "stockid"},
                                      {"@szPositionID", "positionid"},
                                      {"@EndDate", "enddate"}})
    proc.AddIn(param, q.GetString(member));
  proc.AddInOut("@dQuantity", std::string(kNumberType), 0.0);
  proc.AddInOut("@dReferQuantity", std::string(kNumberType), 0.0);
  proc.AddInOut("@dSumTo", std::string(kNumberType), 0.0);
  proc.ExecProc();
  const int code = GetProcResult(proc);
  // Returns before `foot` is touched, so a failed balance adds no members.
  if (code < 0) return code;
  // The outputs are read as text; one that does not parse counts as 0.
  foot["quantity"] = ParseDouble(proc.OutText("@dQuantity")).value_or(0);
  foot["referquantity"] = ParseDouble(proc.OutText("@dReferQuantity")).value_or(0);
  foot["sumto"] = ParseDouble(proc.OutText("@dSumTo")).value_or(0);
  return code;
}

}  // namespace

std::optional<std::string_view> AccountDetailKey(int accountType) {
  for (const auto& [type, key] : kAccountKeys)
    if (type == accountType) return key;
  return std::nullopt;
}

std::string AccountQueryErrorMessage(int code) {
  return "查询错误，错误代码：" + std::to_string(code);
}

std::string DirectQueryAccountDetail(DirectCall& call) {
  return AnswerDirect(call.sys, kReportLogType, [&](DirectReply& reply) {
    const int basicType = call.qparam.GetInt("basictype", 0);
    auto proc = call.sys.SqlPool().PopPro(call.params.database);
    proc->Prepare(std::string(kMovementsProc));
    // The temporary list lives until the loop ends, so its values can be moved out. The movements
    // take the basic type's tag, while the balance below takes its table name.
    for (auto& [name, value] : MovementArgs(call, GetBasicTag(basicType), call.qparam.GetString("accountid")))
      proc->AddIn("@" + name, std::move(value));
    // Every movement of the period is answered: written as text while it is read.
    RowsText detail("detail");
    proc->ExecProc(RowsTextOfResult(detail));
    // The code is read once the rows have been handed to `detail`. With -102 the request goes on
    // to the balance; -103, for example, is refused.
    if (const int code = GetProcResult(*proc); code < 0 && code != kNoMovement) {
      reply.Refuse(AccountQueryErrorMessage(code));
      return;
    }

    Json foot = Json::object();
    if (const int code =
            AddBalance(*proc, call, GetBasicTableName(basicType), call.qparam.GetString("accountid"), foot);
        code < 0) {
      reply.Refuse(AccountQueryErrorMessage(code));
      return;
    }
    reply.result = Json{{"foot", std::move(foot)}};
    reply.rows = std::move(detail);
    reply.Succeed();
  });
}

std::string DirectQueryAccountDetailClient(DirectCall& call) {
  return AnswerDirect(call.sys, kReportLogType, [&](DirectReply& reply) {
    std::string accountID;
    // An unlisted type is not refused: `accountID` stays empty, and both the movements and the
    // balance are asked for with that empty id.
    if (const auto key = AccountDetailKey(call.qparam.GetInt("accounttype", 0))) {
      auto query = call.sys.SqlPool().PopQuery(call.params.database);
      accountID = GetAccountOpposite(*query, *key);
    }
    auto args = MovementArgs(call, kPartnerTag, accountID);
    // Has to come before `run` is filled, because `args` is moved into it there.
    auto statement = MovementStatement(args);
    // The columns and the foot both begin with a comma, as continuations of a longer list. The
    // foot sums SumToA, SumToB and SumToC by the names declared in the columns, so renaming one
    // means changing both.
    const ReportRun run{
        .filter = {},
        .columns =
            ",[BillID] [int],[BillType] [int],[AccountID] [varchar](25),[ClientID] [varchar](25)"
            ",[Date] [varchar](10),[Abolish] [varchar](2),[SumToA] [numeric](28, 8)"
            ",[SumToB] [numeric](28, 8),[SumToC] [numeric](28, 8),[Number] [varchar](50)"
            ",[ServiceType] [varchar](50),[Memo] [varchar](255),[OldAbolish] [varchar](2)"
            ",[IsSaveCard] [int],[BillVersion] [int]",
        .statement = std::move(statement),
        .foot = ", SUM(SumToA) SumToA, SUM(SumToB) SumToB, SUM(SumToC) SumToC",
        .params = std::move(args),
        .names = {},
    };
    // Every row of the period, numbered as the procedure produced them.
    RowsText detail("detail");
    // `foot` arrives with the report's own totals, and AddBalance adds its three members to the
    // same object.
    auto foot = RunProcReportRows(call, run, detail);

    auto proc = call.sys.SqlPool().PopPro(call.params.database);
    if (const int code = AddBalance(*proc, call, kPartnerTag, accountID, foot); code < 0) {
      reply.Refuse(AccountQueryErrorMessage(code));
      return;
    }
    reply.result = Json{{"foot", std::move(foot)}};
    reply.rows = std::move(detail);
    reply.Succeed();
  });
}

}  // namespace torvik
