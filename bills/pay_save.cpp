/*
 * Turns one phone request into a stored receipt, run as a chain inside AnswerDirect: check the
 * amount, insert the master, write its line, commit, post, advance the number, link. Each stage
 * uses the id or state the one before it left, so the order is fixed, and a failure leaves at once
 * through Refuse. The commit splits the chain: a failure before it drops the receipt, one after it
 * leaves what is already stored.
 */
#include "bills/pay_save.h"

#include <cstdint>

#include "bills/bill_lines.h"
#include "bills/bill_number.h"
#include "bills/bill_save.h"
#include "bills/posting.h"
#include "core/clock.h"
#include "core/date_format.h"

namespace torvik {

namespace {

constexpr std::string_view kLogType = "getBasicList";
constexpr int kReceipt = 171;
constexpr int kMoneyOrientation = 1001;
constexpr std::int64_t kLinkReceipt = 1;  // @nType of a receipt that pays a bill

}  // namespace

std::string DirectSavePay(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    reply.result = Json::object();
    const auto& p = call.params;
    const Json& q = call.qparam.Root();
    const double amount = LineNumber(q, "sumto");
    // Written as a negation so that NaN, for which the comparison is false, is refused along with
    // zero and negative amounts.
    if (!(amount > 0)) return reply.Refuse("收款金额必须大于0！");
    const auto date = MemberText(q, "date");
    const auto clientID = MemberText(q, "clientid");
    const auto personID = MemberText(q, "personid");
    const auto branchID = MemberText(q, "branchid");
    const auto paidBill = LineInt(q, "billid");

    db::Transaction tx(call.sys.SqlPool(), p.database);
    auto& proc = tx.Proc();
    const auto today = LocalNow();
    // Only the numbering falls back to today when the date text does not parse; the master and the
    // line still get the text as it was sent.
    const auto numberDate =
        ParseShortDate(date, call.sys.Settings().Regional(), today).value_or(DateOnly(today));
    const auto number =
        GetNextBillNumber(call.sys, tx.Query(), proc, p.operatorid, p.companyid, kReceipt, numberDate);

    const Json master = {{"date", date},
                         {"billtype", kReceipt},
                         {"clientid", clientID},
                         {"personid", personID},
                         {"branchid", branchID}};
    PrepareBillMaster(proc, MasterProcedure::Insert, master, p, number, false);
    proc.ExecProc();
    const int receiptID = GetProcResult(proc);
    // The insert returns the new bill's id, so zero is a failure here too, while posting and
    // linking below fail only on negative codes.
    if (receiptID <= 0) return reply.Refuse("保存单据失败！" + std::to_string(receiptID));

    // With discount and unitrate at 1 the four sums agree: a "sumto" of 250 is written as 250 in
    // each of them.
    const Json line = {{"accountid", MemberText(q, "accountid")},
                       {"costsumto", amount},
                       {"sumto", amount},
                       {"taxsumto", amount},
                       {"discountsumto", amount},
                       {"orientation", kMoneyOrientation},
                       {"discount", 1},
                       {"unitrate", 1}};
    const BillLineContext bill{p.operatorid, p.companyid, receiptID, kReceipt,
                               clientID,     personID,    date,      branchID};
    // The receipt's line takes the account the phone names, whatever it is.
    if (const auto failed =
            WriteBillLines(tx, Json::array({line}), bill, LineFamilyOf(kReceipt), BillAccounts{}))
      return reply.Refuse("保存单据明细失败！" + std::to_string(*failed));
    tx.Commit();

    // Filled only when posting fails, for GetErrorMessage below. The procedure object and the
    // query come from tx, which is why both are still used here after the commit.
    std::string ware, client, account, stock;
    const int posted = UpdateBillTransfer(proc, p.operatorid, p.companyid, 0, kReceipt, receiptID, 0, ware,
                                          client, account, stock);
    if (posted < 0)
      return reply.Refuse(
          GetErrorMessage(tx.Query(), p.operatorid, posted, ware, client, account, stock, personID));
    std::string ignored;
    GetBillNumber(proc, p.operatorid, p.companyid, kAdvanceBillNumber, kReceipt, "", "", ignored);

    if (paidBill != 0) {
      proc.Prepare("P_InsertMoneyLinkBill");
      proc.AddIn("@OperatorID", p.operatorid);
      proc.AddIn("@CompanyID", p.companyid);
      proc.AddIn("@szClientID", clientID);
      proc.AddIn("@nBillID", paidBill);
      proc.AddIn("@nGatheringBillID", std::int64_t{receiptID});
      proc.AddIn("@dSumTo", amount);
      proc.AddIn("@nType", kLinkReceipt);
      proc.ExecProc();
      // The receipt is committed and posted by now, so nothing is undone; the message carries both
      // bill ids and goes to the log as well as to the phone.
      if (const int linked = GetProcResult(proc); linked < 0) {
        const auto msg = "收款单已过帐（单据ID " + std::to_string(receiptID) + "），但未能与单据 " +
                         std::to_string(paidBill) + " 核销，错误代码：" + std::to_string(linked);
        call.sys.LogMessage(msg, kLogType);
        return reply.Refuse(msg);
      }
    }
    reply.Succeed();
  });
}

}  // namespace torvik
