/*
 * Raises a bill's print counter with one update on the table its type belongs to. The number of
 * rows changed doubles as the test for whether the bill exists, so no read comes first.
 */
#include "bills/bill_print.h"

#include "bills/bill_kinds.h"

namespace torvik {

namespace {

constexpr std::string_view kLogType = "getBasicList";

// The bill type is part of the condition: a phone that names the wrong type changes no other bill.
constexpr std::string_view kCountOrderPrint =
    "UPDATE BillMasterOrder SET PrintCount = ISNULL(PrintCount, 0) + 1 WHERE BillID = :BillID AND BillType = "
    ":BillType";
// Adding 1 to NULL would stay NULL; ISNULL lets a bill never counted before start at 1.
constexpr std::string_view kCountPrint =
    "UPDATE BillMasterAll SET PrintCount = ISNULL(PrintCount, 0) + 1 WHERE BillID = :BillID AND BillType = "
    ":BillType";

}  // namespace

std::string DirectAddBillPrintCount(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const int billType = call.qparam.GetInt("billtype");
    const int billID = call.qparam.GetInt("billid");
    if (billType == 0) return reply.Refuse("查询单据类型错误");
    if (billID == 0) return reply.Refuse("查询单据错误");
    auto sql = call.sys.SqlPool().PopSql(call.params.database);
    const auto counted =
        sql->Execute(GetIsOrderBill(billType) ? kCountOrderPrint : kCountPrint,
                     {{"BillID", std::int64_t{billID}}, {"BillType", std::int64_t{billType}}});
    // No row changed means that no bill has both this id and this type, so a right id sent with
    // the wrong type ends here too.
    if (counted < 1) return reply.Refuse("查询单据错误");
    reply.result = Json::object();
    reply.Succeed();
  });
}

}  // namespace torvik
