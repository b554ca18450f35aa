/*
 * Answers three phone lookups inside the callback of AnswerDirect. The two stock lookups read
 * their required members, borrow a query from the pool and turn the rows of one fixed SELECT into
 * the result. The batch lookup walks an array instead, with one query and one procedure object
 * shared by its items. Bad input is reported by throwing, so Succeed is only reached once the
 * result is complete.
 */
#include "wares/stock_lookup.h"

#include <stdexcept>

#include "basic/basic_types.h"
#include "bills/bill_number.h"
#include "core/clock.h"
#include "core/text.h"
#include "direct/record_convert.h"

namespace torvik {

namespace {

constexpr std::string_view kLogType = "getBasicList";
constexpr std::string_view kBatchLogType = "getBillNumber";

constexpr std::string_view kWareBatches =
    "SELECT A.*, ISNULL(B.LongName, '') AS ProviderName FROM StockWare A"
    " LEFT JOIN ClientInfo B ON A.ProviderID = B.SelfID WHERE A.WareID = :WareID AND A.StockID = :StockID";

constexpr std::string_view kStockSerials =
    "SELECT * FROM StockSerialTable WHERE CompanyID = :CompanyID AND WareID = :WareID AND StockID = :StockID"
    " AND PositionID = :PositionID";

// The kinds of getBatch items.
constexpr int kNextNumber = 0;
constexpr int kBasicRecord = 1;

// A member the request cannot do without.
std::string Required(const ParamTree& q, std::string_view name) {
  // Only presence is tested here; whatever GetString gives for the member goes on into the
  // statement.
  if (!q.Find(name)) throw std::invalid_argument("\"" + S(name) + "\" is missing");
  return q.GetString(name);
}

// Fills the id, code and name of one batch item. Without a matching record `answer` stays as
// DirectGetBatch left it, and that is not an error.
void AddBasicRecord(db::TQuery& query, const Json& item, Json& answer) {
  const int basicType = MemberInt(item, "basictype");
  const auto source = GetBasicTableNameEX(basicType);
  // Must come before the statement is built, which would otherwise have nothing after FROM.
  if (source.empty()) throw std::invalid_argument("基本信息类型错误");
  // Table and column texts come from the basic type; the item's id travels only as a bound
  // parameter. The rows are read by position, so the three columns must keep this order.
  const auto sql = "SELECT A.SelfID, " + BasicColumn(basicType, "CodeName") + ", A.LongName FROM " + source +
                   " A WHERE A.SelfID = :BasicID";
  if (query.Open(sql, {{S(kOperatorParam), S(kAnyOperator)}, {"BasicID", MemberText(item, "basicid")}}) < 1)
    return;
  auto& rows = query.Rows();
  rows.First();
  answer["id"] = rows.AsText(0);
  answer["code"] = rows.AsText(1);
  answer["name"] = rows.AsText(2);
}

}  // namespace

std::string DirectGetWareBatch(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    // The members are read before the pool is asked, so an incomplete request borrows no query.
    const auto ware = Required(call.qparam, "WareID");
    const auto stock = Required(call.qparam, "StockID");
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    query->Open(kWareBatches, {{"WareID", ware}, {"StockID", stock}});
    DataSetToQJson(query->Rows(), reply.result);
    reply.Succeed();
  });
}

std::string DirectGetStockSerialNo(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto ware = Required(call.qparam, "WareID");
    const auto stock = Required(call.qparam, "StockID");
    const auto position = Required(call.qparam, "PositionID");
    auto query = call.sys.SqlPool().PopQuery(call.params.database);
    query->Open(kStockSerials, {{"CompanyID", call.params.companyid},
                                {"WareID", ware},
                                {"StockID", stock},
                                {"PositionID", position}});
    DataSetToQJson(query->Rows(), reply.result);
    reply.Succeed();
  });
}

std::string DirectGetBatch(DirectCall& call) {
  return AnswerDirect(call.sys, kBatchLogType, [&](DirectReply& reply) {
    // Set before any check, so data that is not an array still leaves an empty array as result.
    reply.result = Json::array();
    const auto& items = call.qparam.Root();
    if (!items.is_array()) throw std::invalid_argument("data is not an array");
    const auto& p = call.params;
    auto query = call.sys.SqlPool().PopQuery(p.database);
    auto proc = call.sys.SqlPool().PopPro(p.database);
    // Taken once, so a batch that runs past midnight numbers all its bills for the same day.
    const auto today = DateOnly(LocalNow());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& item = items[i];
      if (!item.is_object()) throw std::invalid_argument("data[" + std::to_string(i) + "] is not an object");
      // Pushed before it is filled, so answer i belongs to item i. The reference holds because
      // nothing else is pushed during the pass.
      reply.result.push_back(Json::object());
      auto& answer = reply.result.back();
      if (const auto key = MemberText(item, "key"); !key.empty()) answer["key"] = key;
      // An item without a type asks for a bill number.
      const int type = MemberInt(item, "type", kNextNumber);
      answer["type"] = type;
      if (type == kBasicRecord) {
        AddBasicRecord(*query, item, answer);
      } else if (type == kNextNumber) {
        answer["number"] = GetNextBillNumber(call.sys, *query, *proc, p.operatorid, p.companyid,
                                             MemberInt(item, "billtype"), today);
      }
    }
    reply.Succeed();
  });
}

}  // namespace torvik
