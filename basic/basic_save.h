#pragma once
// Saving a master-data record from the phone ("saveBasic"): the inventory database's insert
// procedure of the record's table writes it; the server fills the procedure's arguments from the
// request, from the stored record or with fixed values, and makes the whole save one transaction.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "db/sql_pool.h"
#include "direct/direct_call.h"

namespace torvik {

// "saveBasic": data {"basictype", "basicid" (empty: a new record), "parentid" (a new record's class,
// "00000" when empty), "name", "code", "short", "memo", "pinyin", and the members of the type}.
// Answers error code 0 with {"id": the record's SelfID as the procedure answered it}, or -102001
// with why not: "基本信息类型错误" for a type that is 0, missing or no basic type, "全名不能为空!", the
// type's not-found message for a record to change that does not exist, the message of a negative
// result code (SaveResultMessage), or the database's message. Every write of one save commits
// together or not at all. Logs `data` with password members masked.
std::string DirectSaveBasic(DirectCall& call);

// The result code of a ware's insert procedure for a barcode another ware has.
inline constexpr int kWareBarcodeTaken = -5;

// The message of a negative result code of an insert procedure ("数据库中已经有相同的记录！" for -4;
// "操作数据库错误，错误代码：<n>" for a code the procedures do not document).
std::string SaveResultMessage(int code);

// Where one argument of an insert procedure takes its value from.
enum class ArgFrom {
  Request,        // the request member `key`, for a new record and a change alike
  RequestChange,  // the request member `key` on a change; empty or 0 for a new record
  Row,            // the stored record's column `key` on a change; empty or 0 for a new record
  Zero,           // always empty or 0
};
enum class ArgKind { Text, Int, Number };

struct SaveArg {
  std::string_view name;  // "@Telephone"
  ArgKind kind;
  ArgFrom from;
  std::string_view key;  // request member or stored column
};

// What a save knows before it writes: the request, whether it changes a record, and the value of the
// id argument (the parent class of a new record, or the record itself).
struct SaveTarget {
  int basicType = 0;
  std::string basicID;  // the record to change; empty for a new one
  std::string idArg;    // @ParentID or @SelfID
  bool Change() const { return !basicID.empty(); }
};

// How a save ended: the record's SelfID, or why it was refused (the transaction is then not
// committed).
struct SaveOutcome {
  std::string id;
  std::string refusal;
  bool Saved() const { return refusal.empty(); }

  static SaveOutcome SavedAs(std::string id) {
    SaveOutcome outcome;
    outcome.id = std::move(id);
    return outcome;
  }
  static SaveOutcome Refused(std::string why) {
    SaveOutcome outcome;
    outcome.refusal = std::move(why);
    return outcome;
  }
};

// Adds `args` to `proc`: values from `request` (an object; absent members read empty or 0, texts
// must spell numbers where numbers are meant) and, on a change, from `row` (the stored record,
// positioned on it; nullptr for a new record). Throws std::invalid_argument for a request value of
// the wrong kind and std::runtime_error for a column the stored record lacks.
void AddSaveArgs(db::TStoredProc& proc, std::span<const SaveArg> args, const Json& request,
                 const db::OdbcRows* row);

// The stored record `selfID` of `table` (every column), or nothing. `table` is a name the caller
// chose from its own tables, never request text.
std::optional<db::OdbcRows> ReadStoredRecord(db::TQuery& query, std::string_view table,
                                             std::string_view selfID);

// The shape of one type's insert procedure.
struct SaveProcedure {
  std::string_view name;      // "P_InsertClientInfo"
  std::string_view notFound;  // the message when the record to change does not exist
  bool parentArg;             // takes @ParentID and @dbname (otherwise @SelfID)
  bool shortName;             // takes @ShortName
  bool custom;                // takes @ZW_Custom1..5
  std::string_view output;    // "@NewSelfID", or "@OutGroupID" for groups
  std::span<const SaveArg> extra;
};

// Prepares `proc` to call `procedure` (the shape's name, or the composed one the caller gives) with
// the arguments every type takes and the shape's own: operator and company, @MODE ("I" or "U"), the
// id argument, @dbname (`table`), code, name, memo, pinyin, @CurrRow, @ShortName and @ZW_Custom1..5
// as the shape says, and the output, passed empty.
void PrepareSave(db::TStoredProc& proc, std::string procedure, const SaveProcedure& shape,
                 std::string_view table, const DirectParams& params, const SaveTarget& target,
                 const Json& request, const db::OdbcRows* row);

}  // namespace torvik
