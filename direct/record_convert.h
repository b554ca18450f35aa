#pragma once
// Turning database rows into JSON row objects: members named by the lower-cased column names, in
// column order, values typed by the column's kind.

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
// Walks all rows from the first and appends one row object per row to `pvDataList`, which becomes an
// array with the first row; with no rows it is left untouched. The cursor ends past the last row.
void DataSetToQJson(db::IResultSet& pvDataSet, Json& pvDataList);
// Appends the current row to `rows` as one row object.
void RecordToRowsText(const db::IResultSet& pvDataSet, RowsText& rows);

}  // namespace torvik
