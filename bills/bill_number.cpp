/*
 * Makes bill numbers from two things the database keeps per bill type, a last used sequence value
 * and a format text, and answers the phone methods around them. Every use of the sequence goes
 * through GetBillNumber, where the work code decides between checking, reading and advancing. A
 * number is made by reading the last value and rendering that value plus one, which reserves
 * nothing: the sequence moves only by a separate advance call. Rendering is kept apart from the
 * database and the clock, so it depends on its arguments alone.
 */
#include "bills/bill_number.h"

#include <chrono>

#include "basic/basic_types.h"
#include "bills/bill_kinds.h"
#include "bills/posting.h"

namespace torvik {

namespace {

// Shared by the three phone methods and the format read, so a failed check or advance is logged
// under this type too.
constexpr std::string_view kLogType = "getBillNumber";

constexpr std::string_view kFormatOfType =
    "SELECT TOP 1 SNFormat FROM BillTypeInfo WHERE BillType = :BillType";

}  // namespace

// With nSN 41 and "yyyymmdd[0000]" on 2024-03-05, the date step gives "20240305[0000]" and the
// bracket step "202403050042".
std::string RenderBillNumber(std::uint32_t nSN, std::string_view szFMT, const LocalTime& moment,
                             const RegionalSettings& regional) {
  std::string format;
  format.reserve(szFMT.size());
  for (const char c : szFMT)
    if (c != '\r') format += c;
  std::string text = FormatDateTime(format, moment, regional);

  // The brackets are looked for after the date step, so letters inside them have already become
  // date parts. Both searches take the first match: in "][0]" the "]" comes first, and the text is
  // returned without a sequence, although a later "]" would close the mask.
  const auto open = text.find('[');
  const auto close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return text;
  const std::uint32_t next = nSN + 1;  // wraps like the 32-bit counter it is
  // A view into `text`, which must stay unchanged until the result is built. For "[]" the length
  // is 0, and the empty picture writes the plain number.
  const auto picture = std::string_view(text).substr(open + 1, close - open - 1);
  return text.substr(0, open) + FormatNumberPicture(picture, next, regional) + text.substr(close + 1);
}

// A format with time parts can give different texts for the same bill date and sequence value,
// because the hour and smaller parts come from the clock at each call.
std::string GetBillNumberValue(const RegionalSettings& regional, std::uint32_t nSN, std::string_view szFMT,
                               const LocalTime& dtDate) {
  // The bill's date with the time of day now.
  LocalTime moment = LocalNow();
  moment.year = dtDate.year;
  moment.month = dtDate.month;
  moment.day = dtDate.day;
  return RenderBillNumber(nSN, szFMT, moment, regional);
}

// `pvOutNumber` is filled before the result code is read, so it is overwritten whatever that code
// says.
int GetBillNumber(db::TStoredProc& pvProc, std::string_view pvOperatorID, std::string_view pvCompanyID,
                  int pvWork, int pvBillType, std::string_view pvDate, std::string_view pvNumberIn,
                  std::string& pvOutNumber) {
  pvProc.Prepare("P_GetBillNumber");
  pvProc.AddIn("@OperatorID", std::string(pvOperatorID));
  pvProc.AddIn("@CompanyID", std::string(pvCompanyID));
  pvProc.AddIn("@nWork", std::int64_t{pvWork});
  pvProc.AddIn("@nBillType", std::int64_t{pvBillType});
  pvProc.AddIn("@szDate", std::string(pvDate));
  pvProc.AddIn("@szNumberIn", std::string(pvNumberIn));
  pvProc.AddInOut("@szNumber", "nvarchar(100)");
  pvProc.ExecProc();
  pvOutNumber = pvProc.OutText("@szNumber");
  return GetProcResult(pvProc);
}

// An empty format is still usable: it renders as the short date and long time, without a sequence
// value.
std::string ReadBillNumberFormat(db::TQuery& pvQuery, int pvBillType) {
  if (pvQuery.Open(kFormatOfType, {{"BillType", std::int64_t{pvBillType}}}) < 1) return {};
  auto& rows = pvQuery.Rows();
  rows.First();
  return rows.AsText(0);
}

// Failing to get a query counts as a failed read too. The caller cannot tell a failure from a type
// without a format, and goes on with "" in both cases.
std::string getBillNumberFormat(TSysPublic& sys, std::string_view pvDatabase, int pvBillType) {
  try {
    auto query = sys.SqlPool().PopQuery(pvDatabase);
    return ReadBillNumberFormat(*query, pvBillType);
  } catch (const std::exception& e) {
    sys.LogMessage(e.what(), kLogType);
    return {};
  }
}

namespace {

// Steps shared by the next and the new number: the last used value, rendered with `format`.
std::string NumberFromSequence(TSysPublic& sys, db::TStoredProc& proc, std::string_view operatorID,
                               std::string_view companyID, int billType, std::string_view format,
                               const LocalTime& date) {
  std::string sequence;
  GetBillNumber(proc, operatorID, companyID, kReadBillSequence, billType, "", "", sequence);
  // The value arrives as decimal text and is taken as unsigned to match the renderer: -1 would
  // become 4294967295, whose successor is 0.
  const auto last = static_cast<std::uint32_t>(StringToInt(sequence));
  return GetBillNumberValue(sys.Settings().Regional(), last, format, date);
}

}  // namespace

// The format is read on the caller's query before the procedure runs, and a failed read throws
// here, unlike in getBillNumberFormat.
std::string GetNextBillNumber(TSysPublic& sys, db::TQuery& pvQuery, db::TStoredProc& pvProc,
                              std::string_view pvOperatorID, std::string_view pvCompanyID, int pvBillType,
                              const LocalTime& pvDate) {
  return NumberFromSequence(sys, pvProc, pvOperatorID, pvCompanyID, pvBillType,
                            ReadBillNumberFormat(pvQuery, pvBillType), pvDate);
}

std::string GetNewBillNumber(TSysPublic& sys, db::TStoredProc& pvProc, std::string_view pvDatabase,
                             std::string_view pvOperatorID, std::string_view pvCompanyID, int pvBillID,
                             int pvBillType, std::string_view pvDate) {
  // The advance runs on this procedure, apart from `pvProc`, which reads the sequence.
  auto advancer = sys.SqlPool().PopPro(pvDatabase);
  const int newBill = StringToInt(getSystemValue(sys, pvDatabase, "BillNumberNewBill"));
  // With setting 2, id -100 goes on and id 0 gets ""; with 1, both go on; any other value stops
  // every bill here.
  if (!(newBill == 1 || (newBill == 2 && pvBillID == kNewRetailBill))) return {};
  const int effect = StringToInt(getSystemValue(sys, pvDatabase, "BillNumberEffect"));
  const auto format = getBillNumberFormat(sys, pvDatabase, pvBillType);
  // Reached by an existing bill, say id 57, only under setting 1; it leaves before the sequence is
  // touched.
  if (pvBillID != kNewBill && pvBillID != kNewRetailBill) return {};

  // One clock reading serves as the base for parsing and as the fallback date, so the two cannot
  // fall on different days.
  const auto today = LocalNow();
  const auto date = ParseShortDate(pvDate, sys.Settings().Regional(), today).value_or(DateOnly(today));
  auto number = NumberFromSequence(sys, pvProc, pvOperatorID, pvCompanyID, pvBillType, format, date);
  // The advance must follow the read: with last value 41 the bill gets 42 and the sequence then
  // moves to 42. Advancing first would give the bill 43.
  if (effect == 2 || pvBillID == kNewRetailBill) {
    std::string ignored;
    GetBillNumber(*advancer, pvOperatorID, pvCompanyID, kAdvanceBillNumber, pvBillType, "", "", ignored);
  }
  return number;
}

// Looks at no settings and advances nothing, so repeated calls show the same sequence value until
// something else advances it.
std::string DirectGetBillNumber(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto& p = call.params;
    auto query = call.sys.SqlPool().PopQuery(p.database);
    auto proc = call.sys.SqlPool().PopPro(p.database);
    const auto number = GetNextBillNumber(call.sys, *query, *proc, p.operatorid, p.companyid,
                                          call.qparam.GetInt("billtype"), DateOnly(LocalNow()));
    reply.result = Json{{"number", number}};
    reply.Succeed();
  });
}

std::string DirectCheckBillNumber(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto& p = call.params;
    auto proc = call.sys.SqlPool().PopPro(p.database);
    std::string answer;
    GetBillNumber(*proc, p.operatorid, p.companyid, kCheckBillNumber, call.qparam.GetInt("billtype"), "",
                  call.qparam.GetString("number"), answer);
    reply.result = Json{{"number", answer}};
    reply.Succeed();
  });
}

// The reply is a success whenever nothing throws; the procedure's result code is not looked at.
std::string DirectSetBillNumber(DirectCall& call) {
  return AnswerDirect(call.sys, kLogType, [&](DirectReply& reply) {
    const auto& p = call.params;
    auto proc = call.sys.SqlPool().PopPro(p.database);
    std::string ignored;
    GetBillNumber(*proc, p.operatorid, p.companyid, kAdvanceBillNumber, call.qparam.GetInt("billtype"), "",
                  "", ignored);
    reply.result = Json::object();
    reply.Succeed();
  });
}

}  // namespace torvik
