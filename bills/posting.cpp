/*
 * Runs the database's posting procedure for a bill and turns a negative result into text for the
 * user. UpdateBillTransfer executes the procedure and, on failure, hands back the ids of the
 * records involved. GetErrorMessage passes those ids to LookupPostingNames, which reads their
 * names, and then to PostingErrorText, which finds the code in a constant table and appends the
 * lines the row asks for. No state is kept between calls, but the ids must be read before the
 * procedure object is prepared again.
 */
#include "bills/posting.h"

#include <array>
#include <cstdint>

#include "basic/basic_types.h"
#include "bills/bill_kinds.h"

namespace torvik {

namespace {

// The in-out ids of both posting procedures, in the order of the out arguments.
constexpr std::string_view kWareOut = "@szWareIDo";
constexpr std::string_view kClientOut = "@szClientIDo";
constexpr std::string_view kAccountOut = "@szAccountIDo";
constexpr std::string_view kStockOut = "@szStockIDo";
// Declared type of the four in-out parameters; it bounds the id text that can come back at 100
// characters.
constexpr const char* kIdType = "nvarchar(100)";

constexpr std::string_view kPostingHead = "在过帐时发生下列错误，不能过帐。";
constexpr std::string_view kCR = "\r";

// What follows a message's first part: nothing, or one more line naming a record.
enum class Detail { None, Ware, Serial, Client, Account, Stock };

// One error code and the recipe for its message. The views point at string literals, so a row owns
// nothing and the table can be constexpr.
struct MessageRow {
  int code;
  bool posting;            // starts with the posting head and a carriage return
  std::string_view text;   // the error line
  Detail detail;           // the line(s) that follow
  std::string_view label;  // label of the named record's line (the ware's name line for Detail::Ware)
};

// Searched from the top, so the rows need no order, but a code listed twice would be answered by
// its first row only. Each element spells out MessageRow because the array's element type and size
// are deduced from the list.
constexpr std::array kMessages{
    MessageRow{-1, true, "错误类型：库存数量不够", Detail::Ware, "商品全名："},
    MessageRow{-2, true, "错误类型：操作数据库失败，请稍后重试", Detail::None, ""},
    MessageRow{-41, true, "错误类型：操作数据库失败，请稍后重试", Detail::None, ""},
    MessageRow{-42, true, "错误类型：操作数据库失败，请稍后重试", Detail::None, ""},
    MessageRow{-3, true, "错误类型：录入的商品数量为0", Detail::Ware, "商品："},
    MessageRow{-5, true, "错误类型：成本单价为0", Detail::Ware, "商品："},
    MessageRow{-8, true, "错误类型：收款金额和付款金额不等", Detail::None, ""},
    MessageRow{-11, true, "错误类型：期初建帐没有完成，请到期初建帐..开帐中进行“开帐”处理，再过帐!",
               Detail::None, ""},
    MessageRow{-12, true, "错误类型：单据日期在本月开始日期之前，不能过帐!", Detail::None, ""},
    MessageRow{-13, true, "错误类型：单据日期不在本年内，不能过帐!", Detail::None, ""},
    MessageRow{-14, true, "错误类型：明细数量与总数量不等，不能过帐!", Detail::None, ""},
    MessageRow{-43, false, "写入会计科目库失败！", Detail::None, ""},
    MessageRow{-51, true, "错误类型：库存中序列号不存在!", Detail::Serial, "序列号为："},
    MessageRow{-52, true, "错误类型：库存中已经存在相同的序列号!", Detail::Serial, "序列号为："},
    MessageRow{-53, true, "错误类型：商品数量与序列号个数不等，不能过帐!", Detail::Ware, "商品名称："},
    MessageRow{-54, true, "错误类型：系统不允许零成本出库!", Detail::None, ""},
    MessageRow{-55, true, "错误类型：商品从未入过库，不能退货!", Detail::Ware, "商品名称："},
    MessageRow{-56, true, "错误类型：系统没有可用的零售仓库，请检查仓库资料中的零售选项!", Detail::None, ""},
    MessageRow{-91, true, "错误类型：本月已经结转损益，不能再录入单据!", Detail::None, ""},
    MessageRow{-99, true, "错误类型：商品已经删除，或者分类，不能过帐!", Detail::Ware, "商品名称："},
    MessageRow{-132, true, "错误类型：商品已经删除，或者分类，不能过帐!", Detail::Ware, "商品名称："},
    MessageRow{-101, true, "错误类型：其对应的凭证已经审核，不能修改!", Detail::None, ""},
    MessageRow{-102, false, "数据库未能查询到符合条件的记录！", Detail::None, ""},
    MessageRow{-112, false, "所有的凭证已审核，不能再次审核！", Detail::None, ""},
    MessageRow{-113, false, "审核与制单不能为同一人！", Detail::None, ""},
    MessageRow{-115, false, "登帐时凭证还末审核，请先审核！", Detail::None, ""},
    MessageRow{-123, true, "错误类型：其对应的凭证已经合并，不能修改!", Detail::None, ""},
    MessageRow{-130, true, "非加权平均法的商品不能使用参考数量!", Detail::None, ""},
    MessageRow{-133, true, "错误类型：单位已经删除，或者分类，不能过帐!", Detail::Client, "单位："},
    MessageRow{-134, true, "错误类型：科目已经删除，或者分类，不能过帐!", Detail::Account, "科目："},
    MessageRow{-135, true, "错误类型：仓库已经删除，或者分类，不能过帐!", Detail::Stock, "仓库："},
    MessageRow{-136, true, "错误类型：部门已经删除!", Detail::None, ""},
    MessageRow{-137, false, "凭证的借贷方不平，不能进行审核！", Detail::None, ""},
    MessageRow{-139, false, "其它用户正在过帐单据，请稍后再试！", Detail::None, ""},
    MessageRow{-161, false, "凭证中不能借贷方都为0或都不为0！", Detail::None, ""},
    MessageRow{-164, false, "本张凭证必须要出纳签字才能进行审核！", Detail::None, ""},
    MessageRow{-169, false, "只能对当月的凭证进行记账！", Detail::None, ""},
    MessageRow{-178, false, "凭证已经被标记为审核出错误，不能进行审核、记账等凭证操作！", Detail::None, ""},
    MessageRow{-181, false, "凭证已经审核，不能再标记为出错！", Detail::None, ""},
    MessageRow{-182, false, "凭证缺少往来单位，不能进行审核！", Detail::None, ""},
    MessageRow{-183, false, "科目设置为不进行部门核算、科目已被删除或者分类，未能进行查询！", Detail::None,
               ""},
    MessageRow{-184, false, "凭证辅助核算项目--\"部门\"所需数据未输入，不能进行审核！", Detail::None, ""},
    MessageRow{-185, false, "凭证辅助核算项目--\"供应商\"所需数据未输入，不能进行审核！", Detail::None, ""},
    MessageRow{-186, false, "凭证辅助核算项目--\"个人往来\"所需数据未输入，不能进行审核！", Detail::None, ""},
    MessageRow{-187, false, "凭证辅助核算项目--\"客户\"所需数据未输入，不能进行审核！", Detail::None, ""},
    MessageRow{-188, false, "录入的凭证日期比已经有的小！", Detail::None, ""},
    MessageRow{-189, false, "凭证辅助核算项目--\"数量\"所需数据未输入，不能进行审核！", Detail::None, ""},
    MessageRow{-190, false, "凭证辅助核算项目--\"结算方式\"所需数据未输入，不能进行审核！", Detail::None, ""},
    MessageRow{-200, false, "被红冲凭证的不能进行反审核操作！", Detail::None, ""},
    MessageRow{-201, false, "被红冲凭证的不能进行反记账操作！", Detail::None, ""},
    // The comma and the trailing space are the database tool's own text.
    MessageRow{-202, false, "借贷方金额都为0的凭证不能通过审核,写入会计科目库失败！ ", Detail::None, ""},
};

// Returns a pointer into the constant table, valid for the whole run, or null for a code without a
// row; PostingErrorText handles the null.
const MessageRow* FindMessage(int code) {
  for (const auto& row : kMessages)
    if (row.code == code) return &row;
  return nullptr;
}

// Skips the query for an empty id, so a posting error that names no ware, client, account or stock
// costs no lookup for it.
std::string NameOf(db::TQuery& query, std::string_view operatorID, int basicType, std::string_view id,
                   std::string_view field) {
  return id.empty() ? std::string() : GetBasicField(query, operatorID, basicType, id, field);
}

}  // namespace

int GetProcResult(const db::TStoredProc& pvProc) {
  return pvProc.GetProcResult();
}

int UpdateBillTransfer(db::TStoredProc& pvProc, std::string_view pvOperatorID, std::string_view pvCompanyID,
                       int pvBillVersion, int pvBillType, int pvBillID, int pvTransCard,
                       std::string& pvOutWareID, std::string& pvOutClientID, std::string& pvOutAccountID,
                       std::string& pvOutStockID) {
  // The procedure depends on the bill type alone; both take the same parameters, so the rest of
  // the function is shared. Prepare comes first because the parameters below belong to the
  // prepared call.
  pvProc.Prepare(
      std::string(GetIsOrderBill(pvBillType) ? kProcUpdateBillOrderTransfer : kProcUpdateBillTransfer));
  pvProc.AddIn("@OperatorID", std::string(pvOperatorID));
  pvProc.AddIn("@CompanyID", std::string(pvCompanyID));
  pvProc.AddIn("@BillVersion", std::int64_t{pvBillVersion});
  pvProc.AddIn("@nBillID", std::int64_t{pvBillID});
  pvProc.AddIn("@TransCard", std::int64_t{pvTransCard});
  // No input value is given for these four, only name and type; they serve to carry ids back.
  for (const auto name : {kWareOut, kClientOut, kAccountOut, kStockOut})
    pvProc.AddInOut(std::string(name), kIdType);
  pvProc.ExecProc();

  const int code = GetProcResult(pvProc);
  // The out texts are read only past this point, so after a code of 0 the caller's strings keep
  // what they held before the call.
  if (code >= 0) return code;
  pvOutWareID = pvProc.OutText(kWareOut);
  pvOutClientID = pvProc.OutText(kClientOut);
  pvOutAccountID = pvProc.OutText(kAccountOut);
  pvOutStockID = pvProc.OutText(kStockOut);
  return code;
}

// Makes up to five field reads, two of them for the ware, whose message shows both code and name.
// It does not know the error code, so it looks up each id it is given, whether or not the message
// will use the name.
PostingNames LookupPostingNames(db::TQuery& pvQuery, std::string_view pvOperatorID, std::string_view pvWareID,
                                std::string_view pvClientID, std::string_view pvAccountID,
                                std::string_view pvStockID) {
  PostingNames names;
  names.wareName = NameOf(pvQuery, pvOperatorID, kBasicWare, pvWareID, "LongName");
  names.wareCode = NameOf(pvQuery, pvOperatorID, kBasicWare, pvWareID, "CodeName");
  names.clientName = NameOf(pvQuery, pvOperatorID, kBasicClient, pvClientID, "LongName");
  names.accountName = NameOf(pvQuery, pvOperatorID, kBasicAccount, pvAccountID, "LongName");
  names.stockName = NameOf(pvQuery, pvOperatorID, kBasicStock, pvStockID, "LongName");
  // For the serial number errors the client id argument carries the serial number, so the raw text
  // is kept next to the looked-up client name and the table's Detail decides which one is shown.
  names.serialNo = std::string(pvClientID);
  return names;
}

// Pure text building without database access. For -3 with ware code W01 and name Lamp the result
// is the posting head, "错误类型：录入的商品数量为0", "商品编号：W01" and "商品：Lamp", joined by carriage returns. For
// -43 the row has posting false, so the text starts directly with the error line.
std::string PostingErrorText(int pvErrorCode, const PostingNames& pvNames) {
  const MessageRow* row = FindMessage(pvErrorCode);
  // A code without a row still reaches the user as a number: -77 gives the posting head and then
  // "错误类型：-77".
  if (!row) return std::string(kPostingHead) + std::string(kCR) + "错误类型：" + std::to_string(pvErrorCode);

  std::string text;
  if (row->posting) text = std::string(kPostingHead) + std::string(kCR);
  text += row->text;
  // Puts the carriage return before the line, so the message never ends in one, however many lines
  // follow.
  const auto line = [&](std::string_view label, const std::string& value) {
    text += kCR;
    text += label;
    text += value;
  };
  // Has no default: an enumerator added to Detail needs its own case here, or its rows would show
  // the error line without the record.
  switch (row->detail) {
    case Detail::None:
      break;
    case Detail::Ware:
      // The code line has the same label for each ware error; only the label of the name line
      // varies by row.
      line("商品编号：", pvNames.wareCode);
      line(row->label, pvNames.wareName);
      break;
    case Detail::Serial:
      line(row->label, pvNames.serialNo);
      break;
    case Detail::Client:
      line(row->label, pvNames.clientName);
      break;
    case Detail::Account:
      line(row->label, pvNames.accountName);
      break;
    case Detail::Stock:
      line(row->label, pvNames.stockName);
      break;
  }
  return text;
}

std::string GetErrorMessage(db::TQuery& pvQuery, std::string_view pvOperatorID, int pvErrorCode,
                            std::string_view pvWareID, std::string_view pvClientID,
                            std::string_view pvAccountID, std::string_view pvStockID,
                            [[maybe_unused]] std::string_view pvPersonID) {
  // The lookup is finished before the text is built, so a database exception from it reaches the
  // caller in place of a message.
  return PostingErrorText(
      pvErrorCode, LookupPostingNames(pvQuery, pvOperatorID, pvWareID, pvClientID, pvAccountID, pvStockID));
}

}  // namespace torvik
