/*
 * Turns a scanned barcode into proposed bill lines. SearchBarCode collects the rows that carry the
 * code, has GetWareInfo read a ware record for each, puts the scanned code, colour and size on it,
 * and hands the whole list to BillSelectWare, which fills the answer. DirectSearchBarCode takes
 * the arguments from the phone's call and turns the code and message into the reply.
 */
#include "wares/barcode.h"

#include <exception>
#include <vector>

#include "core/text.h"

namespace torvik {

namespace {

constexpr std::string_view kLogType = "getBasicList";

constexpr std::string_view kCodeRows =
    "SELECT WareID, UnitNo, ColorID, SizeID FROM WareInfoBarCode WHERE BarCode = :BarCode";

struct CodeRow {
  std::string wareID;
  int unitNo;
  std::string colorID, sizeID;
};

}  // namespace

int SearchBarCode(TSysPublic& sys, std::string_view pvDataBase, std::string_view pvOperatorID,
                  std::string_view pvCompanyID, std::string_view pvBarCode, const BillContext& pvBill,
                  Json& pvData, std::string& pvMsg) {
  // Stands until a later step sets a message of its own.
  pvMsg = kMsgFailed;
  try {
    if (pvBarCode.empty()) {
      pvMsg = "条码不能为空";
      return kDirectFailed;
    }
    auto query = sys.SqlPool().PopQuery(pvDataBase);
    auto wareQuery = sys.SqlPool().PopQuery(pvDataBase);
    auto proc = sys.SqlPool().PopPro(pvDataBase);

    // The rows are copied out first, so the query object is free to be lent to BillSelectWare at
    // the end; GetWareInfo works on wareQuery.
    std::vector<CodeRow> codeRows;
    if (query->Open(kCodeRows, {{"BarCode", S(pvBarCode)}}) > 0) {
      auto& rows = query->Rows();
      // A null UnitNo is passed on as unit 0.
      for (rows.First(); !rows.Eof(); rows.Next())
        codeRows.push_back({rows.AsText(0), rows.IsNull(1) ? 0 : static_cast<int>(rows.AsInt64(1)),
                            rows.AsText(2), rows.AsText(3)});
    }
    if (codeRows.empty()) {
      pvMsg = "条码未找到";
      return kDirectFailed;
    }

    Json picks = Json::array();
    for (const auto& row : codeRows) {
      Json record = Json::array();
      // One ware that cannot be read ends the whole search: the picks gathered so far are dropped,
      // and pvMsg keeps what GetWareInfo put there.
      if (GetWareInfo(sys, *wareQuery, pvDataBase, pvOperatorID, row.wareID, row.unitNo, record, pvMsg) !=
          kDirectOk)
        return kDirectFailed;
      // The array is new for each row, so its front is this row's ware.
      auto& ware = record.front();
      // The code scanned, not the ware's main one; the row's own colour and size.
      ware["barcode"] = S(pvBarCode);
      ware["colorid"] = row.colorID;
      ware["sizeid"] = row.sizeID;
      picks.push_back(std::move(ware));
    }
    return BillSelectWare(sys, *query, *proc, pvDataBase, pvOperatorID, pvCompanyID, pvBill, picks, pvData,
                          pvMsg);
  } catch (const std::exception& e) {
    // Exceptions from the pool, the queries or the helpers end here as a logged failure code, so
    // the caller has only the return value to check.
    pvMsg = e.what();
    sys.LogMessage(pvMsg, kLogType);
    return kDirectFailed;
  }
}

std::string DirectSearchBarCode(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    std::string msg;
    const int code =
        SearchBarCode(call.sys, call.params.database, call.params.operatorid, call.params.companyid,
                      call.qparam.GetString("barcode"), ReadBillContext(call.qparam), reply.result, msg);
    AnswerCode(reply, code, std::move(msg));
  });
}

}  // namespace torvik
