#pragma once
// Turning database rows into JSON row objects: members named by the lower-cased column names, in
// column order, values typed by the column's kind.

#include <optional>
#include <string>
#include <vector>

#include "db/result_set.h"
#include "direct/param_tree.h"
#include "direct/reply.h"

namespace torvik {

// The JSON value of column `index` of the current row: integers as 32-bit signed integers, booleans,
// numbers, dates and times as "2017-03-05 14:07.09.042" (time-only values on day zero 1899-12-30),
// everything else (auto-increment numbers included) as text. Nulls read as 0, false, day zero or "".
Json FieldToJson(const db::IResultSet& pvDataSet, int index);

// The value a null of this kind converts to: 0, false, day zero or "".
Json EmptyFieldJson(db::FieldKind kind);
// Adds one member per column of the current row, from column `pvFirst` on, to the object `pvDataList`.
void RecordToQJson(const db::IResultSet& pvDataSet, Json& pvDataList, int pvFirst = 0);

// Adds one member per column, each holding its kind's empty value (a record that was not found).
void EmptyRecordToQJson(const db::IResultSet& pvDataSet, Json& pvDataList);
// RecordToQJson for many rows of one result: the member names are lower-cased once, and when no two
// columns (from `pvFirst` on) share a name, a row's members are appended to an empty object without
// looking for an earlier member of the same name. The rows are the same as RecordToQJson makes.
class RowObjectMaker {
 public:
  explicit RowObjectMaker(const db::IResultSet& pvDataSet, int pvFirst = 0);
  // RecordToQJson(pvDataSet, pvRow, pvFirst) for the current row of the result it was made for.
  void Add(const db::IResultSet& pvDataSet, Json& pvRow) const;

 private:
  std::vector<std::string> names_;  // of the columns from first_ on
  int first_;
  bool distinct_;
};

// Walks all rows from the first and appends one row object per row to `pvDataList`, which becomes an
// array with the first row; with no rows it is left untouched. The cursor ends past the last row.
void DataSetToQJson(db::IResultSet& pvDataSet, Json& pvDataList);

// Appends each row of a streamed result to `rows` as one row object (a row function for
// TStoredProc::ExecProc and the page streams).
class RowsTextOfResult {
 public:
  explicit RowsTextOfResult(RowsText& rows) : rows_(rows) {}
  void operator()(const db::IResultSet& pvDataSet);

 private:
  RowsText& rows_;
  std::optional<RowObjectMaker> maker_;  // made at the first row: a stream is one result
};

}  // namespace torvik
