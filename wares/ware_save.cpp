/*
 * Saves a new or changed ware through a fixed series of stored procedures inside the caller's
 * transaction. The request is checked first; then come the main record, base unit and prices,
 * other attributes, extra units, colours and sizes, and last the barcodes. The argument tables say
 * for each parameter whether its value comes from the request or from the stored row, so fields
 * the phone does not send are handed back as they were. The id answered by the first procedure
 * ties the later steps together, and the commit is left to the caller.
 */
#include "wares/ware_save.h"

#include <vector>

#include "basic/basic_types.h"
#include "core/text.h"

namespace torvik {

namespace {

using enum ArgKind;
using enum ArgFrom;

// P_InsertWareInfo's own arguments (the unit comes from the request's first unit).
constexpr SaveArg kWareArgs[] = {
    {"@Standard", Text, Request, "standard"},       {"@WareType", Text, Request, "waretype"},
    {"@ProducingArea", Text, Request, "area"},      {"@Barcode", Text, Request, "barcode"},
    {"@LifeType", Int, Request, "usefullifetype"},  {"@LifeDay", Int, Request, "usefullifeday"},
    {"@CostingMode", Int, Request, "costingmode"},  {"@StrictSerial", Int, Request, "strictserial"},
    {"@WareProp", Int, Request, "wareprop"},        {"@EnglishName", Text, Row, "EnglishName"},
    {"@TrueCode", Text, Row, "TrueCode"},           {"@CarType", Text, Row, "CarType"},
    {"@WareStyle", Text, Row, "WareStyle"},         {"@ClientID", Text, Row, "ClientID"},
    {"@PositionID", Text, Row, "PositionID"},       {"@UnitIDRefer", Text, Row, "UnitIDRefer"},
    {"@UnitNameRefer", Text, Row, "UnitNameRefer"}, {"@ExchangeCode", Text, Row, "ExchangeCode"},
    {"@UnitRate1", Number, Row, "UnitRate1"},       {"@BuyDiscount", Number, Row, "BuyDiscount"},
    {"@SaleDiscount", Number, Row, "SaleDiscount"}, {"@DeductRate", Number, Row, "DeductRate"},
    {"@InputQtyMode", Int, Row, "InputQtyMode"},    {"@BarCodeMode", Int, Row, "BarCodeMode"},
    {"@ColorCount", Int, Row, "ColorCount"},        {"@SizeCount", Int, Row, "SizeCount"},
};
// SaveWare takes three things from here: the procedure and arguments for PrepareSave, the text for
// a changed ware that has no stored row, and the output @NewSelfID, which it reads after the call.
constexpr SaveProcedure kWareSave{"P_InsertWareInfo", "商品信息未找到", true, true, true,
                                  "@NewSelfID",       kWareArgs};

// P_UpdateWareInfoAppend: the base unit (the request's first unit), then what the stored ware keeps,
// with how each of twelve prices follows from another.
constexpr SaveArg kBaseUnitArgs[] = {
    {"@UnitBarCode", Text, Request, "unitbarcode"},     {"@prepPrice1", Number, Request, "prepprice1"},
    {"@PrepPrice2", Number, Request, "prepprice2"},     {"@PrepPrice3", Number, Request, "prepprice3"},
    {"@PrepPrice4", Number, Request, "prepprice4"},     {"@PrepPrice5", Number, Request, "prepprice5"},
    {"@PrepPrice6", Number, Request, "prepprice6"},     {"@InLimitPrice", Number, Request, "inlimitprice"},
    {"@MinPrice", Number, Request, "minprice"},         {"@StandardPrice", Number, Request, "standardprice"},
    {"@MemberPrice1", Number, Request, "memberprice1"}, {"@MemberPrice2", Number, Request, "memberprice2"},
    {"@MemberPrice3", Number, Request, "memberprice3"},
};
// Added to the same call as kBaseUnitArgs, so a parameter may stand in only one of the two tables.
// A price the request starts to carry has to move from here to there. The Formula, Symbol and Add
// entries of a price belong together.
constexpr SaveArg kKeptPriceArgs[] = {
    {"@ShopPrice", Number, Row, "ShopPrice"},
    {"@AllotPrice", Number, Row, "AllotPrice"},
    {"@SaleBounty", Number, Row, "SaleBounty"},
    {"@FOBPrice", Number, Row, "FOBPrice"},
    {"@PPrice", Number, Row, "PPrice"},
    {"@AtonementPrice", Number, Row, "AtonementPrice"},
    // clang-format off
    {"@prepPrice1Formula", Int, Row, "prepPrice1Formula"}, {"@prepPrice1Symbol", Int, Row, "prepPrice1Symbol"}, {"@prepPrice1Add", Number, Row, "prepPrice1Add"},
    {"@PrepPrice2Formula", Int, Row, "PrepPrice2Formula"}, {"@PrepPrice2Symbol", Int, Row, "PrepPrice2Symbol"}, {"@PrepPrice2Add", Number, Row, "PrepPrice2Add"},
    {"@PrepPrice3Formula", Int, Row, "PrepPrice3Formula"}, {"@PrepPrice3Symbol", Int, Row, "PrepPrice3Symbol"}, {"@PrepPrice3Add", Number, Row, "PrepPrice3Add"},
    {"@PrepPrice4Formula", Int, Row, "PrepPrice4Formula"}, {"@PrepPrice4Symbol", Int, Row, "PrepPrice4Symbol"}, {"@PrepPrice4Add", Number, Row, "PrepPrice4Add"},
    {"@PrepPrice5Formula", Int, Row, "PrepPrice5Formula"}, {"@PrepPrice5Symbol", Int, Row, "PrepPrice5Symbol"}, {"@PrepPrice5Add", Number, Row, "PrepPrice5Add"},
    {"@PrepPrice6Formula", Int, Row, "PrepPrice6Formula"}, {"@PrepPrice6Symbol", Int, Row, "PrepPrice6Symbol"}, {"@PrepPrice6Add", Number, Row, "PrepPrice6Add"},
    {"@minPriceFormula", Int, Row, "minPriceFormula"}, {"@minPriceSymbol", Int, Row, "minPriceSymbol"}, {"@minPriceAdd", Number, Row, "minPriceAdd"},
    {"@ShopPriceFormula", Int, Row, "ShopPriceFormula"}, {"@ShopPriceSymbol", Int, Row, "ShopPriceSymbol"}, {"@ShopPriceAdd", Number, Row, "ShopPriceAdd"},
    {"@AllotPriceFormula", Int, Row, "AllotPriceFormula"}, {"@AllotPriceSymbol", Int, Row, "AllotPriceSymbol"}, {"@AllotPriceAdd", Number, Row, "AllotPriceAdd"},
    {"@MemberPrice1Formula", Int, Row, "MemberPrice1Formula"}, {"@MemberPrice1Symbol", Int, Row, "MemberPrice1Symbol"}, {"@MemberPrice1Add", Number, Row, "MemberPrice1Add"},
    {"@MemberPrice2Formula", Int, Row, "MemberPrice2Formula"}, {"@MemberPrice2Symbol", Int, Row, "MemberPrice2Symbol"}, {"@MemberPrice2Add", Number, Row, "MemberPrice2Add"},
    {"@MemberPrice3Formula", Int, Row, "MemberPrice3Formula"}, {"@MemberPrice3Symbol", Int, Row, "MemberPrice3Symbol"}, {"@MemberPrice3Add", Number, Row, "MemberPrice3Add"},
    // clang-format on
};

// P_UpdateWareInfoAppendOther.
constexpr SaveArg kAttributeArgs[] = {
    {"@BrandName", Text, Request, "brand"},
    {"@VipMemberDis1", Number, Request, "vipmemberdis1"},
    {"@VipMemberDis2", Number, Request, "vipmemberdis2"},
    {"@VipMemberDis3", Number, Request, "vipmemberdis3"},
    {"@WarningUP", Number, Request, "warningup"},
    {"@WarningDown", Number, Request, "warningdown"},
    {"@StandStockQty", Number, Request, "standstockqty"},
    {"@OCodeName", Text, Row, "OCodeName"},
    {"@Levels", Text, Row, "Levels"},
    {"@WareSourceCode", Text, Row, "WareSourceCode"},
    {"@PriceGradeCode", Text, Row, "PriceGradeCode"},
    {"@FOBDiscountCode", Text, Row, "FOBDiscountCode"},
    {"@FOBCurrency", Text, Row, "FOBCurrency"},
    {"@RevenueCode", Text, Row, "RevenueCode"},
    {"@RevenueRate", Text, Row, "RevenueRate"},
    {"@BookName", Text, Row, "BookName"},
    {"@PageNo", Text, Row, "PageNo"},
    {"@BodySize", Text, Row, "BodySize"},
    {"@Stuff", Text, Row, "Stuff"},
    {"@SubAttrib05", Text, Row, "SubAttrib05"},
    {"@ComeTaxRate", Number, Row, "ComeTaxRate"},
    {"@OutTaxRate", Number, Row, "OutTaxRate"},
    {"@RepairDate", Number, Row, "RepairDate"},
    {"@VipInterval", Number, Row, "VipInterval"},
    {"@IsIntegral", Number, Row, "IsIntegral"},
    {"@UpPriceRate", Number, Row, "UpPriceRate"},
    {"@WareBulk", Number, Row, "WareBulk"},
    {"@Weight", Number, Row, "Weight"},
    {"@SuitQty", Number, Row, "SuitQty"},
    {"@AdvanceWarnDay", Number, Row, "AdvanceWarnDay"},
    {"@MinOrderQty", Number, Row, "MinOrderQty"},
    {"@BeforeOrderDay", Number, Row, "BeforeOrderDay"},
    {"@LimitBillQty", Number, Row, "LimitBillQty"},
    {"@LimitDayQty", Number, Row, "LimitDayQty"},
    {"@FareType", Int, Row, "FareType"},
    {"@IsNoneSale", Int, Row, "IsNoneSale"},
    {"@PercentAgeType", Int, Row, "PercentAgeType"},
    {"@IsMustSupply", Int, Row, "IsMustSupply"},
    {"@IsNoneOrder", Int, Row, "IsNoneOrder"},
    {"@IsPackingOrder", Int, Row, "IsPackingOrder"},
    {"@DiscountMode", Int, Row, "DiscountMode"},
    {"@LimitDayCount", Int, Row, "LimitDayCount"},
};

// P_UpdateWareMultiUnit: one extra unit (all empty and 0 for the removal of mode "D").
constexpr SaveArg kUnitArgs[] = {
    {"@UnitID", Text, Request, "unitid"},
    {"@UnitBarCode", Text, Request, "unitbarcode"},
    {"@UnitRowNumber", Int, Request, "unitrownumber"},
    {"@UnitRate", Number, Request, "unitrate"},
    {"@prepPrice1", Number, Request, "prepprice1"},
    {"@PrepPrice2", Number, Request, "prepprice2"},
    {"@PrepPrice3", Number, Request, "prepprice3"},
    {"@PrepPrice4", Number, Request, "prepprice4"},
    {"@PrepPrice5", Number, Request, "prepprice5"},
    {"@PrepPrice6", Number, Request, "prepprice6"},
    {"@InLimitPrice", Number, Request, "inlimitprice"},
    {"@minPrice", Number, Request, "minprice"},
    {"@StandardPrice", Number, Request, "standardprice"},
    {"@PPrice", Number, Request, "pprice"},
    {"@AtonementPrice", Number, Request, "atonementprice"},
    {"@MemberPrice1", Number, Request, "memberprice1"},
    {"@MemberPrice2", Number, Request, "memberprice2"},
    {"@MemberPrice3", Number, Request, "memberprice3"},
    {"@ShopPrice", Number, Request, "shopprice"},
    {"@AllotPrice", Number, Request, "allotprice"},
    {"@FobPrice", Number, Request, "fobprice"},
};

// CheckColourSizes reads the two columns by position: the kind first, then the id.
constexpr std::string_view kStoredColourSize =
    "SELECT CSType, CSTypeID FROM WareInfoColorSize WHERE WareID = :WareID ORDER BY IndexID";
// A colour marked as deleted counts as one that does not exist, and kLiveSize treats sizes alike.
constexpr std::string_view kLiveColour = "SELECT COUNT(*) FROM ColorInfo WHERE SelfID = :ID AND Deleted = 0";
constexpr std::string_view kLiveSize = "SELECT COUNT(*) FROM SizeInfo WHERE SelfID = :ID AND Deleted = 0";
constexpr std::string_view kDeleteColourSize = "DELETE FROM WareInfoColorSize WHERE WareID = :WareID";
// [Order] is in brackets because ORDER is a reserved word in T-SQL.
constexpr std::string_view kInsertColourSize =
    "INSERT INTO WareInfoColorSize (WareID, CSType, CSTypeID, [Order]) VALUES (:WareID, :CSType, :CSTypeID, "
    ":Order)";

constexpr std::string_view kDefaultColourSize = "00001";  // the colour and the size every ware can have

// One colour or size a ware comes in.
struct ColourSize {
  int cstype = 0;  // 0 a colour, any other value a size
  std::string id;
  // Stays 0 for the stored entries CheckColourSizes reads, where only kind and id are compared.
  int order = 0;
  // Kinds are compared through this and not through the number, so types 1 and 2 are both sizes
  // when entries are matched, though the number itself is stored as sent.
  bool Colour() const { return cstype == 0; }
};

// The request's units: an array, or nothing.
const Json& UnitsOf(const Json& request) {
  // Static because a reference to it is returned; a local array would be gone by then. In the
  // other case the reference points into `request`, which must outlive its use.
  static const Json kNone = Json::array();
  const Json* units = FindMember(request, "unit");
  // An absent member and an explicit null both mean a ware without units, while any other value
  // that is not an array is an error.
  if (!units || units->is_null()) return kNone;
  if (!units->is_array()) throw std::invalid_argument("商品单位必须是数组");
  return *units;
}

// The request's colours and sizes, with colour and size "00001" added when it names none.
std::vector<ColourSize> ColourSizesOf(const Json& request) {
  // Returns the request's entries in their order, followed by the defaults, so the result holds at
  // least one colour and one size.
  std::vector<ColourSize> assigned;
  const Json* list = FindMember(request, "colorsize");
  if (list && !list->is_null()) {
    if (!list->is_array()) throw std::invalid_argument("颜色尺码必须是数组");
    for (const auto& element : *list)
      assigned.push_back(
          {MemberInt(element, "cstype"), MemberText(element, "cstypeid"), MemberInt(element, "order")});
  }
  // Asks for one kind at a time, since a list may name colours and no sizes, or the reverse.
  const auto has = [&](bool colour) {
    for (const auto& cs : assigned)
      if (cs.Colour() == colour) return true;
    return false;
  };
  // For example, a request with only colour "00007" ends up with that colour and size "00001"; an
  // empty list ends up with both defaults.
  if (!has(true)) assigned.push_back({0, S(kDefaultColourSize), 1});
  if (!has(false)) assigned.push_back({1, S(kDefaultColourSize), 1});
  return assigned;
}

// `text` as a T-SQL string literal.
std::string SqlTextLiteral(std::string_view text) {
  // Doubles each quote, so O'K becomes 'O''K'. CheckColourSizes needs this because the ids there
  // go into a condition passed as text, where they cannot be bound as parameters.
  std::string literal = "'";
  for (const char c : text) {
    if (c == '\'') literal += '\'';
    literal += c;
  }
  return literal + "'";
}

std::string_view KindWord(bool colour) {
  return colour ? "颜色" : "尺码";
}

// Why the colours and sizes of the request cannot be the ware's, or "" when they can: one that does
// not exist, or a stored one the request leaves out while bills or stock still use it.
std::string CheckColourSizes(db::Transaction& tx, const DirectParams& params, const SaveTarget& target,
                             const std::vector<ColourSize>& assigned) {
  // Query and procedure both come from the transaction, as does everything SaveWare writes later.
  auto& query = tx.Query();
  for (const auto& cs : assigned) {
    // The defaults added by ColourSizesOf are checked as well, so a save can be refused over
    // colour "00001" although the request did not name it.
    query.Open(cs.Colour() ? kLiveColour : kLiveSize, {{"ID", cs.id}});
    // COUNT(*) returns exactly one row, so it can be read without testing for an empty result.
    query.Rows().First();
    if (query.Rows().AsInt64(0) == 0) return S(KindWord(cs.Colour())) + "【" + cs.id + "】不存在";
  }
  // A new ware has no earlier colours or sizes that could be in use.
  if (!target.Change()) return {};

  query.Open(kStoredColourSize, {{"WareID", target.basicID}});
  // Copied out before the checks start, because the name lookup further down uses the same query
  // object and would replace the rows being walked.
  std::vector<ColourSize> stored;
  for (auto& rows = query.Rows(); !rows.Eof(); rows.Next())
    stored.push_back({static_cast<int>(rows.AsInt64(0)), rows.AsText(1)});
  for (const auto& old : stored) {
    bool kept = false;
    // Kind and id must both match: keeping colour "00001" does not keep size "00001". A changed
    // order alone is no removal.
    for (const auto& cs : assigned) kept = kept || (cs.Colour() == old.Colour() && cs.id == old.id);
    if (kept) continue;
    auto& proc = tx.Proc();
    proc.Prepare("P_CheckWareCSUsed");
    proc.AddIn("@OperatorID", params.operatorid);
    proc.AddIn("@CompanyID", params.companyid);
    // The procedure takes its condition as SQL text. For ware W1 and colour 00007 it reads:
    // A.WareID = 'W1' AND B.ColorID IN ('00007').
    proc.AddIn("@CSSql", "A.WareID = " + SqlTextLiteral(target.basicID) + " AND B." +
                             (old.Colour() ? "ColorID" : "SizeID") + " IN (" + SqlTextLiteral(old.id) + ")");
    proc.AddInOut("@ErrorMsg", "nvarchar(500)");
    proc.ExecProc();
    // Any result other than 0 means the entry is still in use, and @ErrorMsg then tells where. The
    // first such entry ends the check, so the message names one even when several are used.
    if (proc.GetProcResult() != 0) {
      // The user is shown the name of the colour or size; only the "does not exist" message above
      // shows the id.
      const auto name = BasicIDToField(query, old.Colour() ? kBasicColor : kBasicSize, old.id, "LongName");
      return S(KindWord(old.Colour())) + "【" + name + "】已经在" + proc.OutText("@ErrorMsg") +
             "中使用，不有修改!";
    }
  }
  return {};
}

// Prepares the procedure and adds the three arguments the later steps share, but does not run it.
// The caller adds the rest and then calls ExecProc.
void CallWareProc(db::TStoredProc& proc, const DirectParams& params, std::string_view name,
                  std::string_view wareID) {
  proc.Prepare(S(name));
  proc.AddIn("@OperatorID", params.operatorid);
  proc.AddIn("@CompanyID", params.companyid);
  proc.AddIn("@WareID", S(wareID));
}

}  // namespace

// Answers a refusal with its message for what the user can put right, and lets errors pass as
// exceptions. The checks stand before the first procedure that writes, so a refusal by them leaves
// nothing to take back.
SaveOutcome SaveWare(db::Transaction& tx, const DirectParams& params, const SaveTarget& target,
                     const Json& request, bool colourSizeEdition) {
  const Json& units = UnitsOf(request);
  // Applies to every unit, including the first and those skipped further down. The negated
  // comparison also catches NaN, which a test for "<= 0" would let through.
  for (const auto& unit : units)
    if (!(MemberNumber(unit, "unitrate") > 0)) return SaveOutcome::Refused("换算率不能为空!");
  // Stands in for the base unit when the request has none, and supplies the removal call below. It
  // is static and named, so `baseUnit` can refer to it without a copy.
  static const Json kNoUnit = Json::object();
  // The first unit is the base unit by its place in the array, whatever row number it carries.
  const Json& baseUnit = units.empty() ? kNoUnit : units.front();

  std::vector<ColourSize> colourSizes;
  // Without this edition the "colorsize" member is not even read, and the stored colours and sizes
  // stay as they are.
  if (colourSizeEdition) {
    colourSizes = ColourSizesOf(request);
    // Must run before the rows are replaced further down, since the DELETE there does not ask
    // whether a colour or size is in use.
    if (auto refusal = CheckColourSizes(tx, params, target, colourSizes); !refusal.empty())
      return SaveOutcome::Refused(std::move(refusal));
  }

  // Declared at this level because `row` points into it until the attributes are added. It stays
  // empty for a new ware, and `row` is then null.
  std::optional<db::OdbcRows> stored;
  if (target.Change()) {
    stored = ReadStoredRecord(tx.Query(), "WareInfo", target.basicID);
    if (!stored) return SaveOutcome::Refused(S(kWareSave.notFound));
  }
  const db::OdbcRows* row = stored ? &*stored : nullptr;

  auto& proc = tx.Proc();
  // The same procedure serves new and changed wares, in spite of its name; `target` and `row`
  // carry the difference.
  PrepareSave(proc, S(kWareSave.name), kWareSave, "WareInfo", params, target, request, row);
  // Added by hand because it lies in the unit object, while kWareArgs reads the top level of the
  // request.
  proc.AddIn("@UnitID", MemberText(baseUnit, "unitid"));
  proc.ExecProc();
  // Only negative codes refuse the save; 0 and positive results go on.
  if (const int code = proc.GetProcResult(); code < 0) return SaveOutcome::Refused(SaveResultMessage(code));
  // Read before the next Prepare, which turns the same object over to another procedure. Every
  // later step needs this id, as a new ware has no other.
  const auto wareID = proc.OutText("@NewSelfID");

  // The result codes of the later steps say nothing the phone is told; an error raised in them throws
  // and takes the whole save back.
  CallWareProc(proc, params, "P_UpdateWareInfoAppend", wareID);
  // Row number 0 marks the base unit; the extra units written below have numbers above 0.
  proc.AddIn("@UnitRowNumber", std::int64_t{0});
  // Two sources feed one call: the prices sent with the first unit, then the prices and formulas
  // kept from the stored row.
  AddSaveArgs(proc, kBaseUnitArgs, baseUnit, row);
  AddSaveArgs(proc, kKeptPriceArgs, request, row);
  proc.ExecProc();

  CallWareProc(proc, params, "P_UpdateWareInfoAppendOther", wareID);
  AddSaveArgs(proc, kAttributeArgs, request, row);
  proc.ExecProc();

  // Extra units are replaced as a whole: the removal comes first, then one call for each unit
  // sent. An extra unit the request leaves out is therefore gone after the save, and the other
  // order would remove the units just written.
  CallWareProc(proc, params, "P_UpdateWareMultiUnit", wareID);
  proc.AddIn("@MODE", std::string("D"));
  // The removal runs through the same procedure, so it gets the same full set of arguments, read
  // from an object without members.
  AddSaveArgs(proc, kUnitArgs, kNoUnit, nullptr);
  proc.ExecProc();
  for (const auto& unit : units) {
    // Passes over the base unit, which was written above, and entries without a unit id. Units
    // with row numbers 0, 1 and 2 thus lead to two insertions. A skipped entry is not reported.
    if (MemberText(unit, "unitid").empty() || MemberInt(unit, "unitrownumber") <= 0) continue;
    // Prepared afresh for each unit, so every run has its own complete set of arguments.
    CallWareProc(proc, params, "P_UpdateWareMultiUnit", wareID);
    proc.AddIn("@MODE", std::string("I"));
    AddSaveArgs(proc, kUnitArgs, unit, nullptr);
    proc.ExecProc();
  }

  if (colourSizeEdition) {
    auto& query = tx.Query();
    // Also replaced as a whole. As ColourSizesOf gives at least one colour and one size, the ware
    // is not left without either.
    query.Execute(kDeleteColourSize, {{"WareID", wareID}});
    for (const auto& cs : colourSizes)
      query.Execute(kInsertColourSize, {{"WareID", wareID},
                                        {"CSType", std::int64_t{cs.cstype}},
                                        {"CSTypeID", cs.id},
                                        {"Order", std::int64_t{cs.order}}});
  }

  // Comes last because the steps before it hand over the barcodes of the ware, its base unit and
  // its extra units. Old and new id are the same, as the ware keeps its id here.
  proc.Prepare("P_UpdateOneWareBarCode");
  proc.AddIn("@OldWareID", wareID);
  proc.AddIn("@NewWareID", wareID);
  proc.ExecProc();
  // Answers the id the procedure gave, which the caller cannot know beforehand for a new ware.
  return SaveOutcome::SavedAs(wareID);
}

}  // namespace torvik
