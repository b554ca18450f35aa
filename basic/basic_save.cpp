/*
 * Turns one "saveBasic" request into a call of the insert procedure for the record's table, driven
 * by constant argument tables instead of code for each type. DirectSaveBasic checks the request,
 * settles which id the procedure gets, logs the data and opens the transaction; wares then go to
 * SaveWare and the other types to SaveRecord. SaveRecord reads the stored record first on a
 * change, because some arguments are passed back from it, then has PrepareSave line up the
 * arguments and runs the procedure. A missing record or a negative result code comes back as a
 * refusal, and a refusal returns before the commit.
 */
#include "basic/basic_save.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "basic/basic_types.h"
#include "core/text.h"
#include "wares/colour_size.h"
#include "wares/ware_save.h"

namespace torvik {

namespace {

using enum ArgKind;
using enum ArgFrom;

// The Row entries hand stored columns back on a change; read from the request, they would arrive
// as empty or 0 whenever it left them out. A Row key must be spelled as the table's column is,
// even where the argument differs: "@FaxesNum" reads "Faxes" and "@Account" reads "BankAcount".
constexpr SaveArg kClientArgs[] = {
    {"@Telephone", Text, Request, "telephone"},
    {"@Address", Text, Request, "address"},
    {"@Linkman", Text, Request, "linkman"},
    {"@AreaID", Text, Request, "areaid"},
    {"@InitReceiveSumTo", Number, Request, "initreceivesumto"},
    {"@InitPayableSumTo", Number, Request, "initpayablesumto"},
    {"@InitPreReceiveSumTo", Number, Request, "initprereceivesumto"},
    {"@InitPrePayableSumTo", Number, Request, "initprepayablesumto"},
    {"@IsClient", Int, Request, "isclient"},
    {"@MovePhone", Text, RequestChange, "movephone"},
    {"@ReceiveLimit", Number, RequestChange, "receivelimit"},
    {"@PayableLimit", Number, RequestChange, "payablelimit"},
    {"@ReceiveTimeLimit", Number, RequestChange, "receivetimelimit"},
    {"@PayableTimeLimit", Number, RequestChange, "payabletimelimit"},
    {"@Postalcode", Text, Row, "Postalcode"},
    {"@TaxNumber", Text, Row, "TaxNumber"},
    {"@EMail", Text, Row, "EMail"},
    {"@HTTP", Text, Row, "HTTP"},
    {"@StockID", Text, Row, "StockID"},
    {"@ServiceID", Text, Row, "ServiceID"},
    {"@PositionID", Text, Row, "PositionID"},
    {"@BalanceType", Text, Row, "BalanceType"},
    {"@RebateType", Text, Row, "RebateType"},
    {"@MainPersonID", Text, Row, "MainPersonID"},
    {"@ClientStyle", Text, Row, "ClientStyle"},
    {"@FaxesNum", Text, Row, "Faxes"},
    {"@Account", Text, Row, "BankAcount"},
    {"@ChangeDay", Int, Row, "ChangeDay"},
    {"@ApplyPriceMode", Int, Row, "ApplyPriceMode"},
    {"@ChangeRate", Number, Row, "ChangeRate"},
};

// Wage and bounty figures come from the stored record, so a request cannot set them: a new person
// starts with 0 and a change passes the old figures back.
constexpr SaveArg kPersonArgs[] = {
    {"@Learning", Text, Request, "learning"},
    {"@CompanyID2", Text, Request, "companyid2"},
    {"@ClientID", Text, Request, "clientid"},
    {"@BranchID", Text, Request, "branchid"},
    {"@WorkDate", Text, Request, "workdate"},
    {"@Telephone", Text, Request, "telephone"},
    {"@MovePhone", Text, Request, "movephone"},
    {"@EMail", Text, Request, "email"},
    {"@Address", Text, Request, "address"},
    {"@Sex", Text, Request, "sex"},
    {"@szBirthday", Text, Request, "birthday"},
    {"@Abdicate", Int, Request, "abdicate"},
    {"@BasicWage", Number, Row, "BasicWage"},
    {"@SaleBounty", Number, Row, "SaleBounty"},
    {"@OrderSaleBounty", Number, Row, "OrderSaleBounty"},
    {"@SaleBountyMoney", Number, Row, "SaleBountyMoney"},
    {"@WageAccount", Text, Row, "WageAccount"},
};

// Both are read from the request on a change too, so a change that omits "stocktype" sends 0, not
// the stored type.
constexpr SaveArg kStockArgs[] = {
    {"@StockType", Int, Request, "stocktype"},
    {"@ForRetail", Int, Request, "forretail"},
};

// A fractional opening balance is passed as its whole part, as the desktop system does.
constexpr SaveArg kAccountArgs[] = {
    {"@SumTo00", Int, Request, "sumto00"},
    {"@ForRetail", Int, Request, "forretail"},
    {"@BakTemp2", Int, Zero, ""},
    {"@BakTemp3", Int, Zero, ""},
};

// A new colour gets 0; a change passes the stored value back, whatever the request says.
constexpr SaveArg kColorArgs[] = {
    {"@ColorValue", Int, Row, "ColorValue"},
};

struct TypeSave {
  int type;
  SaveProcedure procedure;
};

// The three flags are parentArg, shortName and custom, in that order: the client entry's true,
// true, false means @ParentID with @dbname, @ShortName, and no @ZW_Custom arguments. Types absent
// here use kOtherSave.
constexpr std::array kTypeSaves{
    TypeSave{kBasicClient,
             {"P_InsertClientInfo", "往来单位信息未找到", true, true, false, "@NewSelfID", kClientArgs}},
    TypeSave{kBasicPerson,
             {"P_InsertPersonInfo", "职员信息未找到", true, false, true, "@NewSelfID", kPersonArgs}},
    TypeSave{kBasicStock,
             {"P_InsertStockInfo", "仓库信息未找到", true, true, true, "@NewSelfID", kStockArgs}},
    TypeSave{kBasicAccount,
             {"P_InsertAccountInfo", "科目信息未找到", true, true, true, "@NewSelfID", kAccountArgs}},
    TypeSave{kBasicColor,
             {"P_InsertColorInfo", "颜色信息未找到", true, true, true, "@NewSelfID", kColorArgs}},
    TypeSave{kBasicSize, {"P_InsertSizeInfo", "尺码信息未找到", true, true, true, "@NewSelfID", {}}},
    TypeSave{kBasicUnit, {"P_InsertUnitInfo", "单位信息未找到", false, false, false, "@NewSelfID", {}}},
    TypeSave{kBasicColorGroup,
             {"P_InsertColorGroupInfo", "颜色组信息未找到", false, false, true, "@OutGroupID", {}}},
    TypeSave{kBasicSizeGroup,
             {"P_InsertSizeGroupInfo", "尺码组信息未找到", false, false, true, "@OutGroupID", {}}},
};

// Every other type: "P_Insert" and its table.
constexpr SaveProcedure kOtherSave{"", "基本信息未找到", false, false, true, "@NewSelfID", {}};

struct ResultMessage {
  int code;
  std::string_view message;
};
// Codes not listed, such as -6, get the numbered message of SaveResultMessage. The -5 entry has to
// agree with kWareBarcodeTaken in the header.
constexpr ResultMessage kResultMessages[] = {
    {-1, "数据库操作失败！"}, {-2, "此记录还有库存数量或草稿中有数据，不能再分类！"},
    {-3, "父亲ID号不存在！"}, {-4, "数据库中已经有相同的记录！"},
    {-5, "商品条码相同！"},   {-8, "此记录已经过帐，不能再分类！"},
};

constexpr SaveArg kCommonArgs[] = {
    {"@CodeName", Text, Request, "code"}, {"@LongName", Text, Request, "name"},
    {"@Memo", Text, Request, "memo"},     {"@Bopomofo", Text, Request, "pinyin"},
    {"@CurrRow", Int, Row, "OrderNo"},
};
constexpr SaveArg kShortNameArg[] = {{"@ShortName", Text, Request, "short"}};
// The custom fields are kept on a change but cannot be set by a request.
constexpr SaveArg kCustomArgs[] = {
    {"@ZW_Custom1", Text, Row, "ZW_Custom1"}, {"@ZW_Custom2", Text, Row, "ZW_Custom2"},
    {"@ZW_Custom3", Text, Row, "ZW_Custom3"}, {"@ZW_Custom4", Text, Row, "ZW_Custom4"},
    {"@ZW_Custom5", Text, Row, "ZW_Custom5"},
};

// A table name cannot be bound as a parameter, so ReadStoredRecord puts it into the text; the id
// is bound.
constexpr std::string_view kReadStoredRecord = "SELECT * FROM {table} WHERE SelfID = :SelfID";
constexpr std::string_view kClientContact =
    "UPDATE ClientInfo SET LinkManDuty = :Duty, LinkManMovePhone = :MovePhone WHERE SelfID = :SelfID";

// Throws instead of returning a negative index, so a misspelt Row key stops the save before the
// procedure runs.
int ColumnOf(const db::OdbcRows& row, std::string_view column) {
  const int index = row.FindField(column);
  if (index < 0) throw std::runtime_error("存储的记录没有字段 " + S(column));
  return index;
}

// A null `row` is what marks a new record here. With "receivelimit" 1000 in the request,
// "@ReceiveLimit" (RequestChange) gives 0.0 for a new partner and 1000.0 for a change.
db::SqlValue ArgValue(const SaveArg& arg, const Json& request, const db::OdbcRows* row) {
  const bool fromRequest = arg.from == Request || (arg.from == RequestChange && row);
  if (fromRequest) {
    switch (arg.kind) {
      case Text:
        return MemberText(request, arg.key);
      case Int:
        return std::int64_t{MemberInt(request, arg.key)};
      case Number:
        return MemberNumber(request, arg.key);
    }
  }
  if (arg.from == Row && row) {
    const int index = ColumnOf(*row, arg.key);
    switch (arg.kind) {
      case Text:
        return row->AsText(index);
      case Int:
        return row->AsInt64(index);
      case Number:
        return row->AsDouble(index);
    }
  }
  // Reached for Zero, and for Row and RequestChange on a new record. The kind still decides the
  // type, so the argument is an empty text or a zero of its own kind.
  if (arg.kind == Text) return std::string();
  if (arg.kind == Int) return std::int64_t{0};
  return 0.0;
}

// A copy of `data` fit for the log: the value of every member whose name holds "password" (any
// case), at any depth, replaced by asterisks.
Json MaskedForLog(const Json& data) {
  Json copy = data;
  // A lambda cannot name itself, so it receives itself as `self` in order to recurse.
  const auto mask = [](auto& self, Json& node) -> void {
    if (node.is_object()) {
      for (auto& member : node.items()) {
        // The key is compared in lower case, so "LoginPassWord" matches. A match replaces the
        // whole value, even an object or array, without looking inside it.
        if (ToLowerAscii(member.key()).find("password") != std::string::npos)
          member.value() = "******";
        else
          self(self, member.value());
      }
    } else if (node.is_array()) {
      // Array elements have no names of their own, so masking applies only to objects found within
      // them.
      for (auto& value : node) self(self, value);
    }
  };
  mask(mask, copy);
  return copy;
}

// The pointer leads into the constant table and stays valid; nullptr tells SaveRecord to use
// kOtherSave and compose the procedure's name.
const SaveProcedure* FindSaveProcedure(int basicType) {
  for (const auto& save : kTypeSaves)
    if (save.type == basicType) return &save.procedure;
  return nullptr;
}

// Every type but wares: the stored record, the procedure, and a partner's contact columns.
SaveOutcome SaveRecord(db::Transaction& tx, const DirectParams& params, const SaveTarget& target,
                       const Json& request) {
  const auto table = GetBasicTableName(target.basicType);
  const auto* known = FindSaveProcedure(target.basicType);
  const SaveProcedure& shape = known ? *known : kOtherSave;

  // Stays empty for a new record, which becomes the null `row` that ArgValue tests.
  std::optional<db::OdbcRows> row;
  if (target.Change()) {
    row = ReadStoredRecord(tx.Query(), table, target.basicID);
    if (!row) return SaveOutcome::Refused(S(shape.notFound));
  }
  auto& proc = tx.Proc();
  // For a type without an entry the name is composed: table "AreaInfo" gives "P_InsertAreaInfo".
  PrepareSave(proc, known ? S(shape.name) : "P_Insert" + S(table), shape, table, params, target, request,
              row ? &*row : nullptr);
  proc.ExecProc();
  if (const int code = proc.GetProcResult(); code < 0) return SaveOutcome::Refused(SaveResultMessage(code));

  auto saved = SaveOutcome::SavedAs(proc.OutText(shape.output));
  if (target.basicType == kBasicClient) {
    // The contact columns are not among the procedure's arguments, and a new partner's id is known
    // only once the procedure has run, so this update comes second. Members left out of the
    // request are written as empty text.
    tx.Query().Execute(kClientContact, {{"Duty", MemberText(request, "linkmanduty")},
                                        {"MovePhone", MemberText(request, "linkmanmovephone")},
                                        {"SelfID", saved.id}});
  }
  return saved;
}

}  // namespace

std::string SaveResultMessage(int code) {
  for (const auto& known : kResultMessages)
    if (known.code == code) return S(known.message);
  return "操作数据库错误，错误代码：" + std::to_string(code);
}

void AddSaveArgs(db::TStoredProc& proc, std::span<const SaveArg> args, const Json& request,
                 const db::OdbcRows* row) {
  for (const auto& arg : args) proc.AddIn(S(arg.name), ArgValue(arg, request, row));
}

std::optional<db::OdbcRows> ReadStoredRecord(db::TQuery& query, std::string_view table,
                                             std::string_view selfID) {
  std::string sql(kReadStoredRecord);
  // 7 is the length of "{table}".
  sql.replace(sql.find("{table}"), 7, table);
  if (query.Open(sql, {{"SelfID", S(selfID)}}) < 1) return std::nullopt;
  db::OdbcRows row = query.Rows();
  query.Close();
  // ArgValue reads the current row without moving, so the rows must be positioned here.
  row.First();
  return row;
}

void PrepareSave(db::TStoredProc& proc, std::string procedure, const SaveProcedure& shape,
                 std::string_view table, const DirectParams& params, const SaveTarget& target,
                 const Json& request, const db::OdbcRows* row) {
  proc.Prepare(std::move(procedure));
  proc.AddIn("@OperatorID", params.operatorid);
  proc.AddIn("@CompanyID", params.companyid);
  proc.AddIn("@MODE", std::string(target.Change() ? "U" : "I"));
  // The flag picks only the argument's name. On a change @ParentID carries the record's own id,
  // and for a new record @SelfID carries the parent class.
  proc.AddIn(shape.parentArg ? "@ParentID" : "@SelfID", target.idArg);
  if (shape.parentArg) proc.AddIn("@dbname", S(table));
  AddSaveArgs(proc, kCommonArgs, request, row);
  if (shape.shortName) AddSaveArgs(proc, kShortNameArg, request, row);
  if (shape.custom) AddSaveArgs(proc, kCustomArgs, request, row);
  AddSaveArgs(proc, shape.extra, request, row);
  // SaveRecord reads the new id back under this same name, so both must use shape.output.
  proc.AddInOut(S(shape.output), "nvarchar(100)");
}

std::string DirectSaveBasic(DirectCall& call) {
  return AnswerDirect(call.sys, "saveBasic", [&](DirectReply& reply) {
    const Json& request = call.qparam.Root();
    SaveTarget target;
    target.basicType = call.qparam.GetInt("basictype");
    if (target.basicType == 0 || GetBasicTableName(target.basicType).empty())
      return reply.Refuse("基本信息类型错误");
    if (call.qparam.GetString("name").empty()) return reply.Refuse("全名不能为空!");
    target.basicID = call.qparam.GetString("basicid");
    const auto parentID = call.qparam.GetString("parentid");
    // A change ignores "parentid". With both ids empty the new record goes under kRootID.
    target.idArg = target.Change() ? target.basicID : parentID.empty() ? S(kRootID) : parentID;
    // Logged before the transaction opens, so a save the database refuses is still on record.
    // Invalid UTF-8 is replaced, since a strict dump would throw and end the save.
    call.sys.LogMessage(MaskedForLog(request).dump(-1, ' ', false, Json::error_handler_t::replace),
                        "saveBasic");

    // Every write below commits together: a failure at any step leaves the books as they were.
    db::Transaction tx(call.sys.SqlPool(), call.params.database);
    const auto outcome = target.basicType == kBasicWare
                             ? SaveWare(tx, call.params, target, request, ColourSizeEdition(call.sys))
                             : SaveRecord(tx, call.params, target, request);
    if (!outcome.Saved()) return reply.Refuse(outcome.refusal);
    // Commit comes before Succeed, so a commit that throws is not answered as a success.
    tx.Commit();
    reply.Succeed();
    reply.result = Json::object({{"id", outcome.id}});
  });
}

}  // namespace torvik
