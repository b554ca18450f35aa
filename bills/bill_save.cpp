/*
 * Stores a bill sent by the phone and, when asked, posts it. DirectSaveBill checks the request and
 * runs SaveOnce, which fills the chosen master procedure from a parameter table, replaces the
 * lines inside one transaction, commits, and only then posts. The request's Json carries state
 * between runs: when posting is refused over a ware without cost, AcceptZeroCost marks that ware's
 * lines in it, the stored bill's id and number are written back, and the same path runs again as a
 * change of that bill.
 */
#include "bills/bill_save.h"

#include <cstdint>
#include <stdexcept>

#include "bills/bill_kinds.h"
#include "bills/bill_lines.h"
#include "bills/bill_number.h"
#include "bills/posting.h"
#include "core/text.h"

namespace torvik {

namespace {

// Messages of this handler's failures are logged under this type, as the desktop system's own log
// expects.
constexpr std::string_view kLogType = "getBasicList";

constexpr int kPostDraft = 2;      // "draft" 2: save and post
constexpr int kToBePosted = 3;     // @draft of a bill saved to be posted
constexpr int kZeroCostCode = -5;  // posting: a ware's cost price is 0

// Selects both the reader and the bound type in PrepareBillMaster: MemberText, LineInt or
// LineNumber.
enum class Kind { Text, Int, Number };

// Which master procedures take a parameter.
enum : unsigned {
  // Each bit is the enumerator's position: Insert is 1, InsertRetail 2, Update 4, InsertOrder 8,
  // UpdateOrder 16, so kAllMasters is 31. PrepareBillMaster builds its bit with the same shift.
  kI = 1u << static_cast<unsigned>(MasterProcedure::Insert),
  kR = 1u << static_cast<unsigned>(MasterProcedure::InsertRetail),
  kU = 1u << static_cast<unsigned>(MasterProcedure::Update),
  kOI = 1u << static_cast<unsigned>(MasterProcedure::InsertOrder),
  kOU = 1u << static_cast<unsigned>(MasterProcedure::UpdateOrder),
  kAllMasters = kI | kR | kU | kOI | kOU,
};

// One row of the parameter table: `key` is the request member whose value is bound to the
// parameter `name`, for the procedures whose bits are set.
struct MasterArg {
  std::string_view name;
  Kind kind;
  std::string_view key;
  unsigned procedures;
  // Used only when the member is absent; a member that is present but empty is bound as it is.
  std::string_view textDefault = {};
  // Read for Kind::Number only; a default on an Int row would have no effect.
  double numberDefault = 0;
};

// Rows are bound in this order after the four parameters PrepareBillMaster adds by hand. The mask
// must match the procedure's own parameters: @BillID has 4 | 16 = 20, so the three inserts skip
// it. Names and keys may differ, as with @szProjectid, which is read from "branchid".
constexpr MasterArg kMasterArgs[] = {
    {"@Date", Kind::Text, "date", kAllMasters},
    {"@BillType", Kind::Int, "billtype", kAllMasters},
    {"@summary", Kind::Text, "summary", kAllMasters},
    {"@Memo", Kind::Text, "memo", kAllMasters},
    {"@ClientID", Kind::Text, "clientid", kAllMasters},
    {"@PersonID", Kind::Text, "personid", kAllMasters},
    {"@StockID", Kind::Text, "stockid", kAllMasters},
    {"@StockID2", Kind::Text, "stockid2", kAllMasters},
    {"@ifcheck", Kind::Text, "ifcheck", kAllMasters},
    {"@checke", Kind::Text, "checke", kAllMasters},
    {"@period", Kind::Int, "period", kAllMasters},
    {"@accounte", Kind::Text, "accounte", kAllMasters},
    {"@AuditingMan", Kind::Text, "auditingman", kAllMasters},
    {"@Abolish", Kind::Text, "abolish", kAllMasters, "F"},
    {"@nAdjunctCount", Kind::Int, "adjunctcount", kAllMasters},
    {"@nBillMode", Kind::Int, "billmode", kAllMasters},
    {"@szGatheringDate", Kind::Text, "gatheringdate", kAllMasters},
    {"@szProjectid", Kind::Text, "branchid", kAllMasters},
    {"@DefDiscount", Kind::Number, "defdiscount", kAllMasters, {}, 1},
    {"@DefTaxRate", Kind::Number, "deftaxrate", kAllMasters},
    {"@MemoOne", Kind::Text, "memoone", kAllMasters},
    {"@MemoTwo", Kind::Text, "memotwo", kAllMasters},
    {"@ServiceType", Kind::Text, "servicetype", kAllMasters},
    {"@SendCouponSumTo", Kind::Number, "sendcouponsumto", kAllMasters},
    {"@BillID", Kind::Int, "billid", kU | kOU},
    {"@ShopID", Kind::Text, "shopid", kI | kR | kOI},
    {"@FreightID", Kind::Text, "freightid", kI | kU | kOI | kOU},
    {"@VIPCardID", Kind::Int, "cardid", kI | kR | kU},
    {"@VIPDiscFlag", Kind::Int, "vipdiscflag", kI | kR | kU},
    {"@VIPSaveFlag", Kind::Int, "vipsaveflag", kI | kR | kU},
    {"@VIPDisCount", Kind::Int, "vipdiscount", kI | kR | kU},
    {"@VIPCardOdd", Kind::Number, "vipcardodd", kI | kR | kU},
    {"@InvoiceType", Kind::Text, "invoicetype", kI | kR | kU},
    {"@InvoiceNo", Kind::Text, "invoiceno", kI | kR | kU},
    {"@InvoiceDate", Kind::Text, "invoicedate", kI | kR | kU},
    {"@InvoiceSumTo", Kind::Number, "invoicesumto", kI | kR | kU},
    {"@nSumTo", Kind::Number, "sumto", kI | kU},
    {"@ServeRate", Kind::Number, "serverate", kI | kU},
    {"@ServeTerm", Kind::Text, "serveterm", kI | kU},
    {"@ServeCount", Kind::Int, "servecount", kI | kU},
    {"@ServeDone", Kind::Int, "servedone", kI | kU},
    {"@ChangeSumTo", Kind::Number, "changesumto", kI | kU},
    {"@IsRetailBill", Kind::Int, "isretailbill", kI | kU},
    {"@NormalChange", Kind::Int, "normalchange", kI | kU},
    {"@IsConveyBill", Kind::Int, "isconveybill", kI | kU},
    {"@CompanyID2", Kind::Text, "companyid2", kI | kU},
    {"@BackBillID", Kind::Int, "backbillid", kI | kU},
    {"@IsPrepareBill", Kind::Int, "ispreparebill", kI},
    {"@ChargeSumTo", Kind::Number, "chargesumto", kI},
};

// Indexed by the value of MasterProcedure, so the order here must follow the enum's.
constexpr std::string_view kMasterProcedures[] = {"P_InsertBillMaster", "P_InsertBillMasterRetail",
                                                  "P_UpdateBillMaster", "P_InsertBillMasterOrder",
                                                  "P_UpdateBillMasterOrder"};

constexpr std::string_view kDeleteColourSize = "DELETE FROM {table} WHERE BillID = :BillID";
constexpr std::string_view kSetPrintCount =
    "UPDATE {table} SET PrintCount = :PrintCount WHERE BillID = :BillID";

// Member `name` of `object` whatever the case of its name, to change it; nullptr when absent.
Json* MemberOf(Json& object, std::string_view name) {
  // The pointer leads into `object` itself, so a write through it changes the request that the
  // next run reads.
  for (auto& member : object.items())
    if (EqualsIgnoreCase(member.key(), name)) return &member.value();
  return nullptr;
}

// Sets member `name` of `object`, the member already there whatever the case of its name.
void SetMember(Json& object, std::string_view name, Json value) {
  // Looking the name up first keeps a request that spelled it "BillID" from ending up with a
  // second member "billid" beside the old value.
  if (Json* member = MemberOf(object, name))
    *member = std::move(value);
  else
    object[std::string(name)] = std::move(value);
}

// The request's lines, or why they cannot be saved.
std::string CheckLines(const Json& data) {
  const Json* lines = FindMember(data, "detail");
  // Absent, null and [] give the same refusal. An empty object is not an array, so it falls
  // through to the next check.
  if (!lines || lines->is_null() || (lines->is_array() && lines->empty())) return "单据明细不能为空！";
  if (!lines->is_array()) return "单据明细必须是数组！";
  for (std::size_t i = 0; i < lines->size(); ++i)
    if (!(*lines)[i].is_object()) return "单据明细第" + std::to_string(i + 1) + "行不是对象！";
  return {};
}

// How one run of the save ended.
struct SaveRun {
  int billID = 0;
  std::string number;  // the number the master was saved with
  std::string refusal;
  std::string zeroCostWare;  // posting refused: this ware's cost price is 0
};

// One run: master, old lines, colour-size rows and lines in one transaction, committed; then the
// posting (the bill stays a draft when it fails) and the print count.
SaveRun SaveOnce(DirectCall& call, const Json& data) {
  const auto& p = call.params;
  const int billType = static_cast<int>(LineInt(data, "billtype"));
  const int billID = static_cast<int>(LineInt(data, "billid"));
  // Posts only when "draft" is present and 2; without it the run goes from the commit straight to
  // the print count.
  const bool post = FindMember(data, "draft") && LineInt(data, "draft") == kPostDraft;
  const bool orderBill = GetIsOrderBill(billType);
  const auto date = MemberText(data, "date");
  SaveRun run;

  // Both early returns before Commit leave the transaction uncommitted, which is what takes back
  // the master and any lines already written.
  db::Transaction tx(call.sys.SqlPool(), p.database);
  const auto accounts = ReadBillAccounts(tx.Query());
  run.number = MemberText(data, "number");
  // A repeated run finds the number of the first run in the request, so it doesn't ask for
  // another.
  if (run.number.empty())
    run.number =
        GetNewBillNumber(call.sys, tx.Proc(), p.database, p.operatorid, p.companyid, billID, billType, date);

  auto& proc = tx.Proc();
  PrepareBillMaster(proc, ChooseMasterProcedure(billType, billID), data, p, run.number, true);
  proc.ExecProc();
  run.billID = GetProcResult(proc);
  // The procedure answers with the bill's id, or a code of 0 or below that is appended to the
  // message, such as -102.
  if (run.billID <= 0) {
    run.refusal = "保存单据失败！" + std::to_string(run.billID);
    return run;
  }
  // Without this a changed bill would keep its old lines beside the new ones. Only kNewBill skips
  // it; a new retail bill passes through too, with the id its insert just returned.
  if (billID != kNewBill) {
    proc.Prepare("P_DeleteBillDetail");
    proc.AddIn("@OperatorID", p.operatorid);
    proc.AddIn("@CompanyID", p.companyid);
    proc.AddIn("@dbname", std::string(orderBill ? "BillDetailOrder" : "BillDetailDraft"));
    proc.AddIn("@BillID", std::int64_t{run.billID});
    proc.ExecProc();
  }
  const auto& family = LineFamilyOf(billType);
  tx.Query().Execute(WithTable(kDeleteColourSize, family.colourSizeTable),
                     {{"BillID", std::int64_t{run.billID}}});

  const BillLineContext bill{p.operatorid,
                             p.companyid,
                             run.billID,
                             billType,
                             MemberText(data, "clientid"),
                             MemberText(data, "personid"),
                             date,
                             MemberText(data, "branchid")};
  // The dereference relies on CheckLines having found "detail". A returned value is the code of a
  // line that failed.
  if (const auto failed = WriteBillLines(tx, *FindMember(data, "detail"), bill, family, accounts)) {
    run.refusal = "保存单据明细失败！" + std::to_string(*failed);
    return run;
  }
  // Committed before posting, so that a refused posting leaves a stored draft that the next run
  // can change.
  tx.Commit();

  if (post) {
    std::string ware, client, account, stock;
    // Procedures that post an order bill address it by its negated id.
    const int code =
        UpdateBillTransfer(proc, p.operatorid, p.companyid, static_cast<int>(LineInt(data, "billversion")),
                           billType, orderBill ? -run.billID : run.billID,
                           static_cast<int>(LineInt(data, "transcard")), ware, client, account, stock);
    if (code < 0) {
      run.refusal = GetErrorMessage(tx.Query(), p.operatorid, code, ware, client, account, stock,
                                    MemberText(data, "personid"));
      // Tells DirectSaveBill which ware to mark; other refusal codes leave it empty and end the
      // save.
      if (code == kZeroCostCode) run.zeroCostWare = ware;
      return run;
    }
  }
  tx.Query().Execute(WithTable(kSetPrintCount, orderBill ? "BillMasterOrder" : "BillMasterAll"),
                     {{"PrintCount", LineInt(data, "printcount")}, {"BillID", std::int64_t{run.billID}}});
  return run;
}

// Marks the lines of `ware` to accept a zero cost; false when every one already does.
bool AcceptZeroCost(Json& data, const std::string& ware) {
  bool marked = false;
  for (auto& line : *MemberOf(data, "detail")) {
    // Skipping lines already marked is what ends the repetition: if the same ware is refused
    // again, nothing is marked and the caller gets false.
    if (MemberText(line, "wareid") != ware || LineInt(line, "forcezerocost") == 1) continue;
    SetMember(line, "forcezerocost", 1);
    marked = true;
  }
  return marked;
}

}  // namespace

MasterProcedure ChooseMasterProcedure(int billType, int billID) {
  // Order types are tested first, so for them any id but kNewBill means an update, kNewRetailBill
  // included.
  if (GetIsOrderBill(billType))
    return billID == kNewBill ? MasterProcedure::InsertOrder : MasterProcedure::UpdateOrder;
  if (billID == kNewBill) return MasterProcedure::Insert;
  if (billID == kNewRetailBill) return MasterProcedure::InsertRetail;
  return MasterProcedure::Update;
}

void PrepareBillMaster(db::TStoredProc& proc, MasterProcedure which, const Json& data,
                       const DirectParams& params, const std::string& number, bool workers) {
  const unsigned bit = 1u << static_cast<unsigned>(which);
  proc.Prepare(S(kMasterProcedures[static_cast<std::size_t>(which)]));
  proc.AddIn("@OperatorID", params.operatorid);
  proc.AddIn("@CompanyID", params.companyid);
  proc.AddIn("@number", number);
  const auto draft = LineInt(data, "draft", kPostDraft);
  // 2 is stored as 3, since the bill is not posted yet at this point; 0 stays 0, and an absent
  // "draft" becomes 2 and so 3.
  proc.AddIn("@draft", draft == kPostDraft ? std::int64_t{kToBePosted} : draft);
  for (const auto& arg : kMasterArgs) {
    if (!(arg.procedures & bit)) continue;
    switch (arg.kind) {
      case Kind::Text:
        // The presence test separates absent from empty: without "abolish" @Abolish is "F", with
        // "abolish": "" it is empty.
        proc.AddIn(S(arg.name), FindMember(data, arg.key) ? MemberText(data, arg.key) : S(arg.textDefault));
        break;
      case Kind::Int:
        proc.AddIn(S(arg.name), LineInt(data, arg.key));
        break;
      case Kind::Number:
        proc.AddIn(S(arg.name), LineNumber(data, arg.key, arg.numberDefault));
        break;
    }
  }
  if (workers)
    for (const char* worker : {"@Worker1ID", "@Worker2ID", "@Worker3ID"}) proc.AddIn(worker, std::string());
}

std::string DirectSaveBill(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    // Set before any check, so that a refusal also answers with an empty object.
    reply.result = Json::object();
    Json data = call.qparam.Root();
    if (auto refusal = CheckLines(data); !refusal.empty()) return reply.Refuse(std::move(refusal));
    if (const Json* draft = FindMember(data, "draft"); draft && !draft->is_null()) {
      const auto state = LineInt(data, "draft");
      if (state != 0 && state != kPostDraft) return reply.Refuse("单据状态只能是0（草稿）或2（过帐）！");
    }

    // A zero-cost refusal repeats the save on the same bill with the ware's lines accepting a zero cost.
    // Each repetition marks lines not marked before, so there are at most as many as lines.
    for (;;) {
      // With two wares of zero cost A and B, run 1 is refused for A, run 2 for B, and run 3 posts.
      const auto run = SaveOnce(call, data);
      if (!run.zeroCostWare.empty() && AcceptZeroCost(data, run.zeroCostWare)) {
        // Turns the next run into a change of the bill just committed; with the original id 0 it
        // would store a second bill.
        SetMember(data, "billid", run.billID);
        SetMember(data, "number", run.number);
        continue;
      }
      if (!run.refusal.empty()) return reply.Refuse(run.refusal);
      reply.Succeed();
      reply.result = Json{{"billid", run.billID}};
      return;
    }
  });
}

}  // namespace torvik
