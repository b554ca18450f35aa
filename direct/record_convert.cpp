/*
 * Converts the current row of a database result into an ordered JSON object, and whole results
 * into arrays or reply text. Each value goes through FieldToJson, which picks the JSON type from
 * the column's kind and leaves nulls to EmptyFieldJson, so a column keeps one type whether or not
 * it is null. For many rows a RowObjectMaker prepares the names once; DataSetToQJson moves the
 * cursor itself, while RowsTextOfResult is called by whoever walks the rows.
 */
#include "direct/record_convert.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text.h"

namespace torvik {

namespace {

// A dot, not a colon, stands between minutes and seconds. Usual values take 23 characters;
// snprintf cuts anything longer than the buffer.
std::string FormatFieldDateTime(const db::DateTimeValue& v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d.%02d.%03d", v.year, v.month, v.day, v.hour,
                v.minute, v.second, v.millisecond);
  return buf;
}

}  // namespace

Json EmptyFieldJson(db::FieldKind kind) {
  using db::FieldKind;
  switch (kind) {
    case FieldKind::Integer:
      return 0;
    case FieldKind::Boolean:
      return false;
    case FieldKind::Number:
      return 0.0;
    case FieldKind::Date:
    case FieldKind::DateTime:
    case FieldKind::Time:
      return FormatFieldDateTime(db::DateTimeValue{});
    case FieldKind::AutoIncrement:
    case FieldKind::Text:
      return std::string();
  }
  return nullptr;
}

Json FieldToJson(const db::IResultSet& ds, int index) {
  using db::FieldKind;
  const FieldKind kind = ds.Field(index).kind;
  // Nulls leave before the switch, so the typed readers below run only on columns that hold a
  // value.
  if (ds.IsNull(index)) return EmptyFieldJson(kind);
  switch (kind) {
    case FieldKind::Integer:
      // Wider values keep their low 32 bits, as the phones have always received them.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(ds.AsInt64(index)));
    case FieldKind::Boolean:
      return ds.AsBoolean(index);
    case FieldKind::Number:
      return ds.AsDouble(index);
    case FieldKind::Date:
    case FieldKind::DateTime:
      return FormatFieldDateTime(ds.AsDateTime(index));
    case FieldKind::Time: {
      db::DateTimeValue v = ds.AsDateTime(index);
      // Whatever date came with the time is overwritten: 2000-01-01 08:30 gives 1899-12-30 08:30.
      v.year = 1899, v.month = 12, v.day = 30;
      return FormatFieldDateTime(v);
    }
    case FieldKind::AutoIncrement:
    case FieldKind::Text:
      return ds.AsText(index);
  }
  return nullptr;
}

// A repeated name overwrites the earlier value and keeps its place, as operator[] finds the
// existing member.
void RecordToQJson(const db::IResultSet& pvDataSet, Json& pvDataList, int pvFirst) {
  for (int i = pvFirst; i < pvDataSet.FieldCount(); ++i)
    pvDataList[ToLowerAscii(pvDataSet.Field(i).name)] = FieldToJson(pvDataSet, i);
}

void EmptyRecordToQJson(const db::IResultSet& pvDataSet, Json& pvDataList) {
  for (int i = 0; i < pvDataSet.FieldCount(); ++i)
    pvDataList[ToLowerAscii(pvDataSet.Field(i).name)] = EmptyFieldJson(pvDataSet.Field(i).kind);
}

RowObjectMaker::RowObjectMaker(const db::IResultSet& pvDataSet, int pvFirst) : first_(pvFirst) {
  for (int i = pvFirst; i < pvDataSet.FieldCount(); ++i)
    names_.push_back(ToLowerAscii(pvDataSet.Field(i).name));
  // The views point into names_, so the set is built after the last push_back, when the strings no
  // longer move. For id, name, id it holds 2 entries against 3 names, and distinct_ is false.
  distinct_ = std::unordered_set<std::string_view>(names_.begin(), names_.end()).size() == names_.size();
}

void RowObjectMaker::Add(const db::IResultSet& pvDataSet, Json& pvRow) const {
  // A page or a stream holds thousands of rows of some 40 columns: the search of a row's earlier
  // members for each new one is most of a row's cost, and is needed only where a name can repeat.
  if (!distinct_ || !pvRow.is_object() || !pvRow.empty()) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      pvRow[names_[i]] = FieldToJson(pvDataSet, first_ + static_cast<int>(i));
    return;
  }
  // Appending straight to the underlying sequence skips the key search, which is right only for an
  // empty row with distinct names, as tested above.
  auto& members = pvRow.get_ref<Json::object_t&>();
  members.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i)
    members.emplace_back(names_[i], FieldToJson(pvDataSet, first_ + static_cast<int>(i)));
}

void DataSetToQJson(db::IResultSet& pvDataSet, Json& pvDataList) {
  const RowObjectMaker maker(pvDataSet);
  for (pvDataSet.First(); !pvDataSet.Eof(); pvDataSet.Next()) {
    // Done inside the loop so that a result without rows leaves the target as it was. An existing
    // array is extended; any other value is replaced.
    if (!pvDataList.is_array()) pvDataList = Json::array();
    maker.Add(pvDataSet, pvDataList.emplace_back(Json::object()));
  }
}

void RowsTextOfResult::operator()(const db::IResultSet& pvDataSet) {
  // The names are kept from the first row on, so one object must not be used for results with
  // different columns.
  if (!maker_) maker_.emplace(pvDataSet);
  Json row = Json::object();
  maker_->Add(pvDataSet, row);
  rows_.Add(row);
}

}  // namespace torvik
