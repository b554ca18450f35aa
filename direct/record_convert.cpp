#include "direct/record_convert.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text.h"

namespace torvik {

namespace {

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
      v.year = 1899, v.month = 12, v.day = 30;
      return FormatFieldDateTime(v);
    }
    case FieldKind::AutoIncrement:
    case FieldKind::Text:
      return ds.AsText(index);
  }
  return nullptr;
}

void RecordToQJson(const db::IResultSet& pvDataSet, Json& pvDataList, int pvFirst) {
  for (int i = pvFirst; i < pvDataSet.FieldCount(); ++i)
    pvDataList[ToLowerAscii(pvDataSet.Field(i).name)] = FieldToJson(pvDataSet, i);
}

void EmptyRecordToQJson(const db::IResultSet& pvDataSet, Json& pvDataList) {
  for (int i = 0; i < pvDataSet.FieldCount(); ++i)
    pvDataList[ToLowerAscii(pvDataSet.Field(i).name)] = EmptyFieldJson(pvDataSet.Field(i).kind);
}

void DataSetToQJson(db::IResultSet& pvDataSet, Json& pvDataList) {
  // A page holds thousands of rows: the member names are lower-cased once, and when no two columns
  // share one, each row's members are appended without looking for an earlier one of the same name.
  const int count = pvDataSet.FieldCount();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back(ToLowerAscii(pvDataSet.Field(i).name));
  const bool distinct =
      std::unordered_set<std::string_view>(names.begin(), names.end()).size() == names.size();
  for (pvDataSet.First(); !pvDataSet.Eof(); pvDataSet.Next()) {
    if (!pvDataList.is_array()) pvDataList = Json::array();
    Json& row = pvDataList.emplace_back(Json::object());
    if (!distinct) {
      RecordToQJson(pvDataSet, row);  // a later column of a name replaces the earlier one's value
      continue;
    }
    auto& members = row.get_ref<Json::object_t&>();
    members.reserve(names.size());
    for (int i = 0; i < count; ++i)
      members.emplace_back(names[static_cast<std::size_t>(i)], FieldToJson(pvDataSet, i));
  }
}

void RecordToRowsText(const db::IResultSet& pvDataSet, RowsText& rows) {
  Json row = Json::object();
  RecordToQJson(pvDataSet, row);
  rows.Add(row);
}

}  // namespace torvik
