#pragma once
// What every handler knows about the basic (master-data) types: the table of each type, the source a
// query reads for one operator's view, the one-letter tag the database's procedures use, and two
// lookups of one column of one record.

#include <string>
#include <string_view>

#include "db/sql_pool.h"

namespace torvik {

// Basic type codes, as requests name them.
enum BasicType : int {
  kBasicArea = 301,
  kBasicBranch = 302,
  kBasicCompany = 303,
  kBasicClient = 304,
  kBasicPerson = 305,
  kBasicStock = 306,
  kBasicPosition = 307,
  kBasicWare = 308,
  kBasicAccount = 309,
  kBasicBillType = 319,
  kBasicColor = 325,
  kBasicSize = 326,
  kBasicUnit = 331,
  kBasicColorGroup = 337,
  kBasicSizeGroup = 338,
  kBasicLoginUser = 574,
  kBasicAccountOpposite = 9999,
};

// The operator whose view does not depend on who asks: class trees, lookups by id, names in rows.
inline constexpr std::string_view kAnyOperator = "00000";
// The root of every id tree; never a record.
inline constexpr std::string_view kRootID = "00000";

// The named parameter an operator's source refers to (GetBasicTableNameEX). A statement that reads
// such a source binds the operator id under this name.
inline constexpr std::string_view kOperatorParam = "OperatorID";

// The table of a basic type ("WareInfo"), or "" for a code that is not a basic type.
std::string_view GetBasicTableName(int pvBasicType);

// The FROM-clause source of one operator's view of a basic type: the plain table, or the call of the
// operator view with the placeholder ":OperatorID" ("F_WareInfoEx(:OperatorID)"). The operator id
// itself is never part of the text. "" for a code that is not a basic type.
std::string GetBasicTableNameEX(int pvBasicType);

// The tag of a basic type that the account-detail procedure takes as its mode ("P" for wares), or ""
// when the type has none.
std::string_view GetBasicTag(int pvBasicType);

// The expression of a shared column of the basic tables under alias A ("A.CodeName"). Bill types
// (BillTypeInfo) have no CodeName, Bopomofo or OrderNo: their code and initials read '' and their
// siblings are ordered by nodeindex.
std::string BasicColumn(int pvBasicType, std::string_view pvColumn);

// The whole number that `pvValue` spells in decimal, or 0 when it spells none.
int StringToInt(std::string_view pvValue);

// Column `pvField` of the record `pvBasicID` as operator `pvOperatorID` sees it: "" when the view has
// no such record (an SQL NULL reads ""). `pvField` is a column name chosen by the caller, never a
// request value. Throws what the database throws.
std::string GetBasicField(db::TQuery& pvQuery, std::string_view pvOperatorID, int pvBasicType,
                          std::string_view pvBasicID, std::string_view pvField);

// The same lookup in the view of no particular operator; "" without a query when `pvBasicID` is
// empty.
std::string BasicIDToField(db::TQuery& pvQuery, int pvBasicType, std::string_view pvBasicID,
                           std::string_view pvBasicField);

}  // namespace torvik
